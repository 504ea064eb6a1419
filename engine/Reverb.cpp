/*
 * Turns a channel's input into a reverb tail one sample at a time: a high-pass, four parallel
 * damped combs averaged together, two all-passes in series, then the output level. reverbInit
 * comes first, then reverbApplyParams, which designs the high-pass that reverbProcess runs.
 * reverbProcess also counts samples that put only zeros into the lines; once that count makes the
 * channel idle, reverbSkipSilence can stand in for a run of silent calls.
 */
#include "engine/Reverb.h"

#include "engine/DrumEngine.h"
#include "engine/SimdLanes.h"

#include <algorithm>

namespace
{
// Freeverb's first four comb and first two all-pass lengths at 44.1 kHz.
constexpr int32_t kCombLengths[kReverbCombCount] = {1116, 1188, 1277, 1356};
constexpr int32_t kAllpassLengths[kReverbAllpassCount] = {556, 441};
constexpr float kAllpassFeedback = 0.5f;

// After this many zero writes even the longest comb has been overwritten completely, and the
// shorter lines sooner. With spread 0 that is 1356 samples.
int32_t idleThreshold(const ReverbChannel& channel)
{
    return kCombLengths[kReverbCombCount - 1] + channel.spread;
}

void advance(int32_t& position, int32_t length)
{
    if (++position >= length)
        position = 0;
}

// Stores input + 0.5 x delayed, outputs delayed - 0.5 x input.
float allpassStep(ReverbChannel& channel, int stage, float input, float& stored)
{
    float* line = channel.allpass[stage];
    int32_t& position = channel.allpassPos[stage];
    const float delayed = line[position];
    stored = delayed * kAllpassFeedback + input;
    line[position] = stored;
    advance(position, kAllpassLengths[stage] + channel.spread);
    return delayed - kAllpassFeedback * input;
}
} // namespace

// spread may be at most 23: 1356 + 23 fills the comb capacity of 1379, and 556 + 23 the all-pass
// capacity of 579. The negative hpfFreq matches no high-pass setting, so the next
// reverbApplyParams designs the filter.
void reverbInit(ReverbChannel& channel, double sampleRate, int32_t spread)
{
    channel.sampleRate = sampleRate;
    channel.spread = spread;
    channel.hpfFreq = -1.0f;
}

void reverbApplyParams(DrumEngine& engine)
{
    const float highPassHz = engine.value[engine.named.reverbHighPass];
    for (ReverbChannel& channel : engine.reverb)
    {
        channel.decay = engine.value[engine.named.reverbDecay];
        channel.tone = engine.value[engine.named.reverbTone];
        channel.level = engine.value[engine.named.reverbLevel];
        if (highPassHz != channel.hpfFreq)
        {
            channel.hpfFreq = highPassHz;
            dsp::highPassDesignLimited(channel.hpf, highPassHz, channel.sampleRate, 1.4142);
        }
    }
}

bool reverbIdle(const ReverbChannel& channel)
{
    return channel.idleCount >= idleThreshold(channel);
}

namespace
{
void advanceBy(int32_t& position, int frames, int32_t length)
{
    position += frames;
    while (position >= length)
        position -= length;
}
} // namespace

// The caller must have checked reverbIdle, as nothing here does. Position 1100 in the first comb
// plus 64 frames gives 1164, which wraps to 48 when spread is 0.
void reverbSkipSilence(ReverbChannel& channel, int frames)
{
    for (int k = 0; k < kReverbCombCount; ++k)
        advanceBy(channel.combPos[k], frames, kCombLengths[k] + channel.spread);
    for (int k = 0; k < kReverbAllpassCount; ++k)
        advanceBy(channel.allpassPos[k], frames, kAllpassLengths[k] + channel.spread);
}

float reverbProcess(ReverbChannel& channel, float x)
{
    // Silent input into a network holding only zeros: just keep the lines turning.
    if (x == 0.0f && reverbIdle(channel))
    {
        for (int k = 0; k < kReverbCombCount; ++k)
            advance(channel.combPos[k], kCombLengths[k] + channel.spread);
        for (int k = 0; k < kReverbAllpassCount; ++k)
            advance(channel.allpassPos[k], kAllpassLengths[k] + channel.spread);
        return 0.0f;
    }

    const float y = dsp::highPassProcess(channel.hpf, x);
    // Tone 0 keeps 0.75 of each comb's previous state and tone 1 keeps 0.2, so a higher tone
    // leaves the feedback brighter.
    const float damping = 0.75f - 0.55f * channel.tone;
    const float decay = channel.decay;
    const int32_t spread = channel.spread;
    // The four combs run side by side; only their lines are read and written one by one.
    dsp::Float4 delayed;
    for (int k = 0; k < kReverbCombCount; ++k)
        delayed[k] = channel.comb[k][channel.combPos[k]];
    const dsp::Float4 state = delayed + (dsp::load4(channel.combState) - delayed) * damping;
    // Truncating to steps of 1/2048 lets a fading tail reach exact zeros, which the idle count
    // depends on.
    const dsp::Float4 stored = dsp::quantiseStored4(state * decay + y);
    dsp::store4(channel.combState, state);
    float sum = 0.0f;
    for (int k = 0; k < kReverbCombCount; ++k)
    {
        sum += delayed[k];
        const int32_t position = channel.combPos[k];
        channel.comb[k][position] = stored[k];
        channel.combPos[k] = position + 1 >= kCombLengths[k] + spread ? 0 : position + 1;
    }
    const dsp::Int4 quiet = (stored == 0.0f) & (state == 0.0f);
    const bool silent = x == 0.0f && y == 0.0f && (quiet[0] & quiet[1] & quiet[2] & quiet[3]) != 0;
    sum *= 0.25f;

    float storedFirst = 0.0f, storedSecond = 0.0f;
    const float first = allpassStep(channel, 0, sum, storedFirst);
    const float second = allpassStep(channel, 1, first, storedSecond);

    // One quiet sample proves little, as older values may still wait further along the lines, so
    // any nonzero write restarts the count. The cap keeps it from overflowing.
    if (silent && storedFirst == 0.0f && storedSecond == 0.0f)
        channel.idleCount = std::min(channel.idleCount + 1, idleThreshold(channel));
    else
        channel.idleCount = 0;
    return second * channel.level;
}
