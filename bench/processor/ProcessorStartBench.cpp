// What a tool pays before its first sample: constructing a processor (parameters, engine, kit library
// with its scan of the user kit folder) and preparing it at 48 kHz.
#include "bench/BenchSupport.h"
#include "processor/VexilProcessor.h"

#include <juce_events/juce_events.h>

static void BM_ProcessorConstructAndPrepare(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    for (auto _ : state)
    {
        VexilProcessor processor;
        processor.setRateAndBufferSizeDetails(48000.0, 512);
        processor.prepareToPlay(48000.0, 512);
        benchmark::DoNotOptimize(&processor);
    }
}
BENCHMARK(BM_ProcessorConstructAndPrepare)->Unit(benchmark::kMillisecond);
