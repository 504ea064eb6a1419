#include "engine/ClapFilter.h"

#include "engine/DspHelpers.h"
#include "engine/SimdLanes.h"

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

// The kClapBlock samples in passes of twice V's lanes: two groups of sums per lane of the kernel stay in
// registers through a pass.
template <typename V>
[[gnu::always_inline]] inline void filterLanes(const ClapKernelTaps* kernels, int taps, const float* newest,
                                               float (*colours)[4])
{
    constexpr int lanes = sizeof(V) / sizeof(float);
    for (int first = 0; first < kClapBlock; first += 2 * lanes)
    {
        V early[4] = {}, late[4] = {};
        for (int k = 0; k < taps; ++k)
        {
            V noiseEarly, noiseLate;
            std::memcpy(&noiseEarly, newest + first - k, sizeof noiseEarly);
            std::memcpy(&noiseLate, newest + first - k + lanes, sizeof noiseLate);
            for (int l = 0; l < 4; ++l)
            {
                const V tap = dsp::splat<V>(kernels[k][l]);
                early[l] += tap * noiseEarly;
                late[l] += tap * noiseLate;
            }
        }
        for (int j = 0; j < 2 * lanes; ++j)
            for (int l = 0; l < 4; ++l)
                colours[first + j][l] = j < lanes ? early[l][j] : late[l][j - lanes];
    }
}
} // namespace

void clapFilterPortable(const ClapKernelTaps* kernels, int taps, const float* newest, float (*colours)[4])
{
    filterLanes<dsp::Float4>(kernels, taps, newest, colours);
}

#if defined(__x86_64__) || defined(__i386__)
// No FMA: every product is rounded before it is added, as in the portable path.
__attribute__((target("avx"))) void clapFilterAvx(const ClapKernelTaps* kernels, int taps,
                                                  const float* newest, float (*colours)[4])
{
    filterLanes<dsp::Float8>(kernels, taps, newest, colours);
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
