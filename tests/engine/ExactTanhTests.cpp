// The four-lane tanh against the C library's tanhf, bit for bit, across the whole float range.
#include "engine/ExactTanh.h"
#include "engine/SimdLanes.h"

#include "tests/engine/SameBits.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{

#if defined(__x86_64__) || defined(__i386__)
// The target attribute compiles this one function for AVX2 while the rest of the file keeps its
// baseline, so a caller must have checked processorHasAvx2() first. Lanes travel through plain
// float pointers and memcpy, which needs no alignment and keeps the 256-bit type out of the
// signature.
__attribute__((target("avx2"))) void tanhEightLanes(const float* x, float* y)
{
    dsp::Float8 lanes;
    std::memcpy(&lanes, x, sizeof lanes);
    lanes = dsp::exact_tanh::tanhLanes(lanes);
    std::memcpy(y, &lanes, sizeof lanes);
}
#endif
} // namespace

TEST(ExactTanh, MatchesTheLibraryOnASweepOfEveryExponent)
{
    // A prime stride visits every exponent, both signs, and mantissas all over.
    constexpr uint64_t kStride = 65521;
    int mismatches = 0;
    for (uint64_t first = 0; first < (uint64_t {1} << 32); first += 4 * kStride)
    {
        dsp::Float4 x;
        for (int lane = 0; lane < 4; ++lane)
            x[lane] =
                std::bit_cast<float>(static_cast<uint32_t>(first + static_cast<uint64_t>(lane) * kStride));
        const dsp::Float4 y = dsp::tanh4(x);
        // Every mismatch is counted, but only the first five are printed, because ++mismatches
        // runs before the comparison with 5.
        for (int lane = 0; lane < 4; ++lane)
            if (!sameBits(std::tanh(x[lane]), y[lane]) && ++mismatches <= 5)
                ADD_FAILURE() << "tanh(" << x[lane] << ")";
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(ExactTanh, LanesFromDifferentRangesStayIndependent)
{
    const float values[] = {0.0f, -0.0f,  1e-30f, 3e-9f,  0.17f,    0.52f,     0.9999f, 1.0f,
                            7.0f, 21.99f, 22.0f,  100.0f, INFINITY, -INFINITY, NAN};
    for (float a : values)
        for (float b : values)
        {
            // Each pair of values shares one vector in both signs, so a lane on one path sits
            // beside lanes that may need another.
            const dsp::Float4 x {a, -b, b, -a};
            const dsp::Float4 y = dsp::tanh4(x);
            for (int lane = 0; lane < 4; ++lane)
                EXPECT_TRUE(sameBits(std::tanh(x[lane]), y[lane])) << a << " " << b << " lane " << lane;
        }
}

#if defined(__x86_64__) || defined(__i386__)
TEST(ExactTanh, EightLanesMatchTheLibraryOnASweepOfEveryExponent)
{
    if (!dsp::processorHasAvx2())
        GTEST_SKIP() << "no AVX2 on this processor";
    // A different prime from the four-lane sweep, so other bit patterns are tried; an exponent
    // spans 2^23 patterns, about 128 strides.
    constexpr uint64_t kStride = 65519;
    int mismatches = 0;
    for (uint64_t first = 0; first < (uint64_t {1} << 32); first += 8 * kStride)
    {
        float x[8], y[8];
        // In the last group first is 4294901488, so lanes 2 to 7 pass 2^32 and the cast wraps them
        // to small patterns, lane 2 to 65230.
        for (uint64_t lane = 0; lane < 8; ++lane)
            x[lane] = std::bit_cast<float>(static_cast<uint32_t>(first + lane * kStride));
        tanhEightLanes(x, y);
        for (int lane = 0; lane < 8; ++lane)
            if (!sameBits(std::tanh(x[lane]), y[lane]) && ++mismatches <= 5)
                ADD_FAILURE() << "tanh(" << x[lane] << ")";
    }
    EXPECT_EQ(mismatches, 0);
}
#endif
