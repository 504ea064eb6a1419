// Hand clap: noise coloured by four fixed kernels, shaped into four bursts and a darkening tail.
#pragma once

#include "engine/ClapFilter.h"
#include "engine/ClapKernels.h"

#include <array>
#include <cstdint>

// Windowed-sinc interpolation kernels for 32 fractional positions (and the next whole sample).
inline constexpr int kSincRows = 33;
inline constexpr int kSincTaps = 128;
extern const std::array<std::array<float, kSincTaps>, kSincRows> kSincTable;

inline constexpr int kClapRingSize = 256;

struct ClapPair
{
    float full, dry;
};

// The filter's history plus room for many blocks, so it slides back to the start only now and then.
inline constexpr int kClapHistoryCapacity = kClapKernelTaps + 32 * kClapBlock;

// The clap at its internal rate: one sample per call, full (bursts and tail) and dry (bursts only).
struct ClapGenerator
{
    double internalRate;
    float decay;
    float tailAmount;
    uint64_t sampleIndex;
    // The noise generator as of the last noise value a generated sample used.
    uint32_t rng;
    // The kernels as prepared for this hit, tap-major so the four lanes are filtered together.
    float kernels[kClapKernelTaps][4];
    int32_t usedLength;
    // Taps up to the last one that is not zero in some lane; the zeros after it add nothing.
    int32_t filteredLength;
    // Noise values, oldest first; the newest is at historyEnd - 1.
    float history[kClapHistoryCapacity];
    int32_t historyEnd;
    // The four colours of the current block of internal samples, the noise generator's state after
    // each sample's noise value, and the next sample of the block to hand out.
    float colours[kClapBlock][4];
    uint32_t rngAfter[kClapBlock];
    int32_t blockPosition;
    ClapPair output;
};

struct Clap
{
    double sampleRate;
    bool active;
    uint32_t counter, hitLength;
    float rateRatio;
    float blend, emphasis;
    float hpPole, hpIn, hpOut;
    ClapGenerator generator;
    ClapPair ring[kClapRingSize];
    uint64_t produced;
    double readPosition;
    float step;
};

void clapInit(Clap& clap, double sampleRate);
void clapTrigger(Clap& clap, float decay, float tune, float noise);
float clapRender(Clap& clap);
// Renders up to `frames` samples while the clap sounds, exactly as repeated clapRender calls would; returns
// how many it rendered.
int clapRenderBlock(Clap& clap, float* out, int frames);
ClapPair clapGenerate(ClapGenerator& generator);
// Resamples src at positions i x factor (Catmull-Rom), keeping its energy; returns the taps used.
int squeezeKernel(const float* src, double factor, float* dst);
