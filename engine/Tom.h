// Low and high tom: a sine body with a pitch drop, partner and mode partials, a short second tone and
// band-limited noise layers, each with its own envelope.
#pragma once

#include "engine/SimdLanes.h"

#include <cstdint>

// One inharmonic mode of the shell: frequency ratio to the body, amplitude, 60 dB time, start phase.
struct TomMode
{
    float ratio, amp, decay, phase;
};

// The constant voicing of a tom: times in seconds (60 dB times where named "decay"), frequencies in Hz.
struct TomPreset
{
    float baseFreq, dropFreq, dropTime, bodyDecay, bodyPhase, bodyAttack;
    float osc1Ratio, osc1Amp, osc1Decay, osc1Phase;
    float h2Amp, h3Amp;
    float osc2Freq, osc2Amp, osc2Decay, osc2Phase, osc2Attack;
    TomMode modes[4];
    float noiseDecayA, noiseDecayB, noiseDecayC, noiseAttack;
    float band1GainA, band1GainB;
    float band2Low, band2High, band2GainA, band2GainB;
    float band1Low, band1High;
    float band4Gain, band4Low, band4High;
    float band3Gain, band3Low, band3High;
    float outputGain;
};
static_assert(sizeof(TomPreset) == 52 * sizeof(float));

extern const TomPreset kLowTomPreset;
extern const TomPreset kHighTomPreset;

// Start states of the noise generators: the pair (layers A and B) and the single one (layer C).
struct TomSeeds
{
    uint32_t pairA, pairB, single;
};

inline constexpr TomSeeds kLowTomSeeds {0x60007665u, 0x60007666u, 0x60007664u};
inline constexpr TomSeeds kHighTomSeeds {0x60007666u, 0x60007665u, 0x60007667u};

// Ramps, r1 to r4 in order: body, second tone, the fast noise layer (fixed 0.4 ms) and the other noise.
struct AttackRamp
{
    float value, coefficient;
};

// Sines a sample takes: the body and its second and third harmonics, the second tone, the partner and the
// four modes.
inline constexpr int kTomSineSlots = 9;

struct Tom
{
    TomPreset preset;
    float sampleRate;
    bool active;
    float bodyHz, dropHz, partnerHz, secondToneHz;
    float bodyPhase, partnerPhase, secondTonePhase;
    float modeHz[4];
    // Phase steps per sample of the partials whose pitch holds: partner, second tone and modes.
    float partnerStep, secondToneStep;
    float modeStep[4];
    float modePhase[4];
    float modeEnv[4];
    float modeDecayFactor[4];
    float bodyEnv, partnerEnv, secondToneEnv, noiseEnvA, noiseEnvB, noiseEnvC;
    float bodyDecayFactor, dropFactor, partnerDecayFactor, secondToneDecayFactor;
    float noiseDecayFactorA, noiseDecayFactorB, noiseDecayFactorC;
    AttackRamp bodyRamp, secondToneRamp, fastNoiseRamp, noiseRamp;
    // 4 when the preset has no partner and no modes, else kTomSineSlots.
    int32_t sineCount;
    uint32_t noiseRngA, noiseRngB, noiseRngC;
    // B1..B8: layer A band (high-pass, low-pass), layer B band, the band4 layer, layer C band.
    dsp::Biquad filters[8];
    // The four bands run side by side, lanes A, B, C and band4: their high-passes, then their
    // low-passes. These hold the coefficients above and the running filter states.
    dsp::BiquadBank4 bandHighPasses, bandLowPasses;
};

void tomInit(Tom& tom, double sampleRate, const TomSeeds& seeds);
void tomTrigger(Tom& tom, const TomPreset& preset, float decay, float tune);
float tomRender(Tom& tom);
