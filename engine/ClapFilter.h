// The clap's four-lane FIR over a block of noise, with a wider path where the processor has AVX.
#pragma once

// Internal samples whose noise is drawn and filtered together.
inline constexpr int kClapBlock = 16;

// Kernel taps as stored by the clap: tap-major, four lanes per tap.
using ClapKernelTaps = float[4];

// colours[j][l] = the sum over k < taps of kernels[k][l] x newest[j - k], taken in tap order from zero,
// for the kClapBlock samples j. Both paths give the same bits: only how many sums run side by side differs.
void clapFilterPortable(const ClapKernelTaps* kernels, int taps, const float* newest, float (*colours)[4]);
void clapFilterAvx(const ClapKernelTaps* kernels, int taps, const float* newest, float (*colours)[4]);
bool clapFilterAvxAvailable();

// The widest path this processor runs, chosen once at program start.
void clapFilter(const ClapKernelTaps* kernels, int taps, const float* newest, float (*colours)[4]);
