/*
 * Synthesises hats and cymbals as one-shot hits: a bank of sine oscillators with slightly
 * wandering pitch is mixed with band-limited noise, enveloped, saturated and freed of DC.
 * metalInit must come first, as it sets the sample rate and seeds the generators; metalTrigger
 * then turns a preset, decay and tune into per-sample constants and restarts the hit. metalRender
 * gives one sample, while metalRenderBlock takes groups of eight or four through the same stages.
 * All state sits in Metal, and both render paths must draw random numbers and advance envelopes in
 * the same order, so that they can be mixed freely within one hit.
 */
#include "engine/MetalVoice.h"

#include "engine/ExactSine.h"
#include "engine/ExactTanh.h"
#include "engine/SimdLanes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// clang-format off
const MetalPartial kHatPartials[kMetalPartialTableSize] = {
    {3721.7f, 0.159f, false},  {3909.9f, 0.119f, false},  {4131.1f, 0.082f, false},
    {4556.3f, 0.125f, false},  {4792.8f, 0.17f, false},   {5049.2f, 0.158f, false},
    {5317.7f, 0.148f, false},  {5600.9f, 0.368f, false},  {5753.8f, 0.212f, false},
    {5909.4f, 0.284f, false},  {6221.9f, 0.899f, true},   {6550.3f, 0.365f, false},
    {6905.5f, 0.904f, true},   {7307.3f, 1.0f, true},     {7702.9f, 0.45f, false},
    {8108.4f, 0.393f, false},  {8545.3f, 0.705f, false},  {9003.3f, 0.332f, false},
    {9472.3f, 0.174f, false},  {9720.6f, 0.123f, false},  {9980.9f, 0.154f, false},
    {10537.4f, 0.23f, false},  {11109.7f, 0.299f, false}, {11707.5f, 0.187f, false},
    {12332.2f, 0.183f, false}, {12964.5f, 0.193f, false}, {13310.6f, 0.084f, false},
    {13676.2f, 0.159f, false}, {14041.5f, 0.122f, false}, {14424.2f, 0.152f, false},
    {15184.8f, 0.086f, false}, {16024.9f, 0.104f, false},
};

// The frequencies are fixed in hertz and scaled by tune at the trigger. At 44100 Hz the top row,
// 13331 Hz, starts to fade at a tune of about 1.32 and is gone by about 1.59.
const MetalPartial kCymbalPartials[kMetalPartialTableSize] = {
    {1202.2f, 0.315f, false}, {1383.9f, 0.193f, false}, {1760.1f, 0.24f, false}, {1842.8f, 0.171f, false},
    {1941.6f, 0.315f, false}, {2339.3f, 0.24f, false}, {2456.9f, 0.419f, false}, {2571.8f, 0.218f, false},
    {2707.2f, 0.167f, false}, {2838.2f, 0.357f, false}, {3119.8f, 0.637f, false}, {3288.6f, 0.412f, false},
    {3381.8f, 0.379f, false}, {3487.7f, 0.323f, false}, {3660.3f, 1.0f, true}, {4041.1f, 0.404f, false},
    {4475.4f, 0.196f, false}, {4987.8f, 0.197f, false}, {5239.9f, 0.194f, false}, {5496.6f, 0.386f, false},
    {5784.2f, 0.329f, false}, {6087.3f, 0.923f, true}, {6416.1f, 0.428f, false}, {6771.3f, 0.593f, false},
    {7124.4f, 1.0f, true}, {7496.1f, 0.435f, false}, {7870.5f, 0.361f, false}, {8278.6f, 0.33f, false},
    {8731.3f, 0.633f, false}, {9751.0f, 0.146f, false}, {10795.0f, 0.192f, false}, {13331.0f, 0.17f, false},
};
// clang-format on

const MetalPreset kClosedHatPreset {
    .partials = kHatPartials,
    .partialCount = 32,
    .hpFreq = 7600.0f,
    .lpFreq = 16000.0f,
    .partialMix = 0.324f,
    .noiseMix = 0.595f,
    .satDrive = 0.8f,
    .outGain = 1.75f,
    .attackTime = 0.0003f,
    .clickLevel = 0.35f,
    .clickTime = 0.003f,
    .boostLevel = 0.7f,
    .boostTime = 0.04f,
    .fastShare = 0.85f,
    .fastTime = 0.01125f,
    .slowTime = 0.0625f,
    .decayScales = true,
    .lengthTime = 0.208f,
    .minTime = 0.004f,
    .minLength = 0.028f,
    .fadeTime = 0.045f,
    .jitterDepth = 0.0007f,
    .jitterTime = 0.02f,
};

// Shares its partials with the closed hat but gives only 0.05 of the envelope to the fast decay,
// so the 0.2 s slow part carries the sound. At full decay the hit lasts 1.5085 s, the last 0.5 s
// of it fading out.
const MetalPreset kOpenHatPreset {
    .partials = kHatPartials,
    .partialCount = 32,
    .hpFreq = 6000.0f,
    .lpFreq = 19000.0f,
    .partialMix = 0.18f,
    .noiseMix = 0.5f,
    .satDrive = 0.45f,
    .outGain = 1.63f,
    .attackTime = 0.0003f,
    .clickLevel = 0.35f,
    .clickTime = 0.003f,
    .boostLevel = 0.7f,
    .boostTime = 0.04f,
    .fastShare = 0.05f,
    .fastTime = 0.0125f,
    .slowTime = 0.2f,
    .decayScales = true,
    .lengthTime = 1.5085f,
    .minTime = 0.004f,
    .minLength = 0.05f,
    .fadeTime = 0.5f,
    .jitterDepth = 0.0007f,
    .jitterTime = 0.02f,
};

// Noise outweighs the partials here, 1.8 against 0.42, and the pitch wander is deeper than in the
// hats. A full-decay hit lasts 1.471 s and spends its last 0.65 s in the fade.
const MetalPreset kCymbalPreset {
    .partials = kCymbalPartials,
    .partialCount = 32,
    .hpFreq = 3400.0f,
    .lpFreq = 16000.0f,
    .partialMix = 0.42f,
    .noiseMix = 1.8f,
    .satDrive = 0.6f,
    .outGain = 1.3f,
    .attackTime = 0.0006f,
    .clickLevel = 0.22f,
    .clickTime = 0.004f,
    .boostLevel = 0.55f,
    .boostTime = 0.12f,
    .fastShare = 0.75f,
    .fastTime = 0.0225f,
    .slowTime = 0.225f,
    .decayScales = true,
    .lengthTime = 1.471f,
    .minTime = 0.006f,
    .minLength = 0.07f,
    .fadeTime = 0.65f,
    .jitterDepth = 0.0011f,
    .jitterTime = 0.026f,
};

namespace
{
// Jitter is refreshed once per this many samples: the sines it costs stay off the per-sample path.
constexpr uint64_t kJitterInterval = 32;

// The result runs from 0 to about 2, not to 1: callers subtract 1 to get a signed value of about
// -1 to 1, or scale it down as the start phase does.
float generatorUnit(uint32_t& state)
{
    return static_cast<float>(dsp::xorshiftStep(state)) * 4.656612873077393e-10f;
}

// Stops the hit and clears everything that rings or decays, but leaves the three random generators
// where they are. Constants such as the coefficients and lengths also stay, which is harmless
// because active is false until the next trigger rewrites them.
void silence(Metal& metal)
{
    metal.active = false;
    metal.counter = 0;
    metal.boostEnv = metal.clickEnv = 0.0f;
    metal.attackState = metal.fastEnv = metal.slowEnv = 0.0f;
    metal.noiseHighPass.s1 = metal.noiseHighPass.s2 = 0.0f;
    metal.noiseLowPass.s1 = metal.noiseLowPass.s2 = 0.0f;
    metal.prevWhite = metal.diffNoise = 0.0f;
    metal.dcIn = metal.dcOut = 0.0f;
    for (int i = 0; i < kMaxMetalPartials; ++i)
    {
        metal.partialSine[i] = metal.partialCosine[i] = 0.0f;
        metal.partialJitter[i] = 0.0f;
    }
}

// Gain of a partial at f cycles per sample: full up to 0.4, smoothly gone by 0.48, so nothing aliases.
float nearNyquistGain(double cyclesPerSample)
{
    if (cyclesPerSample <= 0.4)
        return 1.0f;
    if (cyclesPerSample >= 0.48)
        return 0.0f;
    // Halfway, at 0.44 cycles per sample, the argument is 0.04 / 0.08 = 0.5. Dividing by the width
    // of the band keeps it within 0 to 1.
    return dsp::smoothstep(static_cast<float>((0.48 - cyclesPerSample) / 0.08));
}
} // namespace

void metalInit(Metal& metal, double sampleRate, const MetalSeeds& seeds)
{
    metal.sampleRate = dsp::usableRate(sampleRate);
    // The generators are seeded only here. Later triggers carry on from wherever the last hit left
    // them, which makes successive hits differ while a whole run from init stays repeatable.
    metal.phaseRng = seeds.phase;
    metal.jitterRng = seeds.jitter;
    metal.noiseRng = seeds.noise;
    silence(metal);
}

void metalTrigger(Metal& metal, const MetalPreset& preset, float decay, float tune)
{
    // Unusable arguments also cut off a hit that is still sounding. The check has to come before
    // the clamps below, because a NaN would pass through them.
    if (!std::isfinite(decay) || !std::isfinite(tune) || tune <= 0.0f)
    {
        silence(metal);
        return;
    }

    const double rate = metal.sampleRate;
    const double ratio = std::clamp(tune, 0.0625f, 16.0f);
    float decayAmount = std::min(decay, 1.0f);
    // Decay values up to one sixteenth, negative ones included, count as zero, and the preset's
    // minimum length and times then take over.
    if (decayAmount <= 0.0625f)
        decayAmount = 0.0f;

    metal.partialCount = std::clamp(preset.partialCount, 0, kMaxMetalPartials);
    // Each partial draws its phase even when its gain is zero, so the number of draws per hit
    // depends on the preset alone and not on the tuning.
    for (int i = 0; i < metal.partialCount; ++i)
    {
        const MetalPartial& partial = preset.partials[i];
        const double cyclesPerSample = partial.frequencyHz * ratio / rate;
        const float gain = nearNyquistGain(cyclesPerSample);
        // A random start phase in [0, 0.6 pi): hits differ, yet every partial starts near rising.
        const float phase = static_cast<float>(generatorUnit(metal.phaseRng) * 0.3 * 3.14159265358979);
        // A muted partial gets a zero step, hence a zero coefficient, and its oscillator stands
        // still. Jitter cannot wake it, since the wander multiplies the step.
        const float step = gain > 0.0f ? static_cast<float>(dsp::kTwoPi * cyclesPerSample) : 0.0f;
        metal.partialStartPhase[i] = phase;
        metal.partialStep[i] = step;
        metal.partialAmplitude[i] = gain * partial.amplitude;
        metal.partialStrong[i] = partial.strong ? -1 : 0;
        metal.partialCoefficient[i] = 2.0f * std::sin(step / 2.0f);
        metal.partialSine[i] = std::sin(phase);
        // The cosine state runs half a step ahead of the sine. With that offset, adding 2 sin(w /
        // 2) times the cosine moves the sine by exactly w, and the matching subtraction moves the
        // cosine on in the same way.
        metal.partialCosine[i] = std::cos(phase + step / 2.0f);
        metal.partialJitter[i] = 0.0f;
    }

    metal.boostLevel = std::max(preset.boostLevel, 0.0f);
    metal.boostFactor = dsp::decayFactor(std::max(preset.boostTime, 0.005f), rate);
    metal.boostEnv = 1.0f;
    metal.clickLevel = std::max(preset.clickLevel, 0.0f);
    metal.clickFactor = dsp::decayFactor(std::max(preset.clickTime, 0.0005f), rate);
    metal.clickEnv = 1.0f;

    // Both cutoffs follow the tuning along with the partials: a tune of 2 asks for a 15200 Hz
    // high-pass on the closed hat, subject to limitCutoff.
    dsp::highPassDesign(metal.noiseHighPass, dsp::limitCutoff(preset.hpFreq * ratio, rate), rate, 1.4);
    dsp::lowPassDesign(metal.noiseLowPass, dsp::limitCutoff(preset.lpFreq * ratio, rate), rate, 1.414);
    // Filter, differentiator and DC blocker memories are cleared so that nothing of the previous
    // hit leaks into this one.
    metal.noiseHighPass.s1 = metal.noiseHighPass.s2 = 0.0f;
    metal.noiseLowPass.s1 = metal.noiseLowPass.s2 = 0.0f;
    metal.prevWhite = metal.diffNoise = 0.0f;
    metal.dcIn = metal.dcOut = 0.0f;

    metal.partialMix = preset.partialMix;
    metal.noiseMix = preset.noiseMix;
    metal.satDrive = std::max(preset.satDrive, 0.0f);
    metal.outGain = preset.outGain;

    if (preset.jitterDepth > 0.0f)
    {
        const double coefficient = 1.0 - std::exp(-1.0 / (std::max(preset.jitterTime, 0.005f) * rate));
        // The uniform kick in -1 to 1 has a variance of 1/3, so a walk with a small coefficient c
        // and amplitude a settles at a variance of about a * a / (6 c). Solving for a gives the
        // square root below.
        metal.jitterCoefficient = static_cast<float>(coefficient);
        // Scaled so the smoothed random walk settles at a deviation of jitterDepth.
        metal.jitterAmplitude = static_cast<float>(preset.jitterDepth * std::sqrt(6.0 * coefficient));
    }
    else
    {
        metal.jitterCoefficient = metal.jitterAmplitude = 0.0f;
    }

    const double timeScale = preset.decayScales ? decayAmount : 1.0;
    // With a decay of 0.25 the closed hat's fast time would be 0.0028 s, so its minimum of 0.004 s
    // is used; the slow time becomes 0.0156 s.
    const double fastSeconds = std::max({preset.fastTime * timeScale, double {preset.minTime}, 0.0005});
    const double slowSeconds = std::max({preset.slowTime * timeScale, double {preset.minTime}, 0.0005});
    metal.fastFactor = dsp::decayFactor(fastSeconds, rate);
    metal.slowFactor = dsp::decayFactor(slowSeconds, rate);
    metal.fastShare = dsp::clampUnit(preset.fastShare);
    metal.fastEnv = metal.slowEnv = 1.0f;
    metal.attackCoefficient =
        static_cast<float>(1.0 - std::exp(-1.0 / (std::max(preset.attackTime, 0.0005f) * rate)));
    metal.attackState = 0.0f;

    // The length follows the decay even when decayScales is false. A closed hat at 0.5 lasts 0.104
    // s, or 4992 samples at 48000 Hz; at zero decay the floor of 0.028 s gives 1344.
    const double lengthSeconds =
        std::max(double {decayAmount} * preset.lengthTime, double {preset.minLength});
    // At least one sample is kept, so a triggered voice always satisfies counter < totalLength at
    // its start.
    metal.totalLength = std::max<uint64_t>(1, static_cast<uint64_t>(std::floor(lengthSeconds * rate + 0.5)));
    const auto fade = static_cast<uint64_t>(std::floor(preset.fadeTime * rate + 0.5));
    // A fade longer than the hit is cut to the hit's length. The shortest closed hat at 48000 Hz
    // has 1344 samples against a fade of 2160, so it fades from its first sample.
    metal.fadeLength = std::min(fade, metal.totalLength);
    metal.inverseFadeLength = metal.fadeLength > 0 ? 1.0f / static_cast<float>(metal.fadeLength) : 0.0f;
    metal.counter = 0;
    metal.active = true;
}

namespace
{
// Moves each partial's random walk on by a whole interval and derives new oscillator coefficients
// from it. The sine and cosine states are left alone, so the pitch shifts without a break in the
// waveform.
void refreshJitter(Metal& metal)
{
    // One step stands in for 32 single ones: the pull to zero grows with the interval and the
    // random kick with its square root, which keeps the settled deviation nearly the same. At
    // 48000 Hz with a jitter time of 0.02 s, keep is about 0.967.
    const float keep = 1.0f - static_cast<float>(kJitterInterval) * metal.jitterCoefficient;
    const float kick = metal.jitterAmplitude * std::sqrt(static_cast<float>(kJitterInterval));
    float halfSteps[kMaxMetalPartials], sines[kMaxMetalPartials];
    for (int i = 0; i < metal.partialCount; ++i)
    {
        const float u = generatorUnit(metal.jitterRng) - 1.0f;
        metal.partialJitter[i] = metal.partialJitter[i] * keep + kick * u;
        halfSteps[i] = (1.0f + metal.partialJitter[i]) * metal.partialStep[i] / 2.0f;
    }
    dsp::sineLanes(halfSteps, sines, metal.partialCount);
    for (int i = 0; i < metal.partialCount; ++i)
        metal.partialCoefficient[i] = 2.0f * sines[i];
}

// Must be called exactly once per sample. The level is read before the decay, so the first sample
// of a closed hat gets the full 1.7.
float nextBoost(Metal& metal)
{
    const float boost = 1.0f + metal.boostLevel * metal.boostEnv;
    metal.boostEnv = dsp::decayStep(metal.boostEnv, metal.boostFactor);
    return boost;
}

dsp::Int4 strongMask(const Metal& metal, int first)
{
    dsp::Int4 strong;
    // The copy needs no particular alignment of the source. It reads four entries starting at
    // first, which must leave at least four before the array's end.
    std::memcpy(&strong, &metal.partialStrong[first], sizeof strong);
    return strong;
}

// One sample of the partial bank: the oscillators advance four at a time, their terms are summed in
// partial order.
float advancePartials(Metal& metal, float boost)
{
    const int count = metal.partialCount;
    float terms[kMaxMetalPartials];
    // A count that is no multiple of four still runs whole vectors: with 30 partials the last step
    // covers 28 to 31. The arrays hold 64 entries, so this stays in bounds, and the sum below
    // leaves out the surplus lanes.
    for (int i = 0; i < count; i += 4)
    {
        const dsp::Float4 k = dsp::load4(&metal.partialCoefficient[i]);
        const dsp::Float4 sine = dsp::load4(&metal.partialSine[i]) + k * dsp::load4(&metal.partialCosine[i]);
        // This uses the sine just computed, not the old one. Taking the old value would make the
        // oscillator's amplitude grow with each step.
        const dsp::Float4 cosine = dsp::load4(&metal.partialCosine[i]) - k * sine;
        dsp::store4(&metal.partialSine[i], sine);
        dsp::store4(&metal.partialCosine[i], cosine);
        const dsp::Float4 gain = dsp::select4(strongMask(metal, i), dsp::splat4(boost), dsp::splat4(1.0f));
        dsp::store4(&terms[i], sine * dsp::load4(&metal.partialAmplitude[i]) * gain);
    }
    // Float addition depends on order, so the grouped versions add the partials in this same
    // sequence to get the same sums.
    float sum = 0.0f;
    for (int i = 0; i < count; ++i)
        sum += terms[i];
    return sum;
}

// Consecutive samples of the partial bank, one per lane of V (four, or eight inside functions built for
// AVX), sample t's sum into sums[t]. Transposing each group of four samples' terms lets the sums run side
// by side, each still taken in partial order.
template <typename V>
[[gnu::always_inline]] inline void advancePartialsLanes(Metal& metal, const float* boosts, float* sums)
{
    constexpr int samples = sizeof(V) / sizeof(float);
    const int count = metal.partialCount;
    // Each lane belongs to one sample and not to one partial.
    V total {};
    for (int i = 0; i < count; i += 4)
    {
        const dsp::Float4 k = dsp::load4(&metal.partialCoefficient[i]);
        const dsp::Float4 amplitude = dsp::load4(&metal.partialAmplitude[i]);
        const dsp::Int4 strong = strongMask(metal, i);
        dsp::Float4 sine = dsp::load4(&metal.partialSine[i]);
        dsp::Float4 cosine = dsp::load4(&metal.partialCosine[i]);
        dsp::Float4 terms[samples / 4][4];
        // Time is the inner loop: four partials run through all samples of the group while their
        // states stay in registers, and are stored back once.
        for (int t = 0; t < samples; ++t)
        {
            sine = sine + k * cosine;
            cosine = cosine - k * sine;
            terms[t / 4][t % 4] =
                sine * amplitude * dsp::select4(strong, dsp::splat4(boosts[t]), dsp::splat4(1.0f));
        }
        dsp::store4(&metal.partialSine[i], sine);
        dsp::store4(&metal.partialCosine[i], cosine);
        // Before this a vector holds four partials at one sample; afterwards it holds one partial
        // at four successive samples, ready to be added to total.
        for (dsp::Float4(&group)[4] : terms)
            dsp::transpose4(group);
        // The second condition keeps lanes beyond the partial count out of the sum.
        for (int p = 0; p < 4 && i + p < count; ++p)
        {
            if constexpr (samples == 4)
                total += terms[0][p];
            else
                total += __builtin_shufflevector(terms[0][p], terms[1][p], 0, 1, 2, 3, 4, 5, 6, 7);
        }
    }
    std::memcpy(sums, &total, sizeof total);
}

// The mix of partials and band-limited noise for one sample, before its saturation; also advances the
// noise and the envelope, whose value for the sample it returns in envelope.
float mixSample(Metal& metal, float partialSum, uint64_t counter, float& band, float& envelope)
{
    // Leaky-differentiated white noise, band-limited to the preset's band.
    const float white = generatorUnit(metal.noiseRng) - 1.0f;
    // The difference removes the noise's low end, and the 0.995 leak lets any offset in the
    // running sum die away.
    metal.diffNoise = 0.995f * metal.diffNoise + (white - metal.prevWhite);
    metal.prevWhite = white;
    band = dsp::biquadProcess(metal.noiseLowPass, dsp::biquadProcess(metal.noiseHighPass, metal.diffNoise));
    metal.noiseLowPass.s1 = dsp::flushTiny(metal.noiseLowPass.s1);
    metal.noiseLowPass.s2 = dsp::flushTiny(metal.noiseLowPass.s2);

    dsp::onePoleStep(metal.attackState, 1.0f, metal.attackCoefficient);
    metal.fastEnv = dsp::decayStep(metal.fastEnv, metal.fastFactor);
    metal.slowEnv = dsp::decayStep(metal.slowEnv, metal.slowFactor);
    // Both decays have already taken a step, so even the first sample sits slightly below their
    // starting value of 1, and the attack state has taken its first step up from 0.
    envelope =
        (metal.fastEnv * metal.fastShare + metal.slowEnv * (1.0f - metal.fastShare)) * metal.attackState;

    // The counter must be below totalLength, or this unsigned difference wraps. It comes as an
    // argument because finishSamples mixes a whole group before metal.counter moves.
    const uint64_t remaining = metal.totalLength - counter;
    if (metal.fadeLength > 0 && remaining < metal.fadeLength)
        envelope *= static_cast<float>(remaining) * metal.inverseFadeLength;

    return partialSum * metal.partialMix + band * metal.noiseMix;
}

// The rest of a sample from its saturated mix; false when the sample ended the hit in silence.
bool finishSample(Metal& metal, float mix, float band, float envelope, float& y)
{
    // The click is taken from the noise band and bypasses both the saturation and the main
    // envelope, so it is at full strength while the attack is still rising.
    const float v = (mix * envelope + band * metal.clickLevel * metal.clickEnv) * metal.outGain;
    metal.clickEnv = dsp::decayStep(metal.clickEnv, metal.clickFactor);

    // A one-pole DC blocker: a constant input adds nothing, and the remembered output shrinks by
    // 0.995 per sample. It needs the previous v, so dcIn is updated only afterwards.
    metal.dcOut = dsp::flushTiny(0.995f * metal.dcOut + (v - metal.dcIn));
    metal.dcIn = v;
    y = metal.dcOut;
    // Without this stop a NaN would stay in the DC blocker's memory and spoil each later sample of
    // the hit.
    if (!std::isfinite(y))
    {
        silence(metal);
        y = 0.0f;
        return false;
    }

    ++metal.counter;
    // The last regular sample clears active but still returns true; false is kept for a voice that
    // was silenced.
    if (metal.counter >= metal.totalLength)
        metal.active = false;
    return true;
}
} // namespace

float metalRender(Metal& metal)
{
    if (!metal.active || metal.counter >= metal.totalLength)
    {
        metal.active = false;
        return 0.0f;
    }
    // Counter 0 counts as well, so the first sample already has jittered coefficients. With zero
    // amplitude the jitter generator is not advanced.
    if (metal.counter % kJitterInterval == 0 && metal.jitterAmplitude > 0.0f)
        refreshJitter(metal);
    const float boost = nextBoost(metal);
    float band, envelope;
    float mix = mixSample(metal, advancePartials(metal, boost), metal.counter, band, envelope);
    if (metal.satDrive > 0.0f)
        mix = std::tanh(metal.satDrive * mix);
    float y = 0.0f;
    // The result can be ignored, as a failed sample leaves y at 0 and active false.
    finishSample(metal, mix, band, envelope, y);
    return y;
}

namespace
{
#if defined(__x86_64__) || defined(__i386__)
// Rows become columns: on return rows[c][r] holds what rows[r][c] held.
__attribute__((target("avx"))) inline void transpose8(__m256 rows[8])
{
    // Unpacks and shuffles work inside each 128-bit half. After both stages u0 holds column 0 of
    // rows 0 to 3 in its low half and column 4 in its high half, and u4 the same for rows 4 to 7.
    // The final permutes join low halves (0x20) into columns 0 to 3 and high halves (0x31) into
    // columns 4 to 7.
    const __m256 t0 = _mm256_unpacklo_ps(rows[0], rows[1]);
    const __m256 t1 = _mm256_unpackhi_ps(rows[0], rows[1]);
    const __m256 t2 = _mm256_unpacklo_ps(rows[2], rows[3]);
    const __m256 t3 = _mm256_unpackhi_ps(rows[2], rows[3]);
    const __m256 t4 = _mm256_unpacklo_ps(rows[4], rows[5]);
    const __m256 t5 = _mm256_unpackhi_ps(rows[4], rows[5]);
    const __m256 t6 = _mm256_unpacklo_ps(rows[6], rows[7]);
    const __m256 t7 = _mm256_unpackhi_ps(rows[6], rows[7]);
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44);
    const __m256 u1 = _mm256_shuffle_ps(t0, t2, 0xee);
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44);
    const __m256 u3 = _mm256_shuffle_ps(t1, t3, 0xee);
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44);
    const __m256 u5 = _mm256_shuffle_ps(t4, t6, 0xee);
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44);
    const __m256 u7 = _mm256_shuffle_ps(t5, t7, 0xee);
    rows[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
    rows[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
    rows[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
    rows[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
    rows[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
    rows[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
    rows[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
    rows[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

// Eight samples of the bank with eight partials to a vector: the same lane arithmetic as four partials
// at a time (no FMA), and each sample's terms, transposed, summed in partial order.
__attribute__((target("avx"))) void advancePartialsEightSamples(Metal& metal, const float* boosts,
                                                                float* sums)
{
    const int count = metal.partialCount;
    const __m256 one = _mm256_set1_ps(1.0f);
    __m256 total = _mm256_setzero_ps();
    // Whole vectors of eight are loaded and stored even for a partial last group. That stays in
    // bounds because the 64 entries of each array are a multiple of eight.
    for (int i = 0; i < count; i += 8)
    {
        const __m256 k = _mm256_loadu_ps(&metal.partialCoefficient[i]);
        const __m256 amplitude = _mm256_loadu_ps(&metal.partialAmplitude[i]);
        const __m256 strong = _mm256_castsi256_ps(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&metal.partialStrong[i])));
        __m256 sine = _mm256_loadu_ps(&metal.partialSine[i]);
        __m256 cosine = _mm256_loadu_ps(&metal.partialCosine[i]);
        __m256 terms[8];
        for (int t = 0; t < 8; ++t)
        {
            sine = _mm256_add_ps(sine, _mm256_mul_ps(k, cosine));
            cosine = _mm256_sub_ps(cosine, _mm256_mul_ps(k, sine));
            // The blend looks only at each lane's sign bit, which is set in the -1 of a strong
            // partial.
            const __m256 gain = _mm256_blendv_ps(one, _mm256_set1_ps(boosts[t]), strong);
            terms[t] = _mm256_mul_ps(_mm256_mul_ps(sine, amplitude), gain);
        }
        _mm256_storeu_ps(&metal.partialSine[i], sine);
        _mm256_storeu_ps(&metal.partialCosine[i], cosine);
        transpose8(terms);
        // After the transpose, terms[p] is partial i + p over the eight samples, one per lane.
        for (int p = 0; p < 8 && i + p < count; ++p)
            total = _mm256_add_ps(total, terms[p]);
    }
    _mm256_storeu_ps(sums, total);
}
#endif

using EightSampleBank = void (*)(Metal&, const float*, float*);

EightSampleBank chooseEightSampleBank()
{
#if defined(__x86_64__) || defined(__i386__)
    // The eight-wide function is compiled for AVX on its own, so it may be called only after this
    // check. A null result sends metalRenderBlock down the four-sample path.
    if (dsp::processorHasAvx())
        return advancePartialsEightSamples;
#endif
    return nullptr;
}

// Where the processor has AVX, eight samples of the bank at a time; otherwise four.
const EightSampleBank eightSampleBank = chooseEightSampleBank();

// Finishes `count` (at most eight) samples whose partial sums are known; false when one of them silenced
// the voice.
bool finishSamples(Metal& metal, const float* sums, int count, float* out, int& done)
{
    float mixes[8], bands[8], envelopes[8];
    // The noise generator after each sample's draw, in case a later sample of these is never due.
    uint32_t noiseAfter[8];
    // Mixing, saturation and finishing are separate passes so that the tanh can run over the whole
    // group at once. mixSample and finishSample share no state that the other changes, apart from
    // the counter, which is therefore worked out per sample here.
    for (int t = 0; t < count; ++t)
    {
        const uint64_t counter = metal.counter + static_cast<uint64_t>(t);
        mixes[t] = mixSample(metal, sums[t], counter, bands[t], envelopes[t]);
        noiseAfter[t] = metal.noiseRng;
    }
    if (metal.satDrive > 0.0f)
    {
        for (int t = 0; t < count; ++t)
            mixes[t] = metal.satDrive * mixes[t];
        dsp::tanhInPlace(mixes, count);
    }
    for (int t = 0; t < count; ++t)
    {
        // A non-finite sample silences the voice; its later samples were never due.
        if (!finishSample(metal, mixes[t], bands[t], envelopes[t], out[done++]))
        {
            // Only the noise generator needs winding back: the bank, boost and envelopes also ran
            // ahead, but silence has already cleared them.
            metal.noiseRng = noiseAfter[t];
            return false;
        }
    }
    return true;
}
} // namespace

int metalRenderBlock(Metal& metal, float* out, int frames)
{
    int done = 0;
    while (done < frames && metal.active && metal.counter < metal.totalLength)
    {
        // Eight or four samples at once where no jitter refresh falls after the first of them.
        const uint64_t untilJitter = kJitterInterval - metal.counter % kJitterInterval;
        // The hit's end limits the group as well, so no sample in it is mixed with a counter at or
        // past totalLength. From counter 0 with 15 frames asked and enough hit left, the AVX path
        // takes 8, then 4, then three singles.
        const uint64_t room = std::min<uint64_t>(
            {static_cast<uint64_t>(frames - done), metal.totalLength - metal.counter, untilJitter});
        if (room < 4)
        {
            // At counter 30 two single samples lead up to the refresh at 32, after which full
            // groups fit again. metalRender does its own refresh, so none is done before this
            // call.
            out[done++] = metalRender(metal);
            continue;
        }
        // untilJitter equals the full interval exactly when the counter is a multiple of 32. The
        // refresh must precede the bank, which reads the coefficients once for the whole group.
        if (untilJitter == kJitterInterval && metal.jitterAmplitude > 0.0f)
            refreshJitter(metal);
        if (room >= 8 && eightSampleBank != nullptr)
        {
            float boosts[8], sums[8];
            for (float& boost : boosts)
                boost = nextBoost(metal);
            eightSampleBank(metal, boosts, sums);
            if (!finishSamples(metal, sums, 8, out, done))
                return done;
            continue;
        }
        // Reached with four to seven samples of room, or with more when there is no AVX.
        float boosts[4], sums[4];
        for (float& boost : boosts)
            boost = nextBoost(metal);
        advancePartialsLanes<dsp::Float4>(metal, boosts, sums);
        if (!finishSamples(metal, sums, 4, out, done))
            return done;
    }
    if (metal.counter >= metal.totalLength)
        metal.active = false;
    // A result below frames means the hit is over; the rest of out has not been written.
    return done;
}
