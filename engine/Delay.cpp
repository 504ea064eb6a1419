#include "Delay.h"

#include "DrumEngine.h"

#include <algorithm>
#include <iterator>

const float kDelayBeats[16] = {0.125f,      0.16666667f, 0.25f, 0.33333334f, 0.375f, 0.5f, 0.6666667f,   0.75f,
                               1.0f,        1.3333334f,  1.5f,  2.0f,        3.0f,   0.041666668f, 0.0625f, 0.083333336f};

float delayTimeMs(int32_t choice, float tempo, double sampleRate)
{
    const int32_t c = std::clamp(choice, 0, 15);
    const float bpm = tempo > 20.0f ? tempo : 120.0f;
    // The cap keeps the length within the 88200-sample line.
    const float capMs = static_cast<float>(88199000.0 / sampleRate);
    return std::min(kDelayBeats[c] * 60000.0f / bpm, capMs);
}

static float targetLengthSamples(const DelayLine& line)
{
    return static_cast<float>(line.timeMs * line.sampleRate / 1000.0);
}

void delayInit(DelayLine& line, double sampleRate)
{
    line.sampleRate = sampleRate;
    line.tempo = 120.0f;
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
        const double rate = a.sampleRate;
        dsp::highPassDesign(a.hpf, std::max(std::min(0.45 * rate, static_cast<double>(hpf)), 10.0), rate, 1.4142);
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
    if (!(bpm > 20.0f) || bpm == a.tempo)
        return;
    a.tempo = bpm;
    a.timeMs = delayTimeMs(a.timeChoice, a.tempo, a.sampleRate);
}

// The echo itself is not built yet: the line stays silent.
float delayProcessMono(DelayLine&, float, double)
{
    return 0.0f;
}

StereoSample delayProcessPingPong(DelayLine&, DelayLine&, float, double)
{
    return {0.0f, 0.0f};
}
