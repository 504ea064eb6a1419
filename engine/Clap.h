// Hand clap: noise coloured by four fixed kernels, shaped into four bursts and a darkening tail.
#pragma once

#include "ClapKernels.h"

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

// The clap at its internal rate: one sample per call, full (bursts and tail) and dry (bursts only).
struct ClapGenerator
{
    double internalRate;
    float decay;
    float tailAmount;
    uint64_t sampleIndex;
    uint32_t rng;
    // The kernels as prepared for this hit, tap-major so the four lanes are filtered together.
    float kernels[kClapKernelTaps][4];
    int32_t usedLength;
    // Noise ring written twice, at i and i + kClapKernelTaps, so the newest window is always contiguous.
    float history[2 * kClapKernelTaps];
    int32_t historyPos;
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
ClapPair clapGenerate(ClapGenerator& generator);
// Resamples src at positions i x factor (Catmull-Rom), keeping its energy; returns the taps used.
int squeezeKernel(const float* src, double factor, float* dst);
