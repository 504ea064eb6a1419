/*
 * Builds a complete WAV image of a float buffer's first frames in one memory block. The sizes are
 * worked out and checked in 64 bits before anything is allocated; then a small cursor class writes
 * the header and samples front to back, splitting numbers into bytes by shifting, so the result is
 * little-endian on any machine. The cursor checks no bounds, so the size calculation and the
 * sequence of writes must change together.
 */
#include "content/WavWriter.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
constexpr uint16_t kIeeeFloatFormat = 3;
constexpr uint16_t kBitsPerSample = 32;
constexpr uint32_t kFormatChunkSize = 18;
constexpr uint32_t kFactChunkSize = 4;
// "WAVE", the three chunk headers and the fmt and fact bodies.
constexpr uint64_t kHeaderBytesAfterRiff = 4 + 3 * 8 + kFormatChunkSize + kFactChunkSize;

class LittleEndianWriter
{
public:
    explicit LittleEndianWriter(char* destination) : at(destination) {}

    void tag(const char* fourCharacters)
    {
        std::memcpy(at, fourCharacters, 4);
        at += 4;
    }
    void u16(uint16_t value)
    {
        const uint8_t bytes[] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
        std::memcpy(at, bytes, 2);
        at += 2;
    }
    void u32(uint32_t value)
    {
        u16(static_cast<uint16_t>(value));
        u16(static_cast<uint16_t>(value >> 16));
    }
    void f32(float value)
    {
        // Copying the bytes gets the float's bit pattern without the undefined behaviour of a
        // pointer cast.
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        u32(bits);
    }

private:
    char* at;
};
} // namespace

juce::MemoryBlock encodeFloatWav(const juce::AudioBuffer<float>& buffer, int64_t frames, double sampleRate)
{
    const int channels = buffer.getNumChannels();
    // The negated comparison also refuses a NaN rate, which `sampleRate < 1.0` would let through.
    if (frames < 1 || frames > buffer.getNumSamples() || channels < 1 || !(sampleRate >= 1.0)
        || sampleRate > std::numeric_limits<uint32_t>::max())
        return {};
    // For 100 stereo frames, blockAlign is 8, dataBytes 800 and riffBytes 850, so the block takes
    // 858 bytes.
    const uint64_t blockAlign = static_cast<uint64_t>(channels) * (kBitsPerSample / 8);
    const uint64_t dataBytes = static_cast<uint64_t>(frames) * blockAlign;
    const uint64_t riffBytes = kHeaderBytesAfterRiff + dataBytes;
    const auto rate = static_cast<uint32_t>(std::lround(sampleRate));
    // These values go into 32-bit and 16-bit header fields, where a larger one would be cut off
    // silently.
    if (riffBytes > std::numeric_limits<uint32_t>::max() || blockAlign > 0xffff
        || static_cast<uint64_t>(rate) * blockAlign > std::numeric_limits<uint32_t>::max())
        return {};

    juce::MemoryBlock wav(static_cast<size_t>(8 + riffBytes));
    LittleEndianWriter out(static_cast<char*>(wav.getData()));
    out.tag("RIFF");
    out.u32(static_cast<uint32_t>(riffBytes));
    out.tag("WAVE");

    out.tag("fmt ");
    out.u32(kFormatChunkSize);
    out.u16(kIeeeFloatFormat);
    out.u16(static_cast<uint16_t>(channels));
    out.u32(rate);
    out.u32(static_cast<uint32_t>(rate * blockAlign));
    out.u16(static_cast<uint16_t>(blockAlign));
    out.u16(kBitsPerSample);
    out.u16(0); // cbSize: no extension follows

    out.tag("fact");
    out.u32(kFactChunkSize);
    out.u32(static_cast<uint32_t>(frames));

    out.tag("data");
    out.u32(static_cast<uint32_t>(dataBytes));
    // WAV data is interleaved: the samples of one frame for all channels come before the next
    // frame.
    for (int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out.f32(buffer.getSample(c, static_cast<int>(i)));
    return wav;
}
