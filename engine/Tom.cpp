#include "engine/Tom.h"

#include <algorithm>
#include <cmath>

// Fields in declaration order: body (6), partner (4), harmonics (2), second tone (5), four modes,
// noise decays and attack (4), then the four noise layers' gains and bands, and the output gain.
// clang-format off
const TomPreset kLowTomPreset {
    124.435f, 39.921f, 0.050622f, 0.3276f, 2.2826f, 0.00012f,
    1.0f, 0.0f, 0.1f, 0.0f,
    0.0095f, 0.0032f,
    367.0f, 1.05f, 0.005f, 0.2f, 0.00015f,
    {{1.0f, 0.0f, 0.1f, 0.0f}, {1.0f, 0.0f, 0.1f, 0.0f}, {1.0f, 0.0f, 0.1f, 0.0f}, {1.0f, 0.0f, 0.1f, 0.0f}},
    0.012f, 0.08f, 0.3f, 0.0015f,
    0.5f, 0.03f,
    300.0f, 3000.0f, 0.03f, 0.009f,
    700.0f, 12000.0f,
    1.1f, 700.0f, 1100.0f,
    0.01f, 300.0f, 1500.0f,
    0.8f};
// clang-format on

const TomPreset kHighTomPreset {208.0f,
                                0.0f,
                                0.05f,
                                0.218f,
                                2.674f,
                                0.00012f,
                                0.652f,
                                0.09f,
                                0.315f,
                                1.059f,
                                0.0095f,
                                0.0032f,
                                285.0f,
                                0.71f,
                                0.0125f,
                                0.42f,
                                0.00003f,
                                {{1.46731f, 0.002617f, 0.8f, -2.987f},
                                 {1.66202f, 0.001954f, 0.8f, 0.618f},
                                 {1.76442f, 0.003381f, 0.4f, 1.002f},
                                 {1.85913f, 0.003546f, 0.36f, 0.597f}},
                                0.012f,
                                0.08f,
                                0.3f,
                                0.0015f,
                                0.5f,
                                0.03f,
                                300.0f,
                                3000.0f,
                                0.03f,
                                0.009f,
                                700.0f,
                                12000.0f,
                                0.0f,
                                700.0f,
                                1100.0f,
                                0.01f,
                                300.0f,
                                1500.0f,
                                0.8f};

namespace
{
// Ln(1000): a factor exp(-kSixtyDb / (T x rate)) takes an envelope 60 dB down in T seconds.
constexpr double kSixtyDb = 6.9077553;
constexpr float kStopLevel = 5e-6f;
constexpr double kButterworthAlphaDivisor = 1.4142135;
// Layer A opens faster than the other noise layers.
constexpr double kFastNoiseAttackSeconds = 0.0004;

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

float sixtyDbFactor(double seconds, double rate)
{
    return static_cast<float>(std::exp(-kSixtyDb / (std::max(seconds, 0.0001) * rate)));
}

AttackRamp attackRamp(double seconds, double rate)
{
    return {0.0f, static_cast<float>(1.0 - std::exp(-1.0 / (std::max(seconds, 0.00001) * rate)))};
}

float advanceRamp(AttackRamp& ramp)
{
    ramp.value += (1.0f - ramp.value) * ramp.coefficient;
    return ramp.value;
}

float advancePhase(float phase, float hz, float rate)
{
    const auto twoPi = static_cast<float>(dsp::kTwoPi);
    phase += twoPi * hz / rate;
    while (phase >= twoPi)
        phase -= twoPi;
    while (phase < 0.0f)
        phase += twoPi;
    return phase;
}

float decayTo(float envelope, float factor)
{
    return dsp::flushTiny(envelope * factor);
}

// Noise in -1 .. 1 from the top 24 bits of the generator.
float tomNoise(uint32_t& state)
{
    return static_cast<float>(dsp::xorshiftStep(state) >> 8) * 1.1920930e-7f - 1.0f;
}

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
    if (!std::isfinite(decay) || !std::isnormal(tune) || tune <= 0.0f)
    {
        tom.active = false;
        return;
    }

    tom.preset = preset;
    const double rate = tom.sampleRate;
    const double decayScale = std::clamp(decay, 0.05f, 1.0f);
    const float ratio = std::clamp(tune, 0.25f, 4.0f);

    tom.bodyHz = preset.baseFreq * ratio;
    tom.dropHz = preset.dropFreq * ratio;
    tom.partnerHz = preset.osc1Ratio * preset.baseFreq * ratio;
    tom.secondToneHz = preset.osc2Freq * ratio;
    tom.bodyPhase = preset.bodyPhase;
    tom.partnerPhase = preset.osc1Phase;
    tom.secondTonePhase = preset.osc2Phase;
    for (int m = 0; m < 4; ++m)
    {
        const TomMode& mode = preset.modes[m];
        tom.modeHz[m] = mode.ratio * preset.baseFreq * ratio;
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
    tom.dropFactor =
        static_cast<float>(std::exp(-1.0 / (std::max(double {preset.dropTime}, 0.00001) * rate)));
    tom.bodyEnv = tom.partnerEnv = tom.secondToneEnv = 1.0f;
    tom.noiseEnvA = tom.noiseEnvB = tom.noiseEnvC = 1.0f;

    tom.bodyRamp = attackRamp(preset.bodyAttack, rate);
    tom.secondToneRamp = attackRamp(preset.osc2Attack, rate);
    tom.fastNoiseRamp = attackRamp(kFastNoiseAttackSeconds, rate);
    tom.noiseRamp = attackRamp(preset.noiseAttack, rate);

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
    if (preset.band4Gain != 0.0f)
    {
        design(kBand4HighPass, true, preset.band4Low);
        design(kBand4LowPass, false, preset.band4High);
    }
    design(kBand3HighPass, true, preset.band3Low);
    design(kBand3LowPass, false, preset.band3High);
    for (dsp::Biquad& filter : tom.filters)
        filter.s1 = filter.s2 = 0.0f;
    packBands(tom);

    tom.active = true;
}

float tomRender(Tom& tom)
{
    if (!tom.active)
        return 0.0f;

    const TomPreset& preset = tom.preset;
    const float rate = tom.sampleRate;
    tom.bodyPhase = advancePhase(tom.bodyPhase, tom.bodyHz + tom.dropHz, rate);
    if (preset.osc1Amp != 0.0f)
        tom.partnerPhase = advancePhase(tom.partnerPhase, tom.partnerHz, rate);
    tom.secondTonePhase = advancePhase(tom.secondTonePhase, tom.secondToneHz, rate);
    for (int m = 0; m < 4; ++m)
        if (preset.modes[m].amp != 0.0f)
            tom.modePhase[m] = advancePhase(tom.modePhase[m], tom.modeHz[m], rate);

    const float bodyRamp = advanceRamp(tom.bodyRamp);
    const float secondToneRamp = advanceRamp(tom.secondToneRamp);
    const float fastNoiseRamp = advanceRamp(tom.fastNoiseRamp);
    const float noiseRamp = advanceRamp(tom.noiseRamp);

    const float phase = tom.bodyPhase;
    const float body =
        (std::sin(phase) + preset.h2Amp * std::sin(2.0f * phase) + preset.h3Amp * std::sin(3.0f * phase))
        * tom.bodyEnv;
    const float partner =
        preset.osc1Amp != 0.0f ? std::sin(tom.partnerPhase) * preset.osc1Amp * tom.partnerEnv : 0.0f;
    float modes = 0.0f;
    for (int m = 0; m < 4; ++m)
        if (preset.modes[m].amp != 0.0f)
            modes += std::sin(tom.modePhase[m]) * preset.modes[m].amp * tom.modeEnv[m];
    const float secondTone =
        secondToneRamp * std::sin(tom.secondTonePhase) * preset.osc2Amp * tom.secondToneEnv;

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

    const float gainA = fastNoiseRamp * tom.noiseEnvA;
    const float gainB = noiseRamp * tom.noiseEnvB;
    float noise = layerA * (preset.band1GainA * gainA + preset.band1GainB * gainB)
                  + layerB * (preset.band2GainA * gainA + preset.band2GainB * gainB)
                  + layerC * preset.band3Gain * noiseRamp * tom.noiseEnvC;
    if (preset.band4Gain != 0.0f)
        noise += preset.band4Gain * layers[3] * gainA;

    tom.dropHz = decayTo(tom.dropHz, tom.dropFactor);
    tom.bodyEnv = decayTo(tom.bodyEnv, tom.bodyDecayFactor);
    tom.partnerEnv = decayTo(tom.partnerEnv, tom.partnerDecayFactor);
    tom.secondToneEnv = decayTo(tom.secondToneEnv, tom.secondToneDecayFactor);
    tom.noiseEnvA = decayTo(tom.noiseEnvA, tom.noiseDecayFactorA);
    tom.noiseEnvB = decayTo(tom.noiseEnvB, tom.noiseDecayFactorB);
    tom.noiseEnvC = decayTo(tom.noiseEnvC, tom.noiseDecayFactorC);
    for (int m = 0; m < 4; ++m)
        tom.modeEnv[m] = decayTo(tom.modeEnv[m], tom.modeDecayFactor[m]);

    const float out = ((body + partner + modes) * bodyRamp + secondTone + noise) * preset.outputGain;

    // Only the tonal parts keep the voice alive; the second tone and the noise die well before them.
    bool ringing = tom.bodyEnv > kStopLevel || preset.osc1Amp * tom.partnerEnv > kStopLevel;
    for (int m = 0; m < 4; ++m)
        ringing = ringing || preset.modes[m].amp * tom.modeEnv[m] > kStopLevel;
    if (!ringing)
        tom.active = false;

    if (!std::isfinite(out))
    {
        tom.active = false;
        return 0.0f;
    }
    return out;
}
