#include "engine/VoiceOutput.h"

#include "engine/DrumEngine.h"
#include "engine/ExactTanh.h"
#include "engine/SimdLanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

const float kVoiceTrim[8] = {0.751f, 0.446f, 0.308f, 0.309f, 0.183f, 0.251f, 0.203f, 0.46f};

namespace
{
float normalisedTanh(float x, float k)
{
    return std::tanh(k * x) / std::tanh(k);
}

// Biased, asymmetric tanh; the constant takes out most of its offset at x = 0.
float biasedTanh(float x, float k)
{
    const float y = (std::tanh(k * x + 0.35f) - 0.33638f) * 0.958f;
    return k < 1.0f ? y / k : y;
}

// Rational soft clip with a touch of even harmonics, blended with the clean signal at low drive.
float rationalSoftClip(float x, float k)
{
    const float u = k * x + 0.08f * k * x * x;
    const float s = u / (1.0f + std::fabs(u));
    const float m = std::min(k, 1.0f);
    const float y = m * (1.0f - 0.65f * m) * x + 0.65f * m * 1.35f * s;
    return k < 1.0f ? y / k : y;
}

// Hard-driven biased rational clip, faded in over the bottom of the drive range.
float biasedRationalClip(float x, float k)
{
    const float u = 2.5f * k * x + 0.22f;
    const float s = (u / (1.0f + std::fabs(u)) - 0.18033f) * 1.05f;
    const float w = std::clamp((k - 0.85f) / 1.15f, 0.0f, 1.0f);
    return (1.0f - w) * x + w * s;
}

// Biased cubic clip; the offset constant makes it map 0 to exactly 0.
float biasedCubicClip(float x, float k)
{
    const float v = std::clamp(k * x + 0.12f, -1.0f, 1.0f);
    return (v - v * v * v / 3.0f - 0.119424f) * 1.0141988f;
}

// Wave folder mixed with a hard clip.
float foldAndClip(float x, float k)
{
    const float u = k * x;
    float folded = u;
    for (int pass = 0; pass < 3; ++pass)
    {
        if (folded > 1.0f)
            folded = 2.0f - folded;
        if (folded < -1.0f)
            folded = -2.0f - folded;
    }
    const float clipped = std::clamp(u, -1.0f, 1.0f);
    const float y = 0.62f * folded + 0.38f * clipped;
    return k < 1.0f ? y / k : y;
}

// Amplitude quantiser; with a hold pair also a sample-rate reducer.
float quantiseAndHold(DistortionHold* hold, float x, float k)
{
    const float steps = 9.0f / k + 1.5f;
    const float y = std::floor(x * steps + 0.5f) / steps;
    if (hold == nullptr)
        return y;
    const float holdSamples = k < 1.0f ? 1.0f : 1.0f + 1.7f * (k - 1.0f);
    hold->counter += 1.0f;
    if (hold->counter >= holdSamples)
    {
        hold->counter -= holdSamples;
        hold->value = y;
        return y;
    }
    return hold->value;
}

// tanh(drive) and the silent-safe flag, recomputed only when the drive or the curve changes.
void refreshCache(VoiceOutput& out, float drive, int32_t type)
{
    if (drive == out.cachedDrive && type == out.cachedType)
        return;
    out.cachedDrive = drive;
    out.cachedType = type;
    out.cachedTanh = std::tanh(drive);
    if (type == 6)
    {
        out.silentSafe = 0;
    }
    else
    {
        const float silence = distort(type, nullptr, 0.0f, drive);
        out.silentSafe = (silence == 0.0f && !std::signbit(silence)) ? 1 : 0;
    }
}
} // namespace

float distort(int32_t type, DistortionHold* hold, float x, float drive)
{
    const float k = std::max(drive, 0.01f);
    switch (type)
    {
        case 1: return biasedTanh(x, k);
        case 2: return rationalSoftClip(x, k);
        case 3: return biasedRationalClip(x, k);
        case 4: return biasedCubicClip(x, k);
        case 5: return foldAndClip(x, k);
        case 6: return quantiseAndHold(hold, x, k);
        default: return normalisedTanh(x, k);
    }
}

PanGains panGains(int32_t rawPan)
{
    const float pan =
        rawPan < 64 ? static_cast<float>(rawPan - 64) / 64.0f : static_cast<float>(rawPan - 64) / 63.0f;
    return {pan > 0.0f ? 1.0f - pan : 1.0f, pan < 0.0f ? 1.0f + pan : 1.0f};
}

void startChokeFade(VoiceOutput& out, float sampleRate)
{
    if (out.fadeGain > 0.0f && out.fadeSlope == 0.0f)
        out.fadeSlope = -1.0f / (0.002f * sampleRate);
}

VoiceStageSettings voiceStageSettings(DrumEngine& engine, int voice)
{
    const VoiceParamIndex& index = engine.voiceParamIndex[voice];
    VoiceStageSettings s {};
    s.driveRaw = engine.rawValue[index.drive];
    s.drive = engine.value[index.drive];
    s.type = engine.discrete[index.distType];
    s.level = engine.value[index.level];
    s.trim = kVoiceTrim[voice];
    s.reverbSend = engine.value[index.rev];
    s.delaySend = engine.value[index.dly];
    if (s.driveRaw > 0)
    {
        VoiceOutput& out = engine.voiceOut[voice];
        refreshCache(out, std::max(s.drive, 0.01f), s.type);
        s.keepsFlowingWhenFinished = out.silentSafe == 0;
    }
    return s;
}

float voiceOutputStageWith(VoiceOutput& out, const VoiceStageSettings& s, float x)
{
    advanceFade(out);
    if (out.fadeGain <= 0.0f)
        return 0.0f;

    float y = x;
    if (s.driveRaw > 0)
    {
        if (s.type >= 1 && s.type <= 6)
        {
            DistortionHold hold {out.holdValue, out.holdCounter};
            y = distort(s.type, &hold, x, s.drive);
            out.holdValue = hold.value;
            out.holdCounter = hold.counter;
        }
        else
        {
            refreshCache(out, std::max(s.drive, 0.01f), s.type);
            y = std::tanh(out.cachedDrive * x) / out.cachedTanh;
        }
        // The first seven raw steps fade the curve in; from raw 8 it is fully in.
        if (s.driveRaw <= 7)
            y = x + (y - x) * static_cast<float>(s.driveRaw) / 8.0f;
    }
    return y * s.level * s.trim * out.hitGain * out.fadeGain;
}

namespace
{
// The stage with no fade running and no curve holding state: the same gains for every sample.
struct SteadyStage
{
    int32_t driveRaw;
    float drive, normalisation, blend;
    float level, trim, hitGain, fadeGain;
};

// Runs the steady stage over whole groups of lanes; returns how many samples it did.
template <typename V>
[[gnu::always_inline]] inline int steadyLanes(const SteadyStage& stage, float* samples, int count)
{
    constexpr int lanes = sizeof(V) / sizeof(float);
    int i = 0;
    for (; i + lanes <= count; i += lanes)
    {
        V x;
        std::memcpy(&x, samples + i, sizeof x);
        V y = x;
        if (stage.driveRaw > 0)
        {
            y = dsp::exact_tanh::tanhLanes(stage.drive * x) / stage.normalisation;
            if (stage.driveRaw <= 7)
                y = x + (y - x) * stage.blend / 8.0f;
        }
        y = y * stage.level * stage.trim * stage.hitGain * stage.fadeGain;
        std::memcpy(samples + i, &y, sizeof y);
    }
    return i;
}

int steadyPortable(const SteadyStage& stage, float* samples, int count)
{
    return steadyLanes<dsp::Float4>(stage, samples, count);
}

using SteadyFunction = int (*)(const SteadyStage&, float*, int);

#if defined(__x86_64__) || defined(__i386__)
// AVX2 for the tanh's integer lanes; no FMA, so each lane computes what the four-lane path computes.
__attribute__((target("avx2"))) int steadyAvx2(const SteadyStage& stage, float* samples, int count)
{
    const int done = steadyLanes<dsp::Float8>(stage, samples, count);
    return done + steadyLanes<dsp::Float4>(stage, samples + done, count - done);
}

const SteadyFunction steadyWidest = dsp::processorHasAvx2() ? steadyAvx2 : steadyPortable;
#else
const SteadyFunction steadyWidest = steadyPortable;
#endif
} // namespace

void voiceOutputStageBlock(VoiceOutput& out, const VoiceStageSettings& s, float* samples, int count)
{
    int i = 0;
    // With no fade running and no curve holding state, many samples go through the stage at once.
    const bool curveHolds = s.driveRaw > 0 && s.type >= 1 && s.type <= 6;
    if (out.fadeSlope == 0.0f && out.fadeGain > 0.0f && !curveHolds)
    {
        if (s.driveRaw > 0)
            refreshCache(out, std::max(s.drive, 0.01f), s.type);
        const SteadyStage stage {s.driveRaw, out.cachedDrive, out.cachedTanh, static_cast<float>(s.driveRaw),
                                 s.level,    s.trim,          out.hitGain,    out.fadeGain};
        i = steadyWidest(stage, samples, count);
    }
    for (; i < count; ++i)
        samples[i] = voiceOutputStageWith(out, s, samples[i]);
}

float voiceOutputStage(DrumEngine& engine, int voice, float x)
{
    return voiceOutputStageWith(engine.voiceOut[voice], voiceStageSettings(engine, voice), x);
}

bool finishedVoiceKeepsFlowing(DrumEngine& engine, int voice)
{
    return voiceStageSettings(engine, voice).keepsFlowingWhenFinished;
}
