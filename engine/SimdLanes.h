// Vectors of four and eight float lanes, the lane-wise operations built on them and the processor
// features that choose the wider paths. Each lane computes exactly what the scalar code would.
#pragma once

#include "engine/DspHelpers.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace dsp
{
// Four floats processed side by side. Each lane computes exactly what the scalar code would, so
// vectorising independent oscillators, filters or lanes this way leaves every result unchanged.
using Float4 = float __attribute__((vector_size(16)));
using Int4 = int32_t __attribute__((vector_size(16)));
// Eight lanes, for the paths built for AVX or AVX2 (functions marked target(...)) and chosen at run time.
using Float8 = float __attribute__((vector_size(32)));
using Int8 = int32_t __attribute__((vector_size(32)));

inline Float4 load4(const float* source)
{
    Float4 v;
    std::memcpy(&v, source, sizeof v);
    return v;
}

inline void store4(float* destination, Float4 v)
{
    std::memcpy(destination, &v, sizeof v);
}

inline Float4 splat4(float x)
{
    return Float4 {x, x, x, x};
}

// x in every lane of a four- or eight-lane vector.
template <typename V>
[[gnu::always_inline]] inline V splat(float x)
{
    V v;
    for (int lane = 0; lane < static_cast<int>(sizeof(V) / sizeof(float)); ++lane)
        v[lane] = x;
    return v;
}

// Lane-wise choice: where the mask lane has all bits set take a, else b.
inline Float4 select4(Int4 mask, Float4 a, Float4 b)
{
    const Int4 chosen = (mask & std::bit_cast<Int4>(a)) | (~mask & std::bit_cast<Int4>(b));
    return std::bit_cast<Float4>(chosen);
}

// Whether this processor runs AVX (eight-lane float arithmetic) and AVX2 (eight-lane integer arithmetic
// too); the wider paths are chosen by them once, at program start.
// VEXIL_PORTABLE_LANES builds the engine as if neither were there.
inline bool processorHasAvx()
{
#if (defined(__x86_64__) || defined(__i386__)) && !defined(VEXIL_PORTABLE_LANES)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
#else
    return false;
#endif
}

inline bool processorHasAvx2()
{
#if (defined(__x86_64__) || defined(__i386__)) && !defined(VEXIL_PORTABLE_LANES)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

// The exact vector sine and exp follow libm's FMA build step for step: they need FMA as well as AVX2.
inline bool processorHasAvx2AndFma()
{
#if (defined(__x86_64__) || defined(__i386__)) && !defined(VEXIL_PORTABLE_LANES)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

// std::trunc lane by lane: a value of 2^23 or more in magnitude (or not finite) is already whole, and a
// truncation to zero keeps the value's sign, as std::trunc does.
inline Float4 trunc4(Float4 x)
{
    const Int4 bits = std::bit_cast<Int4>(x);
    const Int4 small = (bits & 0x7fffffff) < 0x4b000000;
    const Float4 whole = __builtin_convertvector(__builtin_convertvector(x, Int4), Float4);
    const Float4 signedWhole = std::bit_cast<Float4>(std::bit_cast<Int4>(whole) | (bits & INT32_MIN));
    return select4(small, signedWhole, x);
}

// quantiseStored lane by lane.
inline Float4 quantiseStored4(Float4 x)
{
    return trunc4(x * 2048.0f) / 2048.0f;
}

// Rows become columns: on return rows[c][r] holds what rows[r][c] held.
inline void transpose4(Float4 rows[4])
{
    const Float4 low01 = __builtin_shuffle(rows[0], rows[1], Int4 {0, 4, 1, 5});
    const Float4 high01 = __builtin_shuffle(rows[0], rows[1], Int4 {2, 6, 3, 7});
    const Float4 low23 = __builtin_shuffle(rows[2], rows[3], Int4 {0, 4, 1, 5});
    const Float4 high23 = __builtin_shuffle(rows[2], rows[3], Int4 {2, 6, 3, 7});
    rows[0] = __builtin_shuffle(low01, low23, Int4 {0, 1, 4, 5});
    rows[1] = __builtin_shuffle(low01, low23, Int4 {2, 3, 6, 7});
    rows[2] = __builtin_shuffle(high01, high23, Int4 {0, 1, 4, 5});
    rows[3] = __builtin_shuffle(high01, high23, Int4 {2, 3, 6, 7});
}

// Four second-order sections side by side, one per lane, each with its own coefficients and state.
struct BiquadBank4
{
    Float4 b0, b1, b2, a1, a2;
    Float4 s1, s2;
};

// Lane l of the bank takes section l's coefficients; all states start at zero.
inline void biquadBankDesign(BiquadBank4& bank, const Biquad* sections[4])
{
    for (int l = 0; l < 4; ++l)
    {
        bank.b0[l] = sections[l]->b0;
        bank.b1[l] = sections[l]->b1;
        bank.b2[l] = sections[l]->b2;
        bank.a1[l] = sections[l]->a1;
        bank.a2[l] = sections[l]->a2;
    }
    bank.s1 = bank.s2 = Float4 {};
}

// The same arithmetic as biquadProcess, lane by lane.
inline Float4 biquadBankProcess(BiquadBank4& bank, Float4 x)
{
    const Float4 y = bank.b0 * x + bank.s1;
    bank.s1 = bank.b1 * x - bank.a1 * y + bank.s2;
    bank.s2 = bank.b2 * x - bank.a2 * y;
    return y;
}
} // namespace dsp
