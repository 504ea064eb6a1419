// The wide double exp against the C library's exp, bit for bit: seeded random values over the whole
// range and over the envelopes' range, every table entry, and lanes that take the library's own path.
#include "engine/ExactExp.h"

#include "tests/engine/SameBits.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace
{

int mismatchesOf(const std::vector<double>& x)
{
    std::vector<double> y(x.size());
    dsp::expLanes(x.data(), y.data(), static_cast<int>(x.size()));
    int mismatches = 0;
    for (size_t i = 0; i < x.size(); ++i)
        if (!sameBits(std::exp(x[i]), y[i]) && ++mismatches <= 5)
            ADD_FAILURE() << "exp(" << std::hexfloat << x[i] << ")";
    return mismatches;
}
} // namespace

TEST(ExactExp, MatchesTheLibraryOnSeededRandomValues)
{
    std::mt19937_64 random(19);
    std::uniform_real_distribution<double> wholeRange(-760.0, 720.0), envelopes(-60.0, 0.0);
    std::vector<double> x;
    for (int i = 0; i < 1 << 20; ++i)
    {
        x.push_back(wholeRange(random));
        x.push_back(envelopes(random));
        x.push_back(std::bit_cast<double>(random()));
    }
    EXPECT_EQ(mismatchesOf(x), 0);
}

TEST(ExactExp, MatchesTheLibraryOnEveryTableEntry)
{
    // k ln2 / 128 and its neighbours land on table entry k mod 128, near the rounding boundaries of k.
    std::vector<double> x;
    for (int k = -128 * 20; k <= 128 * 20; ++k)
    {
        const double centre = k * 0.0054152123481245725;
        double below = centre, above = centre;
        for (int step = 0; step < 8; ++step)
        {
            below = std::nextafter(below, -INFINITY);
            above = std::nextafter(above, INFINITY);
            x.push_back(below);
            x.push_back(above);
        }
        x.push_back(centre);
    }
    EXPECT_EQ(mismatchesOf(x), 0);
}

TEST(ExactExp, LanesFromDifferentRangesStayIndependent)
{
    const double values[] = {0.0,   -0.0,  1e-300, -1e-17, 0x1p-54, -0x1p-55, 0.5,       -7.25,
                             511.9, 512.0, -745.2, 709.8,  1e6,     INFINITY, -INFINITY, NAN};
    for (double a : values)
        for (double b : values)
        {
            const std::vector<double> x {a, -b, b, -a, b, a};
            EXPECT_EQ(mismatchesOf(x), 0) << a << " " << b;
        }
}
