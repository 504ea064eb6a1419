#include "engine/BassDrum.h"

#include "engine/DrumEngine.h"
#include "engine/ExactSine.h"
#include "engine/ExactTanh.h"
#include "engine/SimdLanes.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kSilence = 1e-6f;
constexpr int32_t kQuietSamplesToStop = 32;

// Shape constants a hit is voiced with; the user reaches the sound through tune, decay and attack.
constexpr float kShape = 0.28f;
constexpr float kTonality = 0.34f;
constexpr float kCharacter = 0.18f;

float decayEnvelope(float envelope, float factor)
{
    const float next = envelope * factor;
    return next < kSilence ? 0.0f : next;
}
} // namespace

void bassDrumInit(BassDrum& bd, double sampleRate)
{
    bd.rng = 0x6060;
    bd.sampleRate = sampleRate;
    bd.outGain = 1.0f;
    bd.noiseLpCoef = dsp::onePoleCoefficient(1400.0, sampleRate);
    bd.bodyLpCoef = dsp::onePoleCoefficient(900.0, sampleRate);
    bd.clickLpCoef = dsp::onePoleCoefficient(2600.0, sampleRate);
    dsp::highPassDesign(bd.clickHp, 1350.0, dsp::usableRate(sampleRate), 1.414);
}

void bassDrumTrigger(DrumEngine& engine, float tune, float decay, float attack)
{
    BassDrum& bd = engine.bassDrum;
    const double rate = bd.sampleRate;
    const float attackAmount = dsp::clampUnit(attack);
    const float decayAmount = dsp::clampUnit(decay);
    const float shapeAmount = 0.5f * attackAmount + 0.1f;
    const float pitchRatio = std::exp2(tune / 12.0f);

    bd.outGain = 1.0f;
    bd.shape = kShape;
    bd.tonality = kTonality;
    bd.character = kCharacter;
    bd.tune = tune;
    bd.decayShape = 4.75f * decayAmount * decayAmount - 1.75f;
    bd.attackShape = bd.noiseShape = bd.clickShape = shapeAmount;

    // Punch: how hard the onset hits, from the mean of the three attack-driven shapes.
    const float meanShape = std::clamp((bd.attackShape + bd.noiseShape + bd.clickShape) / 3.0f, 0.0f, 1.5f);
    const float punch = std::clamp(meanShape * meanShape, 0.0f, 1.5f);
    const float punchCapped = std::min(punch, 1.0f);

    bd.phase = -0.33f * 3.14159265f;
    bd.freq = (1.0f + 0.28f * punch) * (16.0f * (kShape - 0.5f) + 120.0f) * pitchRatio;
    bd.freqEnd = (8.0f * (kShape - 0.5f) + 53.0f) * pitchRatio;

    const double clickSeconds = std::max(0.008 * bd.clickShape + 0.0008, 0.0005);
    const double noiseSeconds = std::max(0.004 * bd.noiseShape + 0.0045 * bd.attackShape + 0.002, 0.0005);
    const double glideSeconds = std::max(0.022 - 0.014 * punchCapped, 0.0005);
    const double bodySeconds = std::max(0.12 * bd.decayShape + 0.22, 0.0005);
    bd.clickDecay = dsp::decayFactor(clickSeconds, rate);
    bd.noiseDecay = dsp::decayFactor(noiseSeconds, rate);
    bd.glide = static_cast<float>(1.0 - std::exp(-1.0 / (glideSeconds * rate)));
    bd.bodyDecay = dsp::decayFactor(bodySeconds, rate);

    // A retrigger never cuts the click and noise still ringing from the previous hit.
    bd.bodyEnv = 0.22f * punch + 1.0f;
    bd.clickEnv = std::max(bd.clickEnv, 0.08f * punch + 0.55f * bd.clickShape + 0.06f);
    bd.noiseEnv = std::max(bd.noiseEnv, 0.28f * bd.noiseShape + 0.06f * bd.attackShape + 0.04f);

    bd.bodyLpCoef = dsp::onePoleCoefficient(580.0 * kTonality + 620.0, rate);
    bd.prevBody = 0.0f;
    bd.active = true;
    bd.quietCount = 0;

    // Soft attacks fade in over up to 20 ms; from raw attack 120 upward the onset is left sharp.
    const float fadeAmount = 1.0f - dsp::clampUnit(attack / 0.9448819f);
    bd.fadeLength = bd.fadeRemaining = static_cast<int32_t>(rate * 0.02 * fadeAmount);
}

namespace
{
// The body's pitch glide and phase, one sample on; returns the new phase. Nothing else feeds them, so the
// phases of several samples can be taken before the rest of those samples.
float advanceBodyPhase(BassDrum& bd)
{
    dsp::onePoleStep(bd.freq, bd.freqEnd, bd.glide);
    bd.phase += static_cast<float>(dsp::kTwoPi * bd.freq / bd.sampleRate);
    if (bd.phase > static_cast<float>(dsp::kTwoPi))
        bd.phase -= static_cast<float>(dsp::kTwoPi);
    return bd.phase;
}

// Advances everything else before the saturator by one sample, given the sine of the sample's body phase,
// and returns the saturator's input; tells whether the envelopes have all died away.
float saturatorInput(BassDrum& bd, float sine, bool& envelopesDone)
{
    const float white = dsp::xorshiftNoise(bd.rng);
    bd.hpNoise = 0.995f * bd.hpNoise + (white - bd.prevWhite);
    bd.prevWhite = white;

    dsp::onePoleStep(bd.noiseLpState, bd.hpNoise, bd.noiseLpCoef);

    const float body = sine * bd.bodyEnv;
    bd.clickEnv = decayEnvelope(bd.clickEnv, bd.clickDecay);
    bd.noiseEnv = decayEnvelope(bd.noiseEnv, bd.noiseDecay);
    bd.bodyEnv = decayEnvelope(bd.bodyEnv, bd.bodyDecay);
    envelopesDone = bd.noiseEnv <= kSilence && bd.bodyEnv <= kSilence && bd.clickEnv <= kSilence;

    dsp::onePoleStep(bd.bodyLpState, body, bd.bodyLpCoef);

    const float noise = bd.noiseLpState * bd.noiseEnv * (0.9f * bd.noiseShape + 0.06f);

    // The click is the body's own onset: its first difference, band-limited.
    const float onset = dsp::highPassProcess(bd.clickHp, body - bd.prevBody);
    dsp::onePoleStep(bd.clickLpState, onset, bd.clickLpCoef);
    const float click = bd.clickEnv * bd.clickLpState * (2.2f * bd.clickShape + 0.08f);
    bd.prevBody = body;

    const float sum = (0.1f * bd.character + 0.92f) * bd.bodyLpState + noise + click;
    return sum * (0.12f * bd.character + 1.12f);
}

// The rest of a sounding sample from its saturator output; ends the hit after a stretch of quiet.
float finishSample(BassDrum& bd, float saturatorOutput, bool envelopesDone)
{
    const float saturated = saturatorOutput * bd.outGain;
    bd.dcOut = 0.995f * bd.dcOut + saturated - bd.dcIn;
    bd.dcIn = saturated;
    const float r = 0.7f * bd.dcOut;

    if (envelopesDone && std::fabs(r) < 1e-5f)
    {
        if (bd.quietCount >= kQuietSamplesToStop - 1)
            bd.active = false;
        ++bd.quietCount;
    }
    else
    {
        bd.quietCount = 0;
    }
    return r;
}

float applyFadeIn(BassDrum& bd, float r)
{
    if (bd.fadeRemaining > 0)
    {
        const float t =
            static_cast<float>(bd.fadeLength - bd.fadeRemaining) / static_cast<float>(bd.fadeLength);
        --bd.fadeRemaining;
        r *= dsp::smoothstep(t);
    }
    return r;
}
} // namespace

float bassDrumRender(BassDrum& bd)
{
    float r = 0.0f;
    if (bd.active)
    {
        bool envelopesDone = false;
        const float drive = saturatorInput(bd, std::sin(advanceBodyPhase(bd)), envelopesDone);
        r = finishSample(bd, std::tanh(drive), envelopesDone);
    }
    return applyFadeIn(bd, r);
}

int bassDrumRenderBlock(BassDrum& bd, float* out, int frames)
{
    int done = 0;
    // Four samples at a time, so their saturations run side by side.
    while (bd.active && frames - done >= 4)
    {
        const BassDrum before = bd;
        float phases[4], sines[4];
        for (float& phase : phases)
            phase = advanceBodyPhase(bd);
        dsp::sineLanes(phases, sines, 4);
        dsp::Float4 drive;
        bool envelopesDone[4];
        for (int t = 0; t < 4; ++t)
            drive[t] = saturatorInput(bd, sines[t], envelopesDone[t]);
        const dsp::Float4 saturated = dsp::tanh4(drive);
        float rendered[4];
        bool endedEarly = false;
        for (int t = 0; t < 4; ++t)
        {
            rendered[t] = applyFadeIn(bd, finishSample(bd, saturated[t], envelopesDone[t]));
            endedEarly = endedEarly || (!bd.active && t < 3);
        }
        // A hit that ended inside the four never ran its later samples: go back and run it one by one.
        if (endedEarly)
        {
            bd = before;
            break;
        }
        std::copy(rendered, rendered + 4, out + done);
        done += 4;
    }
    while (bd.active && done < frames)
        out[done++] = bassDrumRender(bd);
    return done;
}
