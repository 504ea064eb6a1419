// Drives a bare VexilProcessor block by block, as a host would, without any audio device.
#pragma once

#include "processor/VexilProcessor.h"
#include "tests/support/ParameterValues.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

struct ProcessorHarness
{
    std::unique_ptr<VexilProcessor> processor = std::make_unique<VexilProcessor>();

    explicit ProcessorHarness(double sampleRate = 44100.0, int blockSize = 512)
    {
        processor->setRateAndBufferSizeDetails(sampleRate, blockSize);
        processor->prepareToPlay(sampleRate, blockSize);
    }

    void setParameter(const char* id, float plainValue) { setPlainValue(*processor, id, plainValue); }

    // Renders one block of `samples` into a buffer of `channels` channels.
    juce::AudioBuffer<float> render(int samples, juce::MidiBuffer midi = {}, int channels = 2)
    {
        juce::AudioBuffer<float> buffer(channels, samples);
        processor->processBlock(buffer, midi);
        return buffer;
    }
};

// A host transport that a test moves by hand.
class HostPlayHead final : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm(bpm);
        info.setPpqPosition(quarters);
        info.setIsPlaying(playing);
        if (timeInSamples >= 0)
            info.setTimeInSamples(timeInSamples);
        return info;
    }

    double bpm = 120.0;
    double quarters = 0.0;
    bool playing = true;
    // Negative: the host gives no timeline position in samples.
    int64_t timeInSamples = -1;
};

inline juce::MidiBuffer noteAt(int sample, int note, int velocity, int channel = 10)
{
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(channel, note, static_cast<juce::uint8>(velocity)), sample);
    return midi;
}

// First sample whose magnitude exceeds the threshold, or -1.
inline int firstSoundingSample(const juce::AudioBuffer<float>& buffer, int channel, float threshold = 1e-6f)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        if (std::fabs(buffer.getSample(channel, i)) > threshold)
            return i;
    return -1;
}
