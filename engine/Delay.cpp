#include "engine/Delay.h"

#include "engine/DrumEngine.h"

#include <algorithm>
#include <cmath>
#include <iterator>

const float kDelayBeats[16] = {0.125f,     0.16666667f,  0.25f,   0.33333334f, 0.375f, 0.5f,
                               0.6666667f, 0.75f,        1.0f,    1.3333334f,  1.5f,   2.0f,
                               3.0f,       0.041666668f, 0.0625f, 0.083333336f};

float delayTimeMs(int32_t choice, float tempo, double sampleRate)
{
    const int32_t c = std::clamp(choice, 0, 15);
    const float bpm = tempo > 20.0f ? tempo : 120.0f;
    // The cap keeps the length within the 88200-sample line.
    const float capMs = static_cast<float>(88199000.0 / sampleRate);
    // Choice 8 at 120 BPM gives 1.0 * 60000 / 120 = 500 ms. Choice 12 at 60 BPM would be 3000 ms,
    // but at 44100 Hz it is cut to about 1999.98 ms, or 88199 samples.
    return std::min(kDelayBeats[c] * 60000.0f / bpm, capMs);
}

namespace
{
// Coefficient of the per-sample glide of the delay length (time constant about 1250 samples).
constexpr float kLengthGlide = 0.0008f;

float targetLengthSamples(const DelayLine& line)
{
    return static_cast<float>(line.timeMs * 0.001 * line.sampleRate);
}

void glideLength(DelayLine& line, double sampleRate)
{
    const float target = static_cast<float>(line.timeMs * 0.001 * sampleRate);
    dsp::onePoleStep(line.smoothedLength, target, kLengthGlide);
}

// Linear interpolation at the glided length behind the write position of line a.
struct ReadPoint
{
    int32_t first, second;
    float fraction;
};

ReadPoint readPoint(const DelayLine& a)
{
    // With writePos 100 and length 500.25 the position is -400.25, which wraps to 87799.75:
    // entries 87799 and 87800 with fraction 0.75.
    float position = static_cast<float>(a.writePos) - a.smoothedLength;
    while (position < 0.0f)
        position += static_cast<float>(kDelayBufferLength);
    const int32_t whole = static_cast<int32_t>(position);
    // Adding the buffer length to a tiny negative position can round to exactly 88200, one past
    // the end, so the index is wrapped once more.
    const int32_t first = whole >= kDelayBufferLength ? whole - kDelayBufferLength : whole;
    const int32_t second = first >= kDelayBufferLength - 1 ? 0 : first + 1;
    return {first, second, position - static_cast<float>(whole)};
}

float readAt(const DelayLine& line, const ReadPoint& at)
{
    const float first = line.buffer[at.first];
    return first + (line.buffer[at.second] - first) * at.fraction;
}

void advanceWrite(DelayLine& a)
{
    if (++a.writePos >= kDelayBufferLength)
        a.writePos = 0;
}

// The repeats' one-pole low-pass coefficient.
float toneCoefficient(const DelayLine& a)
{
    return a.tone * 0.6f + 0.06f;
}
} // namespace

void delayInit(DelayLine& line, double sampleRate)
{
    line.sampleRate = sampleRate;
    line.tempo = 120.0f;
    // A marker for "no filter designed yet": the first real cutoff differs from it, which makes
    // delayApplyParams design the high-pass.
    line.hpfFreq = -1.0f;
}

void delaySnapToTarget(DelayLine& line)
{
    line.smoothedLength = targetLengthSamples(line);
}

void delayApplyParams(DrumEngine& engine)
{
    DelayLine& a = engine.delayLine[0];
    a.feedback = engine.value[engine.named.delayFeedback];
    a.tone = engine.value[engine.named.delayTone];
    a.level = engine.value[engine.named.delayLevel];
    const float hpf = engine.value[engine.named.delayHighPass];
    if (hpf != a.hpfFreq)
    {
        a.hpfFreq = hpf;
        dsp::highPassDesignLimited(a.hpf, hpf, a.sampleRate, 1.4142);
    }
    const int32_t choice = engine.discrete[engine.named.delayTime];
    if (choice != a.timeChoice)
    {
        a.timeChoice = choice;
        a.timeMs = delayTimeMs(choice, a.tempo, a.sampleRate);
    }
    const bool pingPong = engine.discrete[engine.named.delayPingPong] != 0;
    if (pingPong && !engine.pingPong)
    {
        DelayLine& b = engine.delayLine[1];
        std::fill(std::begin(b.buffer), std::end(b.buffer), 0.0f);
        b.toneState = 0.0f;
    }
    engine.pingPong = pingPong ? 1 : 0;
}

void delaySetTempo(DrumEngine& engine, float bpm)
{
    DelayLine& a = engine.delayLine[0];
    // Written as a negation so that NaN is rejected too. A refused tempo leaves the old one in
    // force.
    if (!(bpm > 20.0f) || bpm == a.tempo)
        return;
    a.tempo = bpm;
    a.timeMs = delayTimeMs(a.timeChoice, a.tempo, a.sampleRate);
}

bool delayIdle(const DelayLine& a)
{
    // After this many silent samples in a row, every position of the buffer has been overwritten
    // with zero.
    return a.idleCount >= kDelayBufferLength;
}

bool delaySkipSilence(DelayLine& a, int frames, double sampleRate)
{
    bool settled = false;
    for (int i = 0; i < frames; ++i)
    {
        const float before = a.smoothedLength;
        glideLength(a, sampleRate);
        // A step that changes nothing is a fixed point: the steps after it change nothing either.
        if (a.smoothedLength == before)
        {
            // If the glide stops moving later than the first step, this call still returns false
            // and the next one reports it as settled.
            settled = i == 0;
            break;
        }
    }
    a.writePos += frames;
    while (a.writePos >= kDelayBufferLength)
        a.writePos -= kDelayBufferLength;
    return settled;
}

float delayProcessMono(DelayLine& a, float x, double sampleRate)
{
    // The length glides even when the line is idle, in step with delaySkipSilence, so both ways
    // through silence leave the same state.
    glideLength(a, sampleRate);
    // A full buffer length of silence leaves only zeros in the line: nothing to compute.
    if (x == 0.0f && delayIdle(a))
    {
        advanceWrite(a);
        return 0.0f;
    }

    const float y = dsp::highPassProcess(a.hpf, x);
    const float delayed = readAt(a, readPoint(a));
    // Feedback and low-pass act on what is written back, not on what is returned: the first repeat
    // has only been high-passed, and each later one is scaled and darkened once more.
    a.toneState = dsp::flushTiny(dsp::onePoleStep(a.toneState, a.feedback * delayed, toneCoefficient(a)));
    const float stored = dsp::quantiseStored(a.toneState + y);
    const float level = a.level;
    a.buffer[a.writePos] = stored;
    advanceWrite(a);

    // The filters can ring on after the input stops, so their outputs are tested as well as x. A
    // single non-zero value starts the count again.
    if (x == 0.0f && y == 0.0f && a.toneState == 0.0f && stored == 0.0f)
        a.idleCount = std::min(a.idleCount + 1, kDelayBufferLength);
    else
        a.idleCount = 0;
    return delayed * level;
}

// New input enters the left line; each repeat crosses to the other side.
StereoSample delayProcessPingPong(DelayLine& a, DelayLine& b, float x, double sampleRate)
{
    glideLength(a, sampleRate);
    const float y = dsp::highPassProcess(a.hpf, x);
    const ReadPoint at = readPoint(a);
    const float delayedLeft = readAt(a, at);
    const float delayedRight = readAt(b, at);

    const float coefficient = toneCoefficient(a);
    a.toneState = dsp::flushTiny(dsp::onePoleStep(a.toneState, a.feedback * delayedLeft, coefficient));
    b.toneState = dsp::flushTiny(dsp::onePoleStep(b.toneState, a.feedback * delayedRight, coefficient));
    // The tone states are swapped between the lines. Leaving the low-pass aside, an impulse of 1
    // at feedback 0.5 returns left at 1, right at 0.5, then left at 0.25.
    a.buffer[a.writePos] = dsp::quantiseStored(y + b.toneState);
    b.buffer[a.writePos] = dsp::quantiseStored(a.toneState);
    advanceWrite(a);
    // Keeps the mono path from taking the line for idle after a switch back; it must first count a
    // full buffer of silence.
    a.idleCount = 0;
    return {delayedLeft * a.level, delayedRight * a.level};
}
