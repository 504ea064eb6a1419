// A 48 kHz processBlock of 512 samples with the sequencer running a busy pattern on all eight lanes.
#include "bench/BenchSupport.h"
#include "bench/plugin/BusyHits.h"
#include "processor/VexilProcessor.h"

#include <juce_events/juce_events.h>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 512;

Pattern busyPattern()
{
    Pattern pattern;
    for (int v = 0; v < kLaneCount; ++v)
    {
        pattern.steps[v] = ~0ull;
        pattern.accents[v] = 0x1111111111111111ull;
        pattern.length[v] = 16 + 5 * v;
        // Thirty-seconds and sixteenth triplets split the block most often.
        pattern.rate[v] = v % 2 == 0 ? 5 : 4;
        pattern.fillSteps[v] = 0xffff;
    }
    pattern.swing = 0.6;
    pattern.bpm = 174.0;
    return pattern;
}
} // namespace

static void BM_ProcessBlockWithBusySequencer(benchmark::State& state)
{
    // The processor's parameters need JUCE's message manager.
    const juce::ScopedJuceInitialiser_GUI juce;
    VexilProcessor processor;
    processor.setRateAndBufferSizeDetails(kSampleRate, kBlockSize);
    processor.prepareToPlay(kSampleRate, kBlockSize);
    processor.setPattern(busyPattern());
    processor.startTransport();
    processor.setFillEvery(2, false);

    juce::AudioBuffer<float> buffer(2, kBlockSize);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        processor.processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    if (!processor.isTransportPlaying())
        state.SkipWithError("the sequencer did not run");
    reportRealTimeFactor(state, kBlockSize, kSampleRate);
}
BENCHMARK(BM_ProcessBlockWithBusySequencer)->Unit(benchmark::kMicrosecond);

// Busy hits played as the standalone application plays them: the processor driven directly, the stereo
// main output. bench/plugin/compare.sh sets this beside the same hits in a plug-in host.
static void BM_ProcessBlockBusyHitsAsStandalone(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    VexilProcessor processor;
    processor.setRateAndBufferSizeDetails(kSampleRate, kBlockSize);
    processor.prepareToPlay(kSampleRate, kBlockSize);

    juce::AudioBuffer<float> buffer(2, kBlockSize);
    juce::MidiBuffer midi;
    midi.ensureSize(256);
    int64_t block = 0;
    float peak = 0.0f;
    for (auto _ : state)
    {
        writeBusyHits(midi, block++);
        processor.processBlock(buffer, midi);
        peak = std::max(peak, buffer.getMagnitude(0, 0, kBlockSize));
    }
    if (peak == 0.0f)
        state.SkipWithError("the hits made no sound");
    reportRealTimeFactor(state, kBlockSize, kSampleRate);
}
BENCHMARK(BM_ProcessBlockBusyHitsAsStandalone)->Unit(benchmark::kMicrosecond);
