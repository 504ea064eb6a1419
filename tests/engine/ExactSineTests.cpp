// The wide sine against the C library's sinf, bit for bit: across the float range, and float by float
// around every quadrant boundary below 120, where the reduction must pick the same quadrant.
#include "engine/ExactSine.h"

#include "tests/engine/SameBits.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{

// Counts the values whose wide sine differs from the library's, reporting the first few.
int mismatchesOf(const std::vector<float>& x)
{
    std::vector<float> y(x.size());
    dsp::sineLanes(x.data(), y.data(), static_cast<int>(x.size()));
    int mismatches = 0;
    for (size_t i = 0; i < x.size(); ++i)
        if (!sameBits(std::sin(x[i]), y[i]) && ++mismatches <= 5)
            ADD_FAILURE() << "sin(" << std::hexfloat << x[i] << ")";
    return mismatches;
}
} // namespace

TEST(ExactSine, MatchesTheLibraryOnASweepOfEveryExponent)
{
    // A prime stride visits every exponent, both signs, and mantissas all over.
    constexpr uint64_t kStride = 65521;
    std::vector<float> x;
    for (uint64_t bits = 0; bits < (uint64_t {1} << 32); bits += kStride)
        x.push_back(std::bit_cast<float>(static_cast<uint32_t>(bits)));
    EXPECT_EQ(mismatchesOf(x), 0);
}

TEST(ExactSine, MatchesTheLibraryAroundEveryQuadrantBoundary)
{
    constexpr int kNeighbours = 2048;
    std::vector<float> x;
    for (int k = 0; k * M_PI / 4.0 < 121.0; ++k)
    {
        const auto boundary = static_cast<float>(k * M_PI / 4.0);
        for (float sign : {1.0f, -1.0f})
        {
            const uint32_t centre = std::bit_cast<uint32_t>(boundary);
            for (uint32_t bits = centre > kNeighbours ? centre - kNeighbours : 0;
                 bits <= centre + kNeighbours; ++bits)
                x.push_back(sign * std::bit_cast<float>(bits));
        }
    }
    EXPECT_EQ(mismatchesOf(x), 0);
}

TEST(ExactSine, LanesFromDifferentRangesStayIndependent)
{
    // Tiny values come back as they are, 120 and up and non-finite values go to the library: each lane
    // must get its own answer whatever its neighbours hold.
    const float values[] = {0.0f,    -0.0f,   1e-40f, 1e-30f, 2.4e-4f,  0.7499f,   0.75f, 3.1416f,
                            6.2831f, 119.99f, 120.0f, 1e6f,   INFINITY, -INFINITY, NAN};
    for (float a : values)
        for (float b : values)
        {
            const std::vector<float> x {a, -b, b, -a, b, a};
            EXPECT_EQ(mismatchesOf(x), 0) << a << " " << b;
        }
}
