// Derived from the double-precision exp of Arm's optimized-routines as built into glibc 2.36 for
// processors with FMA (e_exp.c, e_exp_data.c):
// Copyright (c) 2018 Arm Ltd. Licensed under the MIT licence.
#include "engine/ExactExp.h"

#include "engine/ExpTable.h"

#include <cmath>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace
{
#if (defined(__x86_64__) || defined(__i386__)) && !defined(VEXIL_PORTABLE_LANES)
// clang-format off
// x = k ln2 / 128 + r: the library's reduction constants, the shift that rounds to an integer, and the
// polynomial for exp(r) - 1 - r from r^2 on.
constexpr double kInverseLn2Scaled = 0x1.71547652b82fep+7;
constexpr double kLn2ScaledHigh    = -0x1.62e42fefa0000p-8;
constexpr double kLn2ScaledLow     = -0x1.cf79abc9e3b3ap-47;
constexpr double kRoundingShift    = 0x1.8p52;
constexpr double kPolynomial2 = 0x1.ffffffffffdbdp-2;
constexpr double kPolynomial3 = 0x1.555555555543cp-3;
constexpr double kPolynomial4 = 0x1.55555cf172b91p-5;
constexpr double kPolynomial5 = 0x1.1111167a4d017p-7;
// clang-format on
// Exponent fields (as the top 12 bits without the sign) between which the library takes the main path:
// from 2^-54 up to, not including, 512. Below, it returns 1 + x.
constexpr int64_t kLowestMainExponent = 0x3c9;
constexpr int64_t kHighestMainExponent = 0x407;

__attribute__((target("avx2,fma"))) void expFourLanes(const double* x, double* y)
{
    const __m256d value = _mm256_loadu_pd(x);
    const __m256i exponent =
        _mm256_and_si256(_mm256_srli_epi64(_mm256_castpd_si256(value), 52), _mm256_set1_epi64x(0x7ff));
    const __m256i beyond = _mm256_cmpgt_epi64(exponent, _mm256_set1_epi64x(kHighestMainExponent));
    if (!_mm256_testz_si256(beyond, beyond))
    {
        for (int lane = 0; lane < 4; ++lane)
            y[lane] = std::exp(x[lane]);
        return;
    }

    const __m256d shift = _mm256_set1_pd(kRoundingShift);
    const __m256d shifted = _mm256_fmadd_pd(value, _mm256_set1_pd(kInverseLn2Scaled), shift);
    const __m256i k = _mm256_castpd_si256(shifted);
    const __m256d whole = _mm256_sub_pd(shifted, shift);
    __m256d r = _mm256_fmadd_pd(whole, _mm256_set1_pd(kLn2ScaledHigh), value);
    r = _mm256_fmadd_pd(whole, _mm256_set1_pd(kLn2ScaledLow), r);

    // 2^(k/128) = scale (1 + tail), from the table entry of k mod 128 and k's quotient in the exponent.
    const __m256i entry = _mm256_slli_epi64(_mm256_and_si256(k, _mm256_set1_epi64x(kExpTableEntries - 1)), 1);
    const auto* table = reinterpret_cast<const long long*>(kExpTable);
    const __m256d tail = _mm256_castsi256_pd(_mm256_i64gather_epi64(table, entry, 8));
    const __m256i scaleBits =
        _mm256_add_epi64(_mm256_i64gather_epi64(table + 1, entry, 8), _mm256_slli_epi64(k, 45));
    const __m256d scale = _mm256_castsi256_pd(scaleBits);

    const __m256d low = _mm256_fmadd_pd(r, _mm256_set1_pd(kPolynomial3), _mm256_set1_pd(kPolynomial2));
    const __m256d tailPlusR = _mm256_add_pd(r, tail);
    const __m256d r2 = _mm256_mul_pd(r, r);
    const __m256d high = _mm256_fmadd_pd(r, _mm256_set1_pd(kPolynomial5), _mm256_set1_pd(kPolynomial4));
    __m256d sum = _mm256_fmadd_pd(low, r2, tailPlusR);
    sum = _mm256_fmadd_pd(_mm256_mul_pd(r2, r2), high, sum);
    const __m256d result = _mm256_fmadd_pd(scale, sum, scale);

    const __m256i tiny = _mm256_cmpgt_epi64(_mm256_set1_epi64x(kLowestMainExponent), exponent);
    const __m256d nearOne = _mm256_add_pd(_mm256_set1_pd(1.0), value);
    _mm256_storeu_pd(y, _mm256_blendv_pd(result, nearOne, _mm256_castsi256_pd(tiny)));
}

bool wideExpAvailable()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}
#else
void expFourLanes(const double* x, double* y)
{
    dsp::expLanesScalar(x, y, 4);
}

bool wideExpAvailable()
{
    return false;
}
#endif

const bool wideExp = wideExpAvailable();
} // namespace

namespace dsp
{
void expLanesScalar(const double* x, double* y, int count)
{
    for (int i = 0; i < count; ++i)
        y[i] = std::exp(x[i]);
}

void expLanes(const double* x, double* y, int count)
{
    int done = 0;
    if (wideExp)
        for (; done + 4 <= count; done += 4)
            expFourLanes(x + done, y + done);
    expLanesScalar(x + done, y + done, count - done);
}
} // namespace dsp
