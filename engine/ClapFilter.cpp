/*
 * Computes a four-lane FIR over one block of noise. One template holds the arithmetic and is
 * instantiated for each lane mask at two vector widths; tables indexed by the mask turn the
 * run-time choice of lanes into a compile-time one. clapFilter calls through a pointer set during
 * static initialization, while the portable and AVX entry points can also be called directly. No
 * filter history is kept here, so the caller's noise buffer has to supply it.
 */
#include "engine/ClapFilter.h"

#include "engine/DspHelpers.h"
#include "engine/SimdLanes.h"

#include <array>
#include <cstring>
#include <utility>

namespace
{
using FilterFunction = void (*)(const ClapKernelTaps*, int, const float*, float (*)[4], unsigned);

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

// Set by a run-time call, so another file's static initializer could still find it null; call
// clapFilter only once static initialization is over.
const FilterFunction widestFilter = chooseFilter();

// The kClapBlock samples in passes of twice V's lanes: two groups of sums per wanted lane of the kernel stay
// in registers through a pass. The wanted lanes are fixed at compile time, so a pass does the work of
// those lanes only.
template <typename V, unsigned lanes>
[[gnu::always_inline]] inline void filterLanes(const ClapKernelTaps* kernels, int taps, const float* newest,
                                               float (*colours)[4])
{
    constexpr int width = sizeof(V) / sizeof(float);
    // Four floats per vector give passes at 0 and 8, eight give a single pass. kClapBlock must
    // stay a multiple of 2 * width, or the last pass would write beyond the block.
    for (int first = 0; first < kClapBlock; first += 2 * width)
    {
        V early[4] = {}, late[4] = {};
        for (int k = 0; k < taps; ++k)
        {
            V noiseEarly, noiseLate;
            // The address moves back one sample per tap and is rarely aligned, hence memcpy. Reads
            // start at newest - (taps - 1), so that much history must lie before the block.
            std::memcpy(&noiseEarly, newest + first - k, sizeof noiseEarly);
            std::memcpy(&noiseLate, newest + first - k + width, sizeof noiseLate);
            for (int l = 0; l < 4; ++l)
            {
                if ((lanes & (1u << l)) == 0)
                    continue;
                const V tap = dsp::splat<V>(kernels[k][l]);
                early[l] += tap * noiseEarly;
                late[l] += tap * noiseLate;
            }
        }
        // Turns sums held per lane into output held per sample: with width 4, first 8 and j 5,
        // late[l][1] goes to colours[13][l]. Unwanted lanes still hold their initial zeros.
        for (int j = 0; j < 2 * width; ++j)
            for (int l = 0; l < 4; ++l)
                colours[first + j][l] = j < width ? early[l][j] : late[l][j - width];
    }
}

using LaneFilter = void (*)(const ClapKernelTaps*, int, const float*, float (*)[4]);

template <unsigned lanes>
void filterPortable(const ClapKernelTaps* kernels, int taps, const float* newest, float (*colours)[4])
{
    filterLanes<dsp::Float4, lanes>(kernels, taps, newest, colours);
}

template <size_t... lanes>
constexpr std::array<LaneFilter, sizeof...(lanes)> portableFilters(std::index_sequence<lanes...>)
{
    return {filterPortable<static_cast<unsigned>(lanes)>...};
}

constexpr auto kPortableFilters = portableFilters(std::make_index_sequence<kAllClapLanes + 1> {});

#if defined(__x86_64__) || defined(__i386__)
// No FMA: every product is rounded before it is added, as in the portable path.
template <unsigned lanes>
__attribute__((target("avx"))) void filterAvx(const ClapKernelTaps* kernels, int taps, const float* newest,
                                              float (*colours)[4])
{
    filterLanes<dsp::Float8, lanes>(kernels, taps, newest, colours);
}

template <size_t... lanes>
constexpr std::array<LaneFilter, sizeof...(lanes)> avxFilters(std::index_sequence<lanes...>)
{
    return {filterAvx<static_cast<unsigned>(lanes)>...};
}

constexpr auto kAvxFilters = avxFilters(std::make_index_sequence<kAllClapLanes + 1> {});
#endif
} // namespace

void clapFilterPortable(const ClapKernelTaps* kernels, int taps, const float* newest, float (*colours)[4],
                        unsigned lanes)
{
    // The mask keeps the index within the table's 16 entries, whatever higher bits are passed.
    kPortableFilters[lanes & kAllClapLanes](kernels, taps, newest, colours);
}

#if defined(__x86_64__) || defined(__i386__)
void clapFilterAvx(const ClapKernelTaps* kernels, int taps, const float* newest, float (*colours)[4],
                   unsigned lanes)
{
    // There is no processor check here: on x86, call this only after clapFilterAvxAvailable has
    // returned true.
    kAvxFilters[lanes & kAllClapLanes](kernels, taps, newest, colours);
}

bool clapFilterAvxAvailable()
{
    return dsp::processorHasAvx();
}
#else
void clapFilterAvx(const ClapKernelTaps* kernels, int taps, const float* newest, float (*colours)[4],
                   unsigned lanes)
{
    clapFilterPortable(kernels, taps, newest, colours, lanes);
}

bool clapFilterAvxAvailable()
{
    return false;
}
#endif

void clapFilter(const ClapKernelTaps* kernels, int taps, const float* newest, float (*colours)[4],
                unsigned lanes)
{
    widestFilter(kernels, taps, newest, colours, lanes);
}
