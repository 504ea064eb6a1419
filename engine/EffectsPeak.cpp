/*
 * Finds the largest absolute value by scanning every delay, comb and all-pass sample plus the tone
 * and comb states, so a call costs time proportional to the total line length.
 */
#include "engine/EffectsPeak.h"

#include "engine/DrumEngine.h"

#include <algorithm>
#include <cmath>

namespace
{
float delayHeldPeak(const DelayLine& line)
{
    // The tone state lives outside the buffer, so scanning the buffer alone would miss it.
    float peak = std::fabs(line.toneState);
    for (float stored : line.buffer)
        peak = std::max(peak, std::fabs(stored));
    return peak;
}

float reverbHeldPeak(const ReverbChannel& channel)
{
    float peak = 0.0f;
    for (int k = 0; k < kReverbCombCount; ++k)
    {
        peak = std::max(peak, std::fabs(channel.combState[k]));
        for (float stored : channel.comb[k])
            peak = std::max(peak, std::fabs(stored));
    }
    for (const auto& line : channel.allpass)
        for (float stored : line)
            peak = std::max(peak, std::fabs(stored));
    return peak;
}
} // namespace

float engineEffectsPeak(const DrumEngine& engine)
{
    // Starting from zero makes fully cleared effects return exactly 0.
    float peak = 0.0f;
    for (const DelayLine& line : engine.delayLine)
        peak = std::max(peak, delayHeldPeak(line));
    for (const ReverbChannel& channel : engine.reverb)
        peak = std::max(peak, reverbHeldPeak(channel));
    return peak;
}
