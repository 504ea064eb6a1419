// What one instance costs inside a host: the built VST3 and LV2 loaded through JUCE's hosting, as a DAW
// loads them, processing 48 kHz blocks of 512 samples on the main output. Busy: the hits of BusyHits.h
// with the host's transport running. Idle: no notes, transport stopped.
// bench/plugin/compare.sh runs this beside the same processor driven directly, as the standalone
// application drives it, and prints the ratios. The share of one core is 100 divided by realtime_x.
#include "bench/BenchSupport.h"
#include "bench/plugin/BusyHits.h"
#include "tests/plugin/host/HostedPlugin.h"

#include <juce_events/juce_events.h>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 512;

void runHostedInstance(benchmark::State& state, bool busy)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    hostedplugin::PluginLoader loader;
    juce::String error;
    const auto format = state.range(0) == 0 ? hostedplugin::Format::vst3 : hostedplugin::Format::lv2;
    state.SetLabel(format == hostedplugin::Format::vst3 ? "VST3" : "LV2");
    auto plugin = loader.load(format, kSampleRate, kBlockSize, error);
    if (plugin == nullptr)
    {
        state.SkipWithError(error.toRawUTF8());
        return;
    }
    plugin->playHead().setTempo(120.0);
    juce::MidiBuffer midi;
    midi.ensureSize(256);
    int64_t block = 0;
    float peak = 0.0f;
    for (auto _ : state)
    {
        if (busy)
            writeBusyHits(midi, block);
        else
            midi.clear();
        plugin->playHead().moveTo(block * kBlockSize, kSampleRate, busy);
        peak = std::max(peak, plugin->process(kBlockSize, midi).getMagnitude(0, 0, kBlockSize));
        ++block;
    }
    if (busy && peak == 0.0f)
        state.SkipWithError("the hits made no sound");
    reportRealTimeFactor(state, kBlockSize, kSampleRate);
}
} // namespace

static void BM_HostedInstanceBusyHits(benchmark::State& state)
{
    runHostedInstance(state, true);
}
BENCHMARK(BM_HostedInstanceBusyHits)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

static void BM_HostedInstanceIdle(benchmark::State& state)
{
    runHostedInstance(state, false);
}
BENCHMARK(BM_HostedInstanceIdle)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
