// Derived from the single-precision sine of Arm's optimized-routines as built into glibc 2.36 for
// processors with FMA (s_sinf.c, s_sincosf.h and x86's sincosf_poly.h):
// Copyright (c) 2018 Arm Ltd. Licensed under the MIT licence.
#include "engine/ExactSine.h"

#include "engine/SimdLanes.h"

#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace
{
#if (defined(__x86_64__) || defined(__i386__)) && !defined(VEXIL_PORTABLE_LANES)
// clang-format off
// The library's reduction by pi / 2 (the inverse scaled by 2^24 for its fast rounding) and polynomials.
constexpr double kHalfPiInverseScaled = 0x1.45f306dc9c883p+23;
constexpr double kHalfPi              = 0x1.921fb54442d18p+0;
constexpr double kCosine0 =  0x1.0000000000000p+0;
constexpr double kCosine1 = -0x1.ffffffd0c621cp-2;
constexpr double kCosine2 =  0x1.55553e1068f19p-5;
constexpr double kCosine3 = -0x1.6c087e89a359dp-10;
constexpr double kCosine4 =  0x1.99343027bf8c3p-16;
constexpr double kSine1   = -0x1.555545995a603p-3;
constexpr double kSine2   =  0x1.1107605230bc4p-7;
constexpr double kSine3   = -0x1.994eb3774cf24p-13;
// clang-format on
// Magnitudes (as bits) from which the library reduces another way, and below which it returns x itself.
constexpr int kLargeMagnitudeBits = 0x42f00000; // 120
constexpr int kTinyMagnitudeBits = 0x39800000;  // 2^-12

__attribute__((target("avx2,fma"))) void sineFourLanes(const float* x, float* y)
{
    const __m128 single = _mm_loadu_ps(x);
    const __m128i magnitude = _mm_and_si128(_mm_castps_si128(single), _mm_set1_epi32(0x7fffffff));
    if (_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(magnitude, _mm_set1_epi32(kLargeMagnitudeBits - 1))))
        != 0)
    {
        for (int lane = 0; lane < 4; ++lane)
            y[lane] = std::sin(x[lane]);
        return;
    }

    // x = n pi / 2 + r with |r| <= pi / 4: the quadrant n picks sine or cosine of r and the sign.
    const __m256d wide = _mm256_cvtps_pd(single);
    const __m128i truncated = _mm256_cvttpd_epi32(_mm256_mul_pd(wide, _mm256_set1_pd(kHalfPiInverseScaled)));
    const __m128i quadrant = _mm_srai_epi32(_mm_add_epi32(truncated, _mm_set1_epi32(0x800000)), 24);
    const __m256d r = _mm256_fnmadd_pd(_mm256_cvtepi32_pd(quadrant), _mm256_set1_pd(kHalfPi), wide);
    const __m256d r2 = _mm256_mul_pd(r, r);

    const __m256d sineHigh = _mm256_fmadd_pd(r2, _mm256_set1_pd(kSine3), _mm256_set1_pd(kSine2));
    const __m256d r3 = _mm256_mul_pd(r2, r);
    const __m256d r7 = _mm256_mul_pd(r2, r3);
    const __m256d sineLow = _mm256_fmadd_pd(r3, _mm256_set1_pd(kSine1), r);
    const __m256d sine = _mm256_fmadd_pd(sineHigh, r7, sineLow);

    const __m256d r4 = _mm256_mul_pd(r2, r2);
    const __m256d cosineLow = _mm256_fmadd_pd(r2, _mm256_set1_pd(kCosine1), _mm256_set1_pd(kCosine0));
    const __m256d cosineHigh = _mm256_fmadd_pd(r2, _mm256_set1_pd(kCosine4), _mm256_set1_pd(kCosine3));
    const __m256d r6 = _mm256_mul_pd(r2, r4);
    const __m256d cosineMiddle = _mm256_fmadd_pd(r4, _mm256_set1_pd(kCosine2), cosineLow);
    const __m256d cosine = _mm256_fmadd_pd(cosineHigh, r6, cosineMiddle);

    // Odd quadrants take the cosine; quadrants 2 and 3 negate (exactly, as the library's negated table
    // and sign do).
    const __m256i quadrantWide = _mm256_cvtepi32_epi64(quadrant);
    const __m256i odd =
        _mm256_cmpeq_epi64(_mm256_and_si256(quadrantWide, _mm256_set1_epi64x(1)), _mm256_set1_epi64x(1));
    const __m256i negative = _mm256_slli_epi64(_mm256_and_si256(quadrantWide, _mm256_set1_epi64x(2)), 62);
    const __m256d chosen = _mm256_blendv_pd(sine, cosine, _mm256_castsi256_pd(odd));
    const __m128 result = _mm256_cvtpd_ps(_mm256_xor_pd(chosen, _mm256_castsi256_pd(negative)));

    const __m128i tiny = _mm_cmpgt_epi32(_mm_set1_epi32(kTinyMagnitudeBits), magnitude);
    _mm_storeu_ps(y, _mm_blendv_ps(result, single, _mm_castsi128_ps(tiny)));
}

bool wideSineAvailable()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}
#else
void sineFourLanes(const float* x, float* y)
{
    dsp::sineLanesScalar(x, y, 4);
}

bool wideSineAvailable()
{
    return false;
}
#endif

const bool wideSine = wideSineAvailable();
} // namespace

namespace dsp
{
void sineLanesScalar(const float* x, float* y, int count)
{
    for (int i = 0; i < count; ++i)
        y[i] = std::sin(x[i]);
}

void sineLanes(const float* x, float* y, int count)
{
    int done = 0;
    if (wideSine)
        for (; done + 4 <= count; done += 4)
            sineFourLanes(x + done, y + done);
    sineLanesScalar(x + done, y + done, count - done);
}
} // namespace dsp
