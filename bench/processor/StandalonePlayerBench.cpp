// The busy hits of BusyHits.h played the way the standalone application plays: through JUCE's
// AudioProcessorPlayer, as its device callback, to a stereo device at 48 kHz in blocks of 512 samples,
// the notes arriving through the player's MIDI collector as live input does, with the transport running
// as after pressing Play. bench/plugin/compare.sh sets this beside the same hits in a plug-in host whose
// transport runs.
#include "bench/BenchSupport.h"
#include "bench/plugin/BusyHits.h"
#include "processor/VexilProcessor.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <array>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 512;

// What the player asks of a device before its first callback; nothing is opened.
class StereoDevice final : public juce::AudioIODevice
{
public:
    StereoDevice() : juce::AudioIODevice("Bench output", "Bench") {}
    juce::StringArray getOutputChannelNames() override { return {"Left", "Right"}; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return {kSampleRate}; }
    juce::Array<int> getAvailableBufferSizes() override { return {kBlockSize}; }
    int getDefaultBufferSize() override { return kBlockSize; }
    juce::String open(const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start(juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return kBlockSize; }
    double getCurrentSampleRate() override { return kSampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override { return 0; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }
};
} // namespace

static void BM_BusyHitsThroughStandalonePlayer(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    // Made as the standalone application makes it: one stereo bus, its own transport.
    const juce::ScopedValueSetter<juce::AudioProcessor::WrapperType> standalone(
        juce::PluginHostType::jucePlugInClientCurrentWrapperType,
        juce::AudioProcessor::wrapperType_Standalone);
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Standalone);
    VexilProcessor processor;
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    juce::AudioProcessorPlayer player;
    StereoDevice device;
    player.audioDeviceAboutToStart(&device);
    player.setProcessor(&processor);
    processor.startTransport();

    std::array<std::array<float, kBlockSize>, 2> output {};
    std::array<float*, 2> channels {output[0].data(), output[1].data()};
    juce::MidiBuffer hits;
    hits.ensureSize(256);
    auto& collector = player.getMidiMessageCollector();
    int64_t block = 0;
    float peak = 0.0f;
    for (auto _ : state)
    {
        writeBusyHits(hits, block++);
        for (const auto event : hits)
        {
            auto message = event.getMessage();
            message.setTimeStamp(juce::Time::getMillisecondCounterHiRes() * 0.001);
            collector.addMessageToQueue(message);
        }
        player.audioDeviceIOCallbackWithContext(nullptr, 0, channels.data(), 2, kBlockSize, {});
        const auto range = juce::FloatVectorOperations::findMinAndMax(output[0].data(), kBlockSize);
        peak = std::max({peak, -range.getStart(), range.getEnd()});
    }
    player.setProcessor(nullptr);
    player.audioDeviceStopped();
    if (peak == 0.0f)
        state.SkipWithError("the hits made no sound");
    else if (!processor.isTransportPlaying())
        state.SkipWithError("the transport did not run");
    reportRealTimeFactor(state, kBlockSize, kSampleRate);
}
BENCHMARK(BM_BusyHitsThroughStandalonePlayer)->Unit(benchmark::kMicrosecond);
