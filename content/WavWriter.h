// The WAV writer behind the shape of JUCE 8's writer options (sample rate, channels, bits, no
// metadata), over JUCE 7's positional createWriterFor call.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

class WavWriterOptions final
{
public:
    WavWriterOptions withSampleRate(double rate) const
    {
        auto o = *this;
        o.sampleRate = rate;
        return o;
    }
    WavWriterOptions withNumChannels(int channels) const
    {
        auto o = *this;
        o.numChannels = channels;
        return o;
    }
    WavWriterOptions withBitsPerSample(int bits) const
    {
        auto o = *this;
        o.bitsPerSample = bits;
        return o;
    }

    double getSampleRate() const { return sampleRate; }
    int getNumChannels() const { return numChannels; }
    int getBitsPerSample() const { return bitsPerSample; }

private:
    double sampleRate = 44100.0;
    int numChannels = 2;
    int bitsPerSample = 16;
};

// On success the writer takes the stream and `stream` is left empty; on failure the stream stays with
// the caller. A 32-bit writer stores IEEE floating-point samples.
std::unique_ptr<juce::AudioFormatWriter> createWavWriter(std::unique_ptr<juce::OutputStream>& stream,
                                                         const WavWriterOptions& options);

// The first `frames` frames of the buffer as a 32-bit float WAV file in memory; empty when writing fails.
juce::MemoryBlock encodeFloatWav(const juce::AudioBuffer<float>& buffer, int64_t frames, double sampleRate);
