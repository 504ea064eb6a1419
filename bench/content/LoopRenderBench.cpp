// The loop render of the "Export loop" command: 16 bars at 120 bpm and 44.1 kHz of a busy pattern on all
// eight lanes with reverb and delay sends, ring-out and WAV encoding included; the voices on one thread,
// and on as many as the machine has cores.
#include "bench/BenchSupport.h"
#include "content/LoopRender.h"
#include "content/WorkerPool.h"
#include "processor/VexilProcessor.h"

#include <juce_events/juce_events.h>

#include <algorithm>

namespace
{
constexpr double kSampleRate = 44100.0;
constexpr double kBpm = 120.0;
constexpr int kBars = 16;
constexpr float kSendLevel = 48.0f;

Pattern busyPattern()
{
    Pattern pattern;
    for (int v = 0; v < kLaneCount; ++v)
    {
        pattern.steps[v] = 0xffffull & ~(0x2222ull << (v % 2));
        pattern.accents[v] = 0x1010ull;
        pattern.rate[v] = 3;
    }
    pattern.bpm = kBpm;
    pattern.swing = 0.58;
    return pattern;
}

void setSends(VexilProcessor& processor)
{
    for (int voice = 0; voice < processor.numVoices(); ++voice)
        for (const juce::String& id : processor.voiceParameterIds(voice))
            if (id.endsWith("_rev") || id.endsWith("_dly"))
            {
                auto* parameter = processor.parameters.getParameter(id);
                parameter->setValueNotifyingHost(parameter->convertTo0to1(kSendLevel));
            }
}

// The render at a device rate, on state.range(0) threads.
void renderLoops(benchmark::State& state, double sampleRate)
{
    // The processor's parameters need JUCE's message manager.
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    VexilProcessor live;
    live.setPattern(busyPattern());
    setSends(live);

    std::atomic<int> cancel {0};
    for (auto _ : state)
    {
        auto renderer = live.createLoopRenderer(kBpm);
        const juce::MemoryBlock wav = renderLoopWav(*renderer, live, sampleRate, kBpm, kBars, cancel, nullptr,
                                                    static_cast<int>(state.range(0)));
        if (wav.isEmpty())
            state.SkipWithError("the render gave no WAV");
        benchmark::DoNotOptimize(wav.getData());
    }
    reportRealTimeFactor(state, loopFrameCount(kBars, kBpm, sampleRate), sampleRate);
}

const int64_t kEveryCore = WorkerPool::everyCore();
} // namespace

static void BM_LoopRenderSixteenBars(benchmark::State& state)
{
    renderLoops(state, kSampleRate);
}
BENCHMARK(BM_LoopRenderSixteenBars)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(kEveryCore)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Behind the rate converter, which renders the engine in shorter pieces.
static void BM_LoopRenderSixteenBarsAt48kHz(benchmark::State& state)
{
    renderLoops(state, 48000.0);
}
BENCHMARK(BM_LoopRenderSixteenBarsAt48kHz)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(kEveryCore)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
