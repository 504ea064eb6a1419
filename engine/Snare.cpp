#include "engine/Snare.h"

#include "engine/ExactExp.h"

#include <algorithm>
#include <cmath>

namespace
{
// The longest hit, at full decay.
constexpr double kMaxLengthSeconds = 0.37013605;
// The tonal part's pitch sweep: settled frequency and the extra at the hit, with its time constant.
constexpr double kSettledHz = 201.09442;
constexpr double kSweepHz = 149.23143;
constexpr double kSweepSeconds = 0.0133309;
// Time constant of the tonal part's attack.
constexpr double kAttackSeconds = 0.000763332;
// Noise filter centres and low-pass cut-off at "sd_tone" 1.
constexpr double kBand1Hz = 2998.628;
constexpr double kBand2Hz = 4596.2905;
constexpr double kLowPassHz = 19677.396;

float wrapPhase(float phase)
{
    const auto twoPi = static_cast<float>(dsp::kTwoPi);
    phase = std::fmod(phase, twoPi);
    return phase < 0.0f ? phase + twoPi : phase;
}

// Clears the sounding state; the noise generator runs on.
void silence(Snare& snare)
{
    snare.tonePhase = 0.0f;
    snare.ringPhase = 0.0f;
    snare.bp1.s1 = snare.bp1.s2 = 0.0f;
    snare.bp2.s1 = snare.bp2.s2 = 0.0f;
    snare.lpState = 0.0f;
    snare.counter = 0;
    snare.totalSamples = 0;
    snare.length = 0.0f;
    snare.active = false;
}

bool releasing(const Snare& snare, double t)
{
    return snare.decay < 0.999f && t >= snare.releaseStart && snare.release > 0.0f
           && (t - snare.releaseStart) / snare.release < 1.0;
}

// Release gate: 1 until the release starts, then an exponential fade reaching exactly 0 at its end;
// fade is the sample's exp(-11.05 u), u the progress through the release.
double releaseGate(const Snare& snare, double t, double fade)
{
    if (snare.decay >= 0.999f || t < snare.releaseStart)
        return 1.0;
    if (snare.release <= 0.0f)
        return 0.0;
    const double u = (t - snare.releaseStart) / snare.release;
    if (u >= 1.0)
        return 0.0;
    return std::max(0.0, 1.0000159 * fade - 0.0000158817);
}

float toSample(double y)
{
    return std::fabs(y) < 1e-20 ? 0.0f : static_cast<float>(y);
}
} // namespace

void snareInit(Snare& snare, double sampleRate)
{
    snare.sampleRate = static_cast<float>(dsp::usableRate(sampleRate));
    snare.rng = 0x6063;
    snare.lpCoef = dsp::onePoleCoefficient(1000.0, snare.sampleRate);
    snare.noiseGain = 1.0f;
    silence(snare);
}

void snareTrigger(Snare& snare, float decay, float tune, float snappy, float tone)
{
    if (!std::isfinite(decay) || !std::isfinite(tune) || !std::isfinite(snappy) || tune <= 0.0f
        || !std::isnormal(tone) || tone <= 0.0f)
    {
        silence(snare);
        return;
    }

    const double rate = snare.sampleRate;
    snare.decay = std::clamp(decay, 0.01f, 1.0f);
    snare.tune = std::clamp(tune, 0.25f, 4.0f);
    snare.snappy = std::clamp(snappy, 0.0f, 1.0f);
    snare.tone = std::clamp(tone, 0.25f, 4.0f);

    // Shorter decays cut the hit and hand the time they save to a release at its end.
    const double length = snare.decay < 0.999f ? kMaxLengthSeconds * snare.decay : kMaxLengthSeconds;
    const double release = std::clamp(kMaxLengthSeconds - length, 0.0, length);
    snare.length = static_cast<float>(length);
    snare.release = static_cast<float>(release);
    snare.releaseStart = static_cast<float>(std::max(length - release, 0.0));
    snare.totalSamples = std::max<uint64_t>(1, static_cast<uint64_t>(std::ceil(length * rate)));
    snare.counter = 0;

    // Fixed start phases: every hit has the same attack.
    snare.tonePhase = 1.1711004f;
    snare.ringPhase = -1.1f;

    dsp::bandPassDesign(snare.bp1, dsp::limitCutoff(kBand1Hz * snare.tone, rate), rate, 2.5543792);
    dsp::bandPassDesign(snare.bp2, dsp::limitCutoff(kBand2Hz * snare.tone, rate), rate, 0.6073901);
    snare.bp1.s1 = snare.bp1.s2 = 0.0f;
    snare.bp2.s1 = snare.bp2.s2 = 0.0f;
    snare.lpCoef = dsp::onePoleCoefficient(kLowPassHz * snare.tone, rate);
    snare.lpState = 0.0f;

    // Keeps the noise level independent of the rate.
    snare.noiseGain = static_cast<float>(std::sqrt(rate / 44100.0));
    snare.active = true;
}

namespace
{
// The exponential curves of a sample, all functions of its time since the hit alone: the shell's pitch
// sweep, the tonal part's slow and fast bodies and stick click, the noise envelope, the ring's rise and
// the release fade.
enum Curve
{
    kSweep,
    kSlowBody,
    kFastBody,
    kClick,
    kEnvelope,
    kRing,
    kRelease,
    kCurveCount
};

constexpr double kClickStart = 0.0002763113;
constexpr double kClickEnd = 0.0013649489;

// The curves' exponents at time t; 0 for the click and the release where the sample takes neither.
void curveExponents(const Snare& snare, double t, double* exponents)
{
    const double tune = snare.tune;
    exponents[kSweep] = -t / kSweepSeconds;
    exponents[kSlowBody] = -dsp::kSixtyDb * t * tune / 0.243;
    exponents[kFastBody] = -dsp::kSixtyDb * t / 0.03;
    exponents[kClick] = (t >= kClickStart && t < kClickEnd) ? -(t - kClickStart) / 0.0025407781 : 0.0;
    exponents[kEnvelope] = -dsp::kSixtyDb * t / 0.395;
    exponents[kRing] = -t / 0.012;
    exponents[kRelease] = releasing(snare, t) ? -11.05 * ((t - snare.releaseStart) / snare.release) : 0.0;
}

using Curves = double[kCurveCount];

void curvesAt(const Snare& snare, double t, Curves& curves)
{
    double exponents[kCurveCount];
    curveExponents(snare, t, exponents);
    for (int c = 0; c < kCurveCount; ++c)
        curves[c] = std::exp(exponents[c]);
}

float tonalPart(Snare& snare, double t, const Curves& curves)
{
    const double tune = snare.tune;
    if (t * tune >= 0.24979591 || t >= snare.length)
        return 0.0f;

    // Past 40 time constants exp() is below 2^-54, so 1 - exp() rounds to 1 and so does its power.
    const double attack =
        t > 40.0 * kAttackSeconds ? 1.0 : std::pow(1.0 - std::exp(-t / kAttackSeconds), 3.2748916);
    const double slowBody = attack * curves[kSlowBody];
    const double fastBody = attack * curves[kFastBody];
    // A small negative stick click in the first millisecond.
    const double click = (t >= kClickStart && t < kClickEnd) ? -0.30000141 * curves[kClick] : 0.0;

    const double y = (std::sin(snare.tonePhase) * (0.44 * fastBody + 0.391 * slowBody) + click) * 0.71
                     * releaseGate(snare, t, curves[kRelease]);

    const double hz = kSettledHz * tune + kSweepHz * curves[kSweep];
    snare.tonePhase = wrapPhase(snare.tonePhase + static_cast<float>(dsp::kTwoPi * hz / snare.sampleRate));
    return toSample(y);
}

float noisePart(Snare& snare, double t, const Curves& curves)
{
    if (t >= snare.length)
        return 0.0f;

    dsp::xorshiftStep(snare.rng);
    const float white = static_cast<float>(snare.rng & 0xFFFFFFu) * (1.0f / 8388608.0f) - 1.0f;
    const float mid = dsp::biquadProcess(snare.bp1, white) - 1.597958f * dsp::biquadProcess(snare.bp2, white);
    dsp::onePoleStep(snare.lpState, mid, snare.lpCoef);

    // Once the attack is over the power's base is +0, whose power is +0: no call needed.
    const double attackBase = 1.0 - std::min(1.0, t / 0.0031);
    const double attack = 1.0 - (attackBase == 0.0 ? 0.0 : std::pow(attackBase, 1.3));
    const double envelope = curves[kEnvelope];
    const double noiseAmplitude = snare.noiseGain * 1.28 * attack * envelope;

    // A faint sine ringing along with the shell's sweep, tuned by "sd_tone".
    const double ringAmplitude = 0.014 * (1.0 - curves[kRing]) * envelope;
    const double ringHz = (kSweepHz * curves[kSweep] + kSettledHz) * snare.tone;
    const double y = ringAmplitude * std::sin(snare.ringPhase) + snare.lpState * noiseAmplitude;
    snare.ringPhase =
        wrapPhase(snare.ringPhase + static_cast<float>(dsp::kTwoPi * ringHz / snare.sampleRate));

    return toSample(y * releaseGate(snare, t, curves[kRelease]));
}

double timeOf(const Snare& snare, uint64_t counter)
{
    return static_cast<double>(counter) / snare.sampleRate;
}

// One sample given its curves; the snare must be active with samples left.
float renderWith(Snare& snare, double t, const Curves& curves)
{
    float s = tonalPart(snare, t, curves) + noisePart(snare, t, curves) * snare.snappy;
    if (std::fabs(s) < 1e-20f)
        s = 0.0f;
    ++snare.counter;
    if (snare.counter >= snare.totalSamples)
        snare.active = false;
    if (!std::isfinite(s))
    {
        silence(snare);
        return 0.0f;
    }
    return s;
}
} // namespace

float snareTonal(Snare& snare, double t)
{
    Curves curves;
    curvesAt(snare, t, curves);
    return tonalPart(snare, t, curves);
}

float snareNoise(Snare& snare, double t)
{
    Curves curves;
    curvesAt(snare, t, curves);
    return noisePart(snare, t, curves);
}

float snareRender(Snare& snare)
{
    if (!snare.active)
        return 0.0f;
    if (snare.counter >= snare.totalSamples)
    {
        snare.active = false;
        return 0.0f;
    }
    const double t = timeOf(snare, snare.counter);
    Curves curves;
    curvesAt(snare, t, curves);
    return renderWith(snare, t, curves);
}

int snareRenderBlock(Snare& snare, float* out, int frames)
{
    constexpr int kSamples = 4;
    int done = 0;
    // Four samples' curves at a time, so their exponentials run side by side.
    while (snare.active && frames - done >= kSamples && snare.totalSamples - snare.counter >= kSamples)
    {
        // Curve-major, so each curve's four samples sit together.
        double exponents[kSamples][kCurveCount], transposed[kCurveCount][kSamples];
        double curves[kCurveCount][kSamples];
        for (int i = 0; i < kSamples; ++i)
            curveExponents(snare, timeOf(snare, snare.counter + static_cast<uint64_t>(i)), exponents[i]);
        for (int c = 0; c < kCurveCount; ++c)
            for (int i = 0; i < kSamples; ++i)
                transposed[c][i] = exponents[i][c];
        dsp::expLanes(&transposed[0][0], &curves[0][0], kCurveCount * kSamples);
        for (int i = 0; i < kSamples && snare.active; ++i)
        {
            Curves sample;
            for (int c = 0; c < kCurveCount; ++c)
                sample[c] = curves[c][i];
            out[done++] = renderWith(snare, timeOf(snare, snare.counter), sample);
        }
    }
    while (snare.active && done < frames)
        out[done++] = snareRender(snare);
    return done;
}
