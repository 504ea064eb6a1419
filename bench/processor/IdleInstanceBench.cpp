// What an idle instance costs a host: a 48 kHz block of 512 samples with no notes and the host's
// transport stopped, with the plug-in's eighteen output channels. The share of one core is 100 divided
// by the real-time factor.
#include "bench/BenchSupport.h"
#include "processor/VexilProcessor.h"

#include <juce_events/juce_events.h>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 512;

class StoppedTransport final : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm(120.0);
        info.setPpqPosition(0.0);
        info.setIsPlaying(false);
        return info;
    }
};
} // namespace

static void BM_IdleInstanceTransportStopped(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    VexilProcessor processor;
    StoppedTransport transport;
    processor.setPlayHead(&transport);
    processor.enableAllBuses();
    processor.setRateAndBufferSizeDetails(kSampleRate, kBlockSize);
    processor.prepareToPlay(kSampleRate, kBlockSize);

    juce::AudioBuffer<float> buffer(processor.getTotalNumOutputChannels(), kBlockSize);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        processor.processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    reportRealTimeFactor(state, kBlockSize, kSampleRate);
}
BENCHMARK(BM_IdleInstanceTransportStopped)->Unit(benchmark::kMicrosecond);
