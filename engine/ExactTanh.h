// tanhf four lanes at a time, bit for bit as the C library computes it (fdlibm's tanhf over its
// expm1f, as in glibc), so vectorised stages give exactly the samples the scalar calls gave.
//
// Derived from fdlibm's s_tanhf.c and s_expm1f.c:
// Copyright (C) 1993 by Sun Microsystems, Inc. All rights reserved.
// Developed at SunPro, a Sun Microsystems, Inc. business.
// Permission to use, copy, modify, and distribute this software is freely granted, provided that this
// notice is preserved.
#pragma once

#include "engine/SimdLanes.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace dsp
{
namespace exact_tanh
{
// The routines below work on any float vector: Float4, or Float8 inside functions built for AVX2. They are
// always inlined, so no call ever passes an eight-lane vector across an ABI boundary.

template <typename V>
struct LaneTypes;

template <>
struct LaneTypes<Float4>
{
    using Int = Int4;
    using UInt = uint32_t __attribute__((vector_size(16)));
};

template <>
struct LaneTypes<Float8>
{
    using Int = Int8;
    using UInt = uint32_t __attribute__((vector_size(32)));
};

template <typename V>
using IntLanes = typename LaneTypes<V>::Int;
template <typename V>
using UIntLanes = typename LaneTypes<V>::UInt;

template <typename V>
[[gnu::always_inline]] inline UIntLanes<V> bitsOf(V x)
{
    return std::bit_cast<UIntLanes<V>>(x);
}

template <typename V>
[[gnu::always_inline]] inline V fromBits(UIntLanes<V> bits)
{
    return std::bit_cast<V>(bits);
}

// Lane-wise choice: where the mask lane has all bits set take a, else b.
template <typename V>
[[gnu::always_inline]] inline V choose(IntLanes<V> mask, V a, V b)
{
    return std::bit_cast<V>((mask & std::bit_cast<IntLanes<V>>(a)) | (~mask & std::bit_cast<IntLanes<V>>(b)));
}

// expm1f for arguments in (-2, 0) and [2, 44), the only ones tanh passes to it; every branch of the
// scalar routine is computed and the lane's own branch is selected.
template <typename V>
[[gnu::always_inline]] inline V expm1ForTanh(V a)
{
    using Int = IntLanes<V>;
    using UInt = UIntLanes<V>;
    const V zero {};
    const float ln2Hi = 6.9313812256e-01f;
    const float ln2Lo = 9.0580006145e-06f;
    const UInt magnitude = bitsOf(a) & 0x7fffffffu;
    const Int negative = a < 0.0f;

    // Argument reduction: a = k ln2 + x, with c the rounding error of x.
    const Int reduced = magnitude > 0x3eb17218u;
    const Int nearLn2 = magnitude < 0x3F851592u;
    const V sign = choose(negative, zero - 1.0f, zero + 1.0f);
    const V rounding = choose(negative, zero - 0.5f, zero + 0.5f);
    const Int roundedK = __builtin_convertvector(1.4426950216e+00f * a + rounding, Int);
    const V roundedT = __builtin_convertvector(roundedK, V);
    const V hi = choose(nearLn2, a - sign * ln2Hi, a - roundedT * ln2Hi);
    const V lo = choose(nearLn2, sign * ln2Lo, roundedT * ln2Lo);
    const Int unitK = (negative & -1) | (~negative & 1);
    const Int k = reduced & ((nearLn2 & unitK) | (~nearLn2 & roundedK));
    const V x = choose(reduced, hi - lo, a);
    const V c = choose(reduced, (hi - x) - lo, zero);

    const V hfx = 0.5f * x;
    const V hxs = x * hfx;
    // Rational approximation on the reduced range, coefficients Q5 down to Q1.
    V series = hxs * -2.0109921195e-07f;
    series = hxs * (4.0082177293e-06f + series);
    series = hxs * (-7.9365076090e-05f + series);
    series = hxs * (1.5873016091e-03f + series);
    const V r1 = 1.0f + hxs * (-3.3333335072e-02f + series);
    const V t = 3.0f - r1 * hfx;
    const V e0 = hxs * ((r1 - t) / (6.0f - x * t));
    const V whenZero = x - (x * e0 - hxs);

    const V e = (x * (e0 - c) - c) - hxs;
    const V whenMinusOne = 0.5f * (x - e) - 0.5f;
    const V whenOne = choose(x < -0.25f, -2.0f * (e - (x + 0.5f)), 1.0f + 2.0f * (x - e));
    const UInt exponentShift = std::bit_cast<UInt>(k) << 23;
    // 2^-k from its exponent bits; only lanes with 0 < k <= 56 use it.
    const V powerOfHalf = fromBits<V>(std::bit_cast<UInt>(127 - k) << 23);
    const V wide = fromBits<V>(bitsOf(1.0f - (e - x)) + exponentShift) - 1.0f;
    const V middle = fromBits<V>(bitsOf((1.0f - powerOfHalf) - (e - x)) + exponentShift);
    const V large = fromBits<V>(bitsOf((x - (e + powerOfHalf)) + 1.0f) + exponentShift);

    V result = choose(k < 23, middle, large);
    result = choose((k <= -2) | (k > 56), wide, result);
    result = choose(k == 1, whenOne, result);
    result = choose(k == -1, whenMinusOne, result);
    result = choose(k == 0, whenZero, result);
    // Below 2^-25 expm1 returns its argument.
    return choose(magnitude < 0x33000000u, a, result);
}

// tanh of finite or non-finite values; lanes are independent and equal std::tanh bit for bit.
template <typename V>
[[gnu::always_inline]] inline V tanhLanes(V x)
{
    using Int = IntLanes<V>;
    using UInt = UIntLanes<V>;
    constexpr int lanes = sizeof(V) / sizeof(float);
    const UInt magnitude = bitsOf(x) & 0x7fffffffu;
    const Int nonFinite = magnitude >= 0x7f800000u;
    int anyNonFinite = 0;
    for (int lane = 0; lane < lanes; ++lane)
        anyNonFinite |= nonFinite[lane];
    if (anyNonFinite != 0)
    {
        V y {};
        for (int lane = 0; lane < lanes; ++lane)
            y[lane] = std::tanh(x[lane]);
        return y;
    }

    const V absolute = fromBits<V>(magnitude);
    const Int aboveOne = magnitude >= 0x3f800000u;
    const V argument = choose(aboveOne, 2.0f * absolute, -2.0f * absolute);
    const V t = expm1ForTanh(argument);
    // Both branches divide by t + 2: one division serves them.
    const V quotient = choose(aboveOne, V {} + 2.0f, -t) / (t + 2.0f);
    V z = choose(aboveOne, 1.0f - quotient, quotient);
    z = choose(magnitude >= 0x41b00000u, V {} + (1.0f - 1.0e-30f), z);
    z = fromBits<V>(bitsOf(z) ^ (bitsOf(x) & 0x80000000u));
    // Zero and values below 2^-55: x (1 + x).
    return choose(magnitude < 0x24000000u, x * (1.0f + x), z);
}
} // namespace exact_tanh

inline Float4 tanh4(Float4 x)
{
    return exact_tanh::tanhLanes(x);
}

// values[i] = std::tanh(values[i]) for i below count, bit for bit; eight at a time where the processor has
// AVX2, then four at a time.
void tanhInPlace(float* values, int count);
} // namespace dsp
