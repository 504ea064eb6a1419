// Equality for the exact-math tests: the same bits, or NaN on both sides (whose payloads may differ).
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>

template <typename Real>
bool sameBits(Real expected, Real actual)
{
    using Bits = std::conditional_t<sizeof(Real) == 8, uint64_t, uint32_t>;
    return std::bit_cast<Bits>(expected) == std::bit_cast<Bits>(actual)
           || (std::isnan(expected) && std::isnan(actual));
}
