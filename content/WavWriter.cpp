#include "content/WavWriter.h"

std::unique_ptr<juce::AudioFormatWriter> createWavWriter(std::unique_ptr<juce::OutputStream>& stream,
                                                         const WavWriterOptions& options)
{
    if (stream == nullptr || options.getNumChannels() < 1)
        return nullptr;
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(
        stream.get(), options.getSampleRate(), static_cast<unsigned int>(options.getNumChannels()),
        options.getBitsPerSample(), {}, 0));
    if (writer != nullptr)
        stream.release();
    return writer;
}

juce::MemoryBlock encodeFloatWav(const juce::AudioBuffer<float>& buffer, int64_t frames, double sampleRate)
{
    constexpr int kFloatBits = 32;
    if (frames < 1 || frames > buffer.getNumSamples() || buffer.getNumChannels() < 1)
        return {};

    juce::MemoryBlock data;
    std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::MemoryOutputStream>(data, false);
    auto writer = createWavWriter(stream, WavWriterOptions()
                                              .withSampleRate(sampleRate)
                                              .withNumChannels(buffer.getNumChannels())
                                              .withBitsPerSample(kFloatBits));
    if (writer == nullptr)
        return {};
    const bool written = writer->writeFromAudioSampleBuffer(buffer, 0, static_cast<int>(frames));
    // Deleting the writer completes the header and flushes the stream into the block.
    writer.reset();
    return written ? data : juce::MemoryBlock();
}
