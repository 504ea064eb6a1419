// tanhf four lanes at a time, bit for bit as the C library computes it (fdlibm's tanhf over its
// expm1f, as in glibc), so vectorised stages give exactly the samples the scalar calls gave.
//
// Derived from fdlibm's s_tanhf.c and s_expm1f.c:
// Copyright (C) 1993 by Sun Microsystems, Inc. All rights reserved.
// Developed at SunPro, a Sun Microsystems, Inc. business.
// Permission to use, copy, modify, and distribute this software is freely granted, provided that this
// notice is preserved.
#pragma once

#include "DspHelpers.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace dsp
{
namespace exact_tanh
{
using UInt4 = uint32_t __attribute__((vector_size(16)));

inline UInt4 bitsOf(Float4 x)
{
    return std::bit_cast<UInt4>(x);
}

inline Float4 fromBits(UInt4 bits)
{
    return std::bit_cast<Float4>(bits);
}

inline Float4 choose(Int4 mask, Float4 a, Float4 b)
{
    return select4(mask, a, b);
}

// expm1f for arguments in (-2, 0) and [2, 44), the only ones tanh passes to it; every branch of the
// scalar routine is computed and the lane's own branch is selected.
inline Float4 expm1ForTanh(Float4 a)
{
    const Float4 ln2Hi = splat4(6.9313812256e-01f);
    const Float4 ln2Lo = splat4(9.0580006145e-06f);
    const Float4 half = splat4(0.5f);
    const Float4 one = splat4(1.0f);
    const UInt4 magnitude = bitsOf(a) & 0x7fffffffu;
    const Int4 negative = a < 0.0f;

    // Argument reduction: a = k ln2 + x, with c the rounding error of x.
    const Int4 reduced = magnitude > 0x3eb17218u;
    const Int4 nearLn2 = magnitude < 0x3F851592u;
    const Float4 sign = choose(negative, splat4(-1.0f), one);
    const Int4 roundedK =
        __builtin_convertvector(splat4(1.4426950216e+00f) * a + choose(negative, -half, half), Int4);
    const Float4 roundedT = __builtin_convertvector(roundedK, Float4);
    const Float4 hi = choose(nearLn2, a - sign * ln2Hi, a - roundedT * ln2Hi);
    const Float4 lo = choose(nearLn2, sign * ln2Lo, roundedT * ln2Lo);
    const Int4 unitK = (negative & Int4 {-1, -1, -1, -1}) | (~negative & Int4 {1, 1, 1, 1});
    const Int4 k = reduced & ((nearLn2 & unitK) | (~nearLn2 & roundedK));
    const Float4 x = choose(reduced, hi - lo, a);
    const Float4 c = choose(reduced, (hi - x) - lo, Float4 {});

    const Float4 hfx = half * x;
    const Float4 hxs = x * hfx;
    // Rational approximation on the reduced range, coefficients Q5 down to Q1.
    Float4 series = hxs * splat4(-2.0109921195e-07f);
    series = hxs * (splat4(4.0082177293e-06f) + series);
    series = hxs * (splat4(-7.9365076090e-05f) + series);
    series = hxs * (splat4(1.5873016091e-03f) + series);
    const Float4 r1 = one + hxs * (splat4(-3.3333335072e-02f) + series);
    const Float4 t = splat4(3.0f) - r1 * hfx;
    const Float4 e0 = hxs * ((r1 - t) / (splat4(6.0f) - x * t));
    const Float4 whenZero = x - (x * e0 - hxs);

    const Float4 e = (x * (e0 - c) - c) - hxs;
    const Float4 whenMinusOne = half * (x - e) - half;
    const Float4 whenOne =
        choose(x < -0.25f, splat4(-2.0f) * (e - (x + half)), one + splat4(2.0f) * (x - e));
    const UInt4 exponentShift = std::bit_cast<UInt4>(k) << 23;
    // 2^-k from its exponent bits; only lanes with 0 < k <= 56 use it.
    const Float4 powerOfHalf = fromBits(std::bit_cast<UInt4>(127 - k) << 23);
    const Float4 wide = fromBits(bitsOf(one - (e - x)) + exponentShift) - one;
    const Float4 middle = fromBits(bitsOf((one - powerOfHalf) - (e - x)) + exponentShift);
    const Float4 large = fromBits(bitsOf((x - (e + powerOfHalf)) + one) + exponentShift);

    Float4 result = choose(k < 23, middle, large);
    result = choose((k <= -2) | (k > 56), wide, result);
    result = choose(k == 1, whenOne, result);
    result = choose(k == -1, whenMinusOne, result);
    result = choose(k == 0, whenZero, result);
    // Below 2^-25 expm1 returns its argument.
    return choose(magnitude < 0x33000000u, a, result);
}
} // namespace exact_tanh

// tanh of four finite or non-finite values; lanes are independent and equal std::tanh bit for bit.
inline Float4 tanh4(Float4 x)
{
    using namespace exact_tanh;
    const UInt4 magnitude = bitsOf(x) & 0x7fffffffu;
    const Int4 nonFinite = magnitude >= 0x7f800000u;
    if (nonFinite[0] | nonFinite[1] | nonFinite[2] | nonFinite[3])
        return Float4 {std::tanh(x[0]), std::tanh(x[1]), std::tanh(x[2]), std::tanh(x[3])};

    const Float4 absolute = fromBits(magnitude);
    const Int4 aboveOne = magnitude >= 0x3f800000u;
    const Float4 argument = choose(aboveOne, splat4(2.0f) * absolute, splat4(-2.0f) * absolute);
    const Float4 t = expm1ForTanh(argument);
    // Both branches divide by t + 2: one division serves them.
    const Float4 quotient = choose(aboveOne, splat4(2.0f), -t) / (t + splat4(2.0f));
    Float4 z = choose(aboveOne, splat4(1.0f) - quotient, quotient);
    z = choose(magnitude >= 0x41b00000u, splat4(1.0f - 1.0e-30f), z);
    z = fromBits(bitsOf(z) ^ (bitsOf(x) & 0x80000000u));
    // Zero and values below 2^-55: x (1 + x).
    return choose(magnitude < 0x24000000u, x * (splat4(1.0f) + x), z);
}
} // namespace dsp
