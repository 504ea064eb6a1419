// Closed hat, open hat and cymbal: a bank of fixed metallic partials plus filtered noise, enveloped.
#pragma once

#include "engine/DspHelpers.h"

#include <cstdint>

// One row of a partial table; strong partials are boosted during the onset.
struct MetalPartial
{
    float frequencyHz;
    float amplitude;
    bool strong;
};

inline constexpr int kMetalPartialTableSize = 32;
inline constexpr int kMaxMetalPartials = 64;

extern const MetalPartial kHatPartials[kMetalPartialTableSize];
extern const MetalPartial kCymbalPartials[kMetalPartialTableSize];

// The constant voicing of one metal voice; times in seconds.
struct MetalPreset
{
    const MetalPartial* partials;
    int32_t partialCount;
    float hpFreq, lpFreq;
    float partialMix, noiseMix;
    float satDrive;
    float outGain;
    float attackTime;
    float clickLevel, clickTime;
    float boostLevel, boostTime;
    float fastShare, fastTime, slowTime;
    bool decayScales;
    float lengthTime;
    float minTime, minLength;
    float fadeTime;
    float jitterDepth, jitterTime;
};

extern const MetalPreset kClosedHatPreset;
extern const MetalPreset kOpenHatPreset;
extern const MetalPreset kCymbalPreset;

// Start states of the phase, jitter and noise generators; each voice has its own.
struct MetalSeeds
{
    uint32_t phase, jitter, noise;
};

inline constexpr MetalSeeds kClosedHatSeeds {0x9E3719DDu, 0x51D3D7C5u, 0xA51189D7u};
inline constexpr MetalSeeds kOpenHatSeeds {0x9E3719DCu, 0x51D3D7C4u, 0xA51189D6u};
inline constexpr MetalSeeds kCymbalSeeds {0x9E3719DFu, 0x51D3D7C7u, 0xA51189D5u};

struct Metal
{
    double sampleRate;
    uint32_t phaseRng, jitterRng, noiseRng;
    float prevWhite, diffNoise;
    dsp::Biquad noiseHighPass, noiseLowPass;
    float dcIn, dcOut;
    // Per partial: a coupled-form oscillator (sine and cosine states advanced by 2 sin(w / 2)).
    // Laid out side by side so four partials advance in one vector step.
    float partialStartPhase[kMaxMetalPartials];
    float partialStep[kMaxMetalPartials];
    float partialSine[kMaxMetalPartials];
    float partialCosine[kMaxMetalPartials];
    float partialCoefficient[kMaxMetalPartials];
    float partialAmplitude[kMaxMetalPartials];
    float partialJitter[kMaxMetalPartials];
    // All bits set for a strong partial: selects the onset boost lane by lane.
    int32_t partialStrong[kMaxMetalPartials];
    float jitterCoefficient, jitterAmplitude;
    float boostLevel, boostFactor, boostEnv;
    float clickLevel, clickFactor, clickEnv;
    int32_t partialCount;
    float partialMix, noiseMix, satDrive, outGain;
    float attackCoefficient, attackState;
    float fastFactor, slowFactor, fastShare, fastEnv, slowEnv;
    uint64_t totalLength, fadeLength;
    float inverseFadeLength;
    uint64_t counter;
    bool active;
};

void metalInit(Metal& metal, double sampleRate, const MetalSeeds& seeds);
void metalTrigger(Metal& metal, const MetalPreset& preset, float decay, float tune);
float metalRender(Metal& metal);
// Renders up to `frames` samples while the voice sounds, as repeated metalRender calls would; returns
// how many it rendered.
int metalRenderBlock(Metal& metal, float* out, int frames);
