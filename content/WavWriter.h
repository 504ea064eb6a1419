// Stereo (or any channel count) 32-bit IEEE float WAV files in memory, with the header float readers
// expect: an 18-byte "fmt " chunk ending in cbSize, and a "fact" chunk with the frame count. (JUCE 7's
// writer leaves both out, which sox and libsndfile warn about.)
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The first `frames` frames of the buffer; empty when there is nothing to write or the file would pass
// the format's 4 GiB limit.
juce::MemoryBlock encodeFloatWav(const juce::AudioBuffer<float>& buffer, int64_t frames, double sampleRate);
