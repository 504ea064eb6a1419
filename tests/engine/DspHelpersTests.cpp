// The lane-wise helpers against the scalar calls they stand for, bit for bit.
#include "engine/DspHelpers.h"
#include "engine/SimdLanes.h"

#include "tests/engine/SameBits.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

// Runs trunc4 on four lanes at a time and compares each lane's bits with std::trunc, first over
// bit patterns spread across the whole 32-bit range, then on chosen edge values.
TEST(DspHelpers, LaneTruncationMatchesTruncOnASweepOfEveryExponent)
{
    // An exponent spans 2^23 patterns, so this step lands about 128 times in each, and being odd
    // it varies the low mantissa bits too.
    constexpr uint64_t kStride = 65521;
    int mismatches = 0;
    for (uint64_t first = 0; first < (uint64_t {1} << 32); first += 4 * kStride)
    {
        dsp::Float4 x;
        for (int lane = 0; lane < 4; ++lane)
            x[lane] = std::bit_cast<float>(static_cast<uint32_t>(first + lane * kStride));
        const dsp::Float4 y = dsp::trunc4(x);
        for (int lane = 0; lane < 4; ++lane)
        {
            if (!sameBits(std::trunc(x[lane]), y[lane]) && ++mismatches <= 5)
                ADD_FAILURE() << "trunc(" << x[lane] << ")";
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(DspHelpers, LaneTruncationKeepsTheSignOfZeroAndTheEdgesOfWholeNumbers)
{
    // In turn: a result of -0, the largest float with a fraction, a whole number at 2^23, and a
    // value too large for a 32-bit int.
    const dsp::Float4 x {-0.75f, 8388607.5f, -8388608.0f, 2.5e9f};
    const dsp::Float4 y = dsp::trunc4(x);
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ(std::bit_cast<uint32_t>(y[lane]), std::bit_cast<uint32_t>(std::trunc(x[lane]))) << x[lane];
}
