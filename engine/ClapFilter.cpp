#include "engine/ClapFilter.h"

#include "engine/DspHelpers.h"

#include <cstring>

namespace
{
using FilterFunction = void (*)(const ClapKernelTaps*, int, const float*, float (*)[4]);

#if defined(__x86_64__) || defined(__i386__)
FilterFunction chooseFilter()
{
    return clapFilterAvxAvailable() ? clapFilterAvx : clapFilterPortable;
}
#else
FilterFunction chooseFilter()
{
    return clapFilterPortable;
}
#endif

const FilterFunction widestFilter = chooseFilter();
} // namespace

void clapFilterPortable(const ClapKernelTaps* kernels, int taps, const float* newest, float (*colours)[4])
{
    // Eight samples per pass keep the eight sums in registers.
    for (int first = 0; first < kClapBlock; first += 8)
    {
        dsp::Float4 early[4] = {}, late[4] = {};
        for (int k = 0; k < taps; ++k)
        {
            const dsp::Float4 noiseEarly = dsp::load4(newest + first - k);
            const dsp::Float4 noiseLate = dsp::load4(newest + first - k + 4);
            for (int l = 0; l < 4; ++l)
            {
                const dsp::Float4 tap = dsp::splat4(kernels[k][l]);
                early[l] += tap * noiseEarly;
                late[l] += tap * noiseLate;
            }
        }
        for (int j = 0; j < 8; ++j)
            for (int l = 0; l < 4; ++l)
                colours[first + j][l] = j < 4 ? early[l][j] : late[l][j - 4];
    }
}

#if defined(__x86_64__) || defined(__i386__)
// No FMA: every product is rounded before it is added, as in the portable path.
__attribute__((target("avx"))) void clapFilterAvx(const ClapKernelTaps* kernels, int taps,
                                                  const float* newest, float (*colours)[4])
{
    dsp::Float8 early[4] = {}, late[4] = {};
    for (int k = 0; k < taps; ++k)
    {
        dsp::Float8 noiseEarly, noiseLate;
        std::memcpy(&noiseEarly, newest - k, sizeof noiseEarly);
        std::memcpy(&noiseLate, newest - k + 8, sizeof noiseLate);
        for (int l = 0; l < 4; ++l)
        {
            const float weight = kernels[k][l];
            const dsp::Float8 tap {weight, weight, weight, weight, weight, weight, weight, weight};
            early[l] += tap * noiseEarly;
            late[l] += tap * noiseLate;
        }
    }
    for (int j = 0; j < kClapBlock; ++j)
        for (int l = 0; l < 4; ++l)
            colours[j][l] = j < 8 ? early[l][j] : late[l][j - 8];
}

bool clapFilterAvxAvailable()
{
    return dsp::processorHasAvx();
}
#else
void clapFilterAvx(const ClapKernelTaps* kernels, int taps, const float* newest, float (*colours)[4])
{
    clapFilterPortable(kernels, taps, newest, colours);
}

bool clapFilterAvxAvailable()
{
    return false;
}
#endif

void clapFilter(const ClapKernelTaps* kernels, int taps, const float* newest, float (*colours)[4])
{
    widestFilter(kernels, taps, newest, colours);
}
