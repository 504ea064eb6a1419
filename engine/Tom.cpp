/*
 * Synthesises a tom hit sample by sample from decaying sines and filtered noise, with one code
 * path for both presets. tomInit sets the rate and noise seeds once; tomTrigger then turns a
 * preset, decay and tune into phase steps, per-sample decay factors, attack ramps and filter
 * coefficients; tomRender advances that state by one sample per call until it clears the active
 * flag. The costly exponentials and filter designs are thus done at the hit, leaving mainly
 * multiplications, the sines and the noise filters for each sample.
 */
#include "engine/Tom.h"

#include "engine/ExactSine.h"

#include <algorithm>
#include <cmath>

// The body glides from 124.435 + 39.921, about 164.4 Hz, down towards 124.4 Hz. The partner and
// all four modes have amplitude 0, so only the body with its two harmonics and the second tone
// need sines; band4 is in use.
const TomPreset kLowTomPreset {
    .baseFreq = 124.435f,
    .dropFreq = 39.921f,
    .dropTime = 0.050622f,
    .bodyDecay = 0.3276f,
    .bodyPhase = 2.2826f,
    .bodyAttack = 0.00012f,
    .osc1Ratio = 1.0f,
    .osc1Amp = 0.0f,
    .osc1Decay = 0.1f,
    .osc1Phase = 0.0f,
    .h2Amp = 0.0095f,
    .h3Amp = 0.0032f,
    .osc2Freq = 367.0f,
    .osc2Amp = 1.05f,
    .osc2Decay = 0.005f,
    .osc2Phase = 0.2f,
    .osc2Attack = 0.00015f,
    .modes =
        {
            {.ratio = 1.0f, .amp = 0.0f, .decay = 0.1f, .phase = 0.0f},
            {.ratio = 1.0f, .amp = 0.0f, .decay = 0.1f, .phase = 0.0f},
            {.ratio = 1.0f, .amp = 0.0f, .decay = 0.1f, .phase = 0.0f},
            {.ratio = 1.0f, .amp = 0.0f, .decay = 0.1f, .phase = 0.0f},
        },
    .noiseDecayA = 0.012f,
    .noiseDecayB = 0.08f,
    .noiseDecayC = 0.3f,
    .noiseAttack = 0.0015f,
    .band1GainA = 0.5f,
    .band1GainB = 0.03f,
    .band2Low = 300.0f,
    .band2High = 3000.0f,
    .band2GainA = 0.03f,
    .band2GainB = 0.009f,
    .band1Low = 700.0f,
    .band1High = 12000.0f,
    .band4Gain = 1.1f,
    .band4Low = 700.0f,
    .band4High = 1100.0f,
    .band3Gain = 0.01f,
    .band3Low = 300.0f,
    .band3High = 1500.0f,
    .outputGain = 0.8f,
};

// With no pitch drop the body stays at 208 Hz. A partner at 0.652 * 208, about 135.6 Hz, and four
// quiet modes between about 305 and 387 Hz sound along with it, while band4 is switched off by its
// zero gain.
const TomPreset kHighTomPreset {
    .baseFreq = 208.0f,
    .dropFreq = 0.0f,
    .dropTime = 0.05f,
    .bodyDecay = 0.218f,
    .bodyPhase = 2.674f,
    .bodyAttack = 0.00012f,
    .osc1Ratio = 0.652f,
    .osc1Amp = 0.09f,
    .osc1Decay = 0.315f,
    .osc1Phase = 1.059f,
    .h2Amp = 0.0095f,
    .h3Amp = 0.0032f,
    .osc2Freq = 285.0f,
    .osc2Amp = 0.71f,
    .osc2Decay = 0.0125f,
    .osc2Phase = 0.42f,
    .osc2Attack = 0.00003f,
    .modes =
        {
            {.ratio = 1.46731f, .amp = 0.002617f, .decay = 0.8f, .phase = -2.987f},
            {.ratio = 1.66202f, .amp = 0.001954f, .decay = 0.8f, .phase = 0.618f},
            {.ratio = 1.76442f, .amp = 0.003381f, .decay = 0.4f, .phase = 1.002f},
            {.ratio = 1.85913f, .amp = 0.003546f, .decay = 0.36f, .phase = 0.597f},
        },
    .noiseDecayA = 0.012f,
    .noiseDecayB = 0.08f,
    .noiseDecayC = 0.3f,
    .noiseAttack = 0.0015f,
    .band1GainA = 0.5f,
    .band1GainB = 0.03f,
    .band2Low = 300.0f,
    .band2High = 3000.0f,
    .band2GainA = 0.03f,
    .band2GainB = 0.009f,
    .band1Low = 700.0f,
    .band1High = 12000.0f,
    .band4Gain = 0.0f,
    .band4Low = 700.0f,
    .band4High = 1100.0f,
    .band3Gain = 0.01f,
    .band3Low = 300.0f,
    .band3High = 1500.0f,
    .outputGain = 0.8f,
};

namespace
{
// About -106 dB relative to full scale; a voice whose tonal parts have all fallen to this level is
// stopped.
constexpr float kStopLevel = 5e-6f;
constexpr double kButterworthAlphaDivisor = 1.4142135;
// Layer A opens faster than the other noise layers.
constexpr double kFastNoiseAttackSeconds = 0.0004;

// Indices into tom.filters, which only holds the designed coefficients: rendering runs the two
// banks that packBands fills from it.
enum FilterSlot
{
    kBand1HighPass,
    kBand1LowPass,
    kBand2HighPass,
    kBand2LowPass,
    kBand4HighPass,
    kBand4LowPass,
    kBand3HighPass,
    kBand3LowPass
};

// Multiplier per sample that shrinks an envelope by exp(-kSixtyDb) over the given seconds. The
// floor of 0.1 ms keeps a zero time from dividing by zero.
float sixtyDbFactor(double seconds, double rate)
{
    return static_cast<float>(std::exp(-dsp::kSixtyDb / (std::max(seconds, 0.0001) * rate)));
}

// A ramp starts at 0 and closes a fixed share of its distance to 1 on each sample. For 0.0015 s at
// 44.1 kHz that is 66.15 samples, so the share is 1 - exp(-1 / 66.15), about 0.015.
AttackRamp attackRamp(double seconds, double rate)
{
    return {0.0f, static_cast<float>(1.0 - std::exp(-1.0 / (std::max(seconds, 0.00001) * rate)))};
}

float advanceRamp(AttackRamp& ramp)
{
    return dsp::onePoleStep(ramp.value, 1.0f, ramp.coefficient);
}

float phaseStep(float hz, float rate)
{
    return static_cast<float>(dsp::kTwoPi) * hz / rate;
}

// Keeps the phase within one turn, so float precision does not fade as a note rings. The second
// loop also brings in negative start phases, such as the -2.987 of the high tom's first mode.
float advancePhase(float phase, float step)
{
    const auto twoPi = static_cast<float>(dsp::kTwoPi);
    phase += step;
    while (phase >= twoPi)
        phase -= twoPi;
    while (phase < 0.0f)
        phase += twoPi;
    return phase;
}

// Noise in -1 .. 1 from the top 24 bits of the generator.
float tomNoise(uint32_t& state)
{
    return static_cast<float>(dsp::xorshiftStep(state) >> 8) * 1.1920930e-7f - 1.0f;
}

// Lanes run band1, band2, band3, band4, unlike the enum, where band4 precedes band3. tomRender
// feeds its noises and reads its layers in this lane order, so all of them must change together.
void packBands(Tom& tom)
{
    const dsp::Biquad* highPasses[4] = {&tom.filters[kBand1HighPass], &tom.filters[kBand2HighPass],
                                        &tom.filters[kBand3HighPass], &tom.filters[kBand4HighPass]};
    const dsp::Biquad* lowPasses[4] = {&tom.filters[kBand1LowPass], &tom.filters[kBand2LowPass],
                                       &tom.filters[kBand3LowPass], &tom.filters[kBand4LowPass]};
    dsp::biquadBankDesign(tom.bandHighPasses, highPasses);
    dsp::biquadBankDesign(tom.bandLowPasses, lowPasses);
}
} // namespace

// The noise generators are seeded only here and run on from hit to hit, so repeated hits differ in
// their noise. A xorshift generator seeded with 0 stays at 0, so the seeds must be nonzero.
void tomInit(Tom& tom, double sampleRate, const TomSeeds& seeds)
{
    tom.sampleRate = static_cast<float>(dsp::usableRate(sampleRate));
    tom.active = false;
    tom.noiseRngA = seeds.pairA;
    tom.noiseRngB = seeds.pairB;
    tom.noiseRngC = seeds.single;
    for (dsp::Biquad& filter : tom.filters)
        filter.s1 = filter.s2 = 0.0f;
}

void tomTrigger(Tom& tom, const TomPreset& preset, float decay, float tune)
{
    // Tested before the clamps, since std::clamp would pass a NaN through. A rejected hit also
    // cuts off the one still sounding.
    if (!std::isfinite(decay) || !std::isnormal(tune) || tune <= 0.0f)
    {
        tom.active = false;
        return;
    }

    tom.preset = preset;
    const double rate = tom.sampleRate;
    // A decay of 0 still leaves a twentieth of each preset time: the low tom's body time of 0.3276
    // s becomes about 0.0164 s. Attack times and the pitch drop time are not scaled.
    const double decayScale = std::clamp(decay, 0.05f, 1.0f);
    const float ratio = std::clamp(tune, 0.25f, 4.0f);

    tom.bodyHz = preset.baseFreq * ratio;
    tom.dropHz = preset.dropFreq * ratio;
    tom.partnerHz = preset.osc1Ratio * preset.baseFreq * ratio;
    tom.secondToneHz = preset.osc2Freq * ratio;
    tom.partnerStep = phaseStep(tom.partnerHz, tom.sampleRate);
    tom.secondToneStep = phaseStep(tom.secondToneHz, tom.sampleRate);
    tom.bodyPhase = preset.bodyPhase;
    tom.partnerPhase = preset.osc1Phase;
    tom.secondTonePhase = preset.osc2Phase;
    for (int m = 0; m < 4; ++m)
    {
        const TomMode& mode = preset.modes[m];
        tom.modeHz[m] = mode.ratio * preset.baseFreq * ratio;
        tom.modeStep[m] = phaseStep(tom.modeHz[m], tom.sampleRate);
        tom.modePhase[m] = mode.phase;
        tom.modeDecayFactor[m] = sixtyDbFactor(mode.decay * decayScale, rate);
        tom.modeEnv[m] = 1.0f;
    }

    tom.bodyDecayFactor = sixtyDbFactor(preset.bodyDecay * decayScale, rate);
    tom.partnerDecayFactor = sixtyDbFactor(preset.osc1Decay * decayScale, rate);
    tom.secondToneDecayFactor = sixtyDbFactor(preset.osc2Decay * decayScale, rate);
    tom.noiseDecayFactorA = sixtyDbFactor(preset.noiseDecayA * decayScale, rate);
    tom.noiseDecayFactorB = sixtyDbFactor(preset.noiseDecayB * decayScale, rate);
    tom.noiseDecayFactorC = sixtyDbFactor(preset.noiseDecayC * decayScale, rate);
    // The drop time is a plain time constant: the extra pitch falls to 1/e in dropTime seconds.
    tom.dropFactor =
        static_cast<float>(std::exp(-1.0 / (std::max(double {preset.dropTime}, 0.00001) * rate)));
    tom.bodyEnv = tom.partnerEnv = tom.secondToneEnv = 1.0f;
    tom.noiseEnvA = tom.noiseEnvB = tom.noiseEnvC = 1.0f;

    tom.bodyRamp = attackRamp(preset.bodyAttack, rate);
    tom.secondToneRamp = attackRamp(preset.osc2Attack, rate);
    tom.fastNoiseRamp = attackRamp(kFastNoiseAttackSeconds, rate);
    tom.noiseRamp = attackRamp(preset.noiseAttack, rate);

    // Tune moves the noise bands along with the pitches. At ratio 2 band1's upper edge of 12000 Hz
    // becomes 24000 Hz, above half of a 44.1 kHz rate, so cut-offs go through limitCutoff before
    // the design.
    auto design = [&](int slot, bool highPass, float cutoffHz)
    {
        const double hz = dsp::limitCutoff(cutoffHz * ratio, rate);
        if (highPass)
            dsp::highPassDesign(tom.filters[slot], hz, rate, kButterworthAlphaDivisor);
        else
            dsp::lowPassDesign(tom.filters[slot], hz, rate, kButterworthAlphaDivisor);
    };
    design(kBand1HighPass, true, preset.band1Low);
    design(kBand1LowPass, false, preset.band1High);
    design(kBand2HighPass, true, preset.band2Low);
    design(kBand2LowPass, false, preset.band2High);
    // Without band4 its two slots keep their previous coefficients; their lane still runs, but its
    // output is not mixed in.
    if (preset.band4Gain != 0.0f)
    {
        design(kBand4HighPass, true, preset.band4Low);
        design(kBand4LowPass, false, preset.band4High);
    }
    design(kBand3HighPass, true, preset.band3Low);
    design(kBand3LowPass, false, preset.band3High);
    for (dsp::Biquad& filter : tom.filters)
        filter.s1 = filter.s2 = 0.0f;
    // Must follow every design call, because the banks take copies of the coefficients. It also
    // clears the banks' states, so no noise from the previous hit leaks into this one.
    packBands(tom);

    const bool hasPartials = preset.osc1Amp != 0.0f || preset.modes[0].amp != 0.0f
                             || preset.modes[1].amp != 0.0f || preset.modes[2].amp != 0.0f
                             || preset.modes[3].amp != 0.0f;
    // Slots 0 to 3 hold the body, its two harmonics and the second tone; the partner and modes
    // come after them. A preset without those can therefore stop at 4.
    tom.sineCount = hasPartials ? kTomSineSlots : 4;
    tom.active = true;
}

float tomRender(Tom& tom)
{
    if (!tom.active)
        return 0.0f;

    const TomPreset& preset = tom.preset;
    const float rate = tom.sampleRate;
    // The phase moves before its sine is taken, so the first sample lies one step past the
    // preset's start phase.
    tom.bodyPhase = advancePhase(tom.bodyPhase, phaseStep(tom.bodyHz + tom.dropHz, rate));
    if (preset.osc1Amp != 0.0f)
        tom.partnerPhase = advancePhase(tom.partnerPhase, tom.partnerStep);
    tom.secondTonePhase = advancePhase(tom.secondTonePhase, tom.secondToneStep);
    for (int m = 0; m < 4; ++m)
        if (preset.modes[m].amp != 0.0f)
            tom.modePhase[m] = advancePhase(tom.modePhase[m], tom.modeStep[m]);

    const float bodyRamp = advanceRamp(tom.bodyRamp);
    const float secondToneRamp = advanceRamp(tom.secondToneRamp);
    const float fastNoiseRamp = advanceRamp(tom.fastNoiseRamp);
    const float noiseRamp = advanceRamp(tom.noiseRamp);

    // Every sine of the sample at once. Slots of a partner or mode the preset leaves out hold a phase
    // that is never read.
    const float phase = tom.bodyPhase;
    // When the body phase wraps by one turn, the doubled and tripled phases jump by two and three
    // whole turns, so the harmonics continue without a click.
    const float phases[kTomSineSlots] = {phase,
                                         2.0f * phase,
                                         3.0f * phase,
                                         tom.secondTonePhase,
                                         tom.partnerPhase,
                                         tom.modePhase[0],
                                         tom.modePhase[1],
                                         tom.modePhase[2],
                                         tom.modePhase[3]};
    float sines[kTomSineSlots];
    dsp::sineLanes(phases, sines, tom.sineCount);

    const float body = (sines[0] + preset.h2Amp * sines[1] + preset.h3Amp * sines[2]) * tom.bodyEnv;
    // With a sineCount of 4 the later entries of sines are never written. The amplitude tests here
    // and in the mode loop match hasPartials, so those entries are not read.
    const float partner = preset.osc1Amp != 0.0f ? sines[4] * preset.osc1Amp * tom.partnerEnv : 0.0f;
    float modes = 0.0f;
    for (int m = 0; m < 4; ++m)
        if (preset.modes[m].amp != 0.0f)
            modes += sines[5 + m] * preset.modes[m].amp * tom.modeEnv[m];
    const float secondTone = secondToneRamp * sines[3] * preset.osc2Amp * tom.secondToneEnv;

    const float noiseA = tomNoise(tom.noiseRngA);
    const float noiseB = tomNoise(tom.noiseRngB);
    const float noiseC = tomNoise(tom.noiseRngC);
    // Band4 filters layer B's noise sample; without band4 its lane is computed and left unused.
    const dsp::Float4 noises {noiseA, noiseB, noiseC, noiseB};
    const dsp::Float4 layers =
        dsp::biquadBankProcess(tom.bandLowPasses, dsp::biquadBankProcess(tom.bandHighPasses, noises));
    const float layerA = layers[0];
    const float layerB = layers[1];
    const float layerC = layers[2];

    // Gain A opens and fades fast for the hit itself, while gain B rises more slowly and carries
    // the tail. Band1 and band2 mix both, so each has a burst and a quieter remainder.
    const float gainA = fastNoiseRamp * tom.noiseEnvA;
    const float gainB = noiseRamp * tom.noiseEnvB;
    float noise = layerA * (preset.band1GainA * gainA + preset.band1GainB * gainB)
                  + layerB * (preset.band2GainA * gainA + preset.band2GainB * gainB)
                  + layerC * preset.band3Gain * noiseRamp * tom.noiseEnvC;
    if (preset.band4Gain != 0.0f)
        noise += preset.band4Gain * layers[3] * gainA;

    // Envelopes shrink only after use, so the first sample of a hit sees them at exactly 1.
    tom.dropHz = dsp::decayStep(tom.dropHz, tom.dropFactor);
    tom.bodyEnv = dsp::decayStep(tom.bodyEnv, tom.bodyDecayFactor);
    tom.partnerEnv = dsp::decayStep(tom.partnerEnv, tom.partnerDecayFactor);
    tom.secondToneEnv = dsp::decayStep(tom.secondToneEnv, tom.secondToneDecayFactor);
    tom.noiseEnvA = dsp::decayStep(tom.noiseEnvA, tom.noiseDecayFactorA);
    tom.noiseEnvB = dsp::decayStep(tom.noiseEnvB, tom.noiseDecayFactorB);
    tom.noiseEnvC = dsp::decayStep(tom.noiseEnvC, tom.noiseDecayFactorC);
    for (int m = 0; m < 4; ++m)
        tom.modeEnv[m] = dsp::decayStep(tom.modeEnv[m], tom.modeDecayFactor[m]);

    const float out = ((body + partner + modes) * bodyRamp + secondTone + noise) * preset.outputGain;

    // Only the tonal parts keep the voice alive; the second tone and the noise die well before them.
    bool ringing = tom.bodyEnv > kStopLevel || preset.osc1Amp * tom.partnerEnv > kStopLevel;
    // Envelopes are weighed by amplitude, so a quiet mode counts only while it adds something. In
    // the high tom the first mode still outlasts the body, as its 0.8 s decay outweighs its
    // amplitude of 0.002617. Amplitudes must be positive to count here.
    for (int m = 0; m < 4; ++m)
        ringing = ringing || preset.modes[m].amp * tom.modeEnv[m] > kStopLevel;
    if (!ringing)
        tom.active = false;

    // Returning 0 and stopping keeps a NaN or infinity out of whatever the sample is mixed into.
    // The next tomTrigger rebuilds phases, envelopes and filter states, so the voice can sound
    // again.
    if (!std::isfinite(out))
    {
        tom.active = false;
        return 0.0f;
    }
    return out;
}
