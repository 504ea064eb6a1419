// The clap's four-lane FIR over a block of noise, with a wider path where the processor has AVX.
#pragma once

// Internal samples whose noise is drawn and filtered together.
inline constexpr int kClapBlock = 16;

// Kernel taps as stored by the clap: tap-major, four lanes per tap.
using ClapKernelTaps = float[4];

// Lanes as bits: lane l is wanted when bit l is set.
inline constexpr unsigned kAllClapLanes = 0xf;

// colours[j][l] = the sum over k < taps of kernels[k][l] x newest[j - k], taken in tap order from zero,
// for the kClapBlock samples j and every lane l in `lanes`; the other lanes are set to 0. Both paths give
// the same bits: only how many sums run side by side differs.
void clapFilterPortable(const ClapKernelTaps* kernels, int taps, const float* newest, float (*colours)[4],
                        unsigned lanes = kAllClapLanes);
void clapFilterAvx(const ClapKernelTaps* kernels, int taps, const float* newest, float (*colours)[4],
                   unsigned lanes = kAllClapLanes);
bool clapFilterAvxAvailable();

// The widest path this processor runs, chosen once at program start.
void clapFilter(const ClapKernelTaps* kernels, int taps, const float* newest, float (*colours)[4],
                unsigned lanes = kAllClapLanes);
