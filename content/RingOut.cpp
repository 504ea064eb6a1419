/*
 * Decides when rendered output has come to rest, and finds where its movement ended. RingOutWatch
 * is fed consecutive blocks and keeps its reference level and frame count between them.
 */
#include "content/RingOut.h"

#include <algorithm>
#include <cmath>

namespace
{
// At 48000 Hz this is 24000 frames.
constexpr double kStillSeconds = 0.5;
// A constant offset this small is silence; a larger one is a sound that has not ended.
constexpr float kLargestSilentOffset = 0.0001f;
} // namespace

RingOutWatch::RingOutWatch(double sampleRate) : stillNeeded(static_cast<int64_t>(kStillSeconds * sampleRate))
{
}

bool RingOutWatch::addBlock(const juce::AudioBuffer<float>& block, int n)
{
    // `settled` has room for two channels.
    const int channels = std::min(block.getNumChannels(), 2);
    if (n < 1 || channels < 1)
        return false;
    // A still stretch is measured against where it began.
    if (still == 0)
        for (int c = 0; c < channels; ++c)
            settled[c] = block.getSample(c, 0);

    for (int c = 0; c < channels; ++c)
    {
        if (std::fabs(settled[c]) >= kLargestSilentOffset)
        {
            still = 0;
            return false;
        }
        const float* samples = block.getReadPointer(c);
        // One moving sample discards the whole count, and the next block sets a new reference.
        // Stillness is thus counted in whole blocks.
        for (int i = 0; i < n; ++i)
            if (std::fabs(samples[i] - settled[c]) >= kSilencePeak)
            {
                still = 0;
                return false;
            }
    }
    still += n;
    return still >= stillNeeded;
}

void RingOutWatch::restart()
{
    still = 0;
}

// The final frame is the reference and never differs from itself, so the result is at most frames
// - 2.
int lastMovingFrame(const juce::AudioBuffer<float>& buffer, int frames)
{
    if (frames < 1)
        return -1;
    const int channels = std::min(buffer.getNumChannels(), 2);
    for (int i = frames - 1; i >= 0; --i)
        for (int c = 0; c < channels; ++c)
            if (std::fabs(buffer.getSample(c, i) - buffer.getSample(c, frames - 1)) >= kSilencePeak)
                return i;
    return -1;
}
