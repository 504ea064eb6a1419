// Small building blocks shared by every voice and effect: rates, one-poles, the high-pass, noise.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace dsp
{
inline constexpr double kTwoPi = 6.283185307179586;
// Ln(1000): an envelope exp(-kSixtyDb * t / T) is 60 dB down after T seconds.
inline constexpr double kSixtyDb = 6.9077553;
inline constexpr float kSixtyDbSingle = static_cast<float>(kSixtyDb);

// Coefficient formulas need a sane rate; a rate below 8 kHz or not finite falls back to 44.1 kHz.
inline double usableRate(double sampleRate)
{
    return (std::isfinite(sampleRate) && sampleRate >= 8000.0) ? sampleRate : 44100.0;
}

// Filter cut-offs stay between 10 Hz and 0.45 x rate, clear of DC and of Nyquist.
inline double limitCutoff(double cutoffHz, double sampleRate)
{
    double hz = cutoffHz;
    if (!(hz >= 10.0))
        hz = 10.0;
    if (hz > 0.45 * sampleRate)
        hz = 0.45 * sampleRate;
    return hz;
}

// c = 1 - exp(-2 pi f / rate), with f kept between 10 Hz and 0.45 x rate.
inline float onePoleCoefficient(double cutoffHz, double sampleRate)
{
    const double rate = usableRate(sampleRate);
    return static_cast<float>(1.0 - std::exp(-kTwoPi * limitCutoff(cutoffHz, rate) / rate));
}

// One step of a one-pole low-pass (or glide) towards target; returns the new state.
inline float onePoleStep(float& state, float target, float coefficient)
{
    state += (target - state) * coefficient;
    return state;
}

// Per-sample factor of an exponential decay with the given time constant.
inline float decayFactor(double timeConstantSeconds, double sampleRate)
{
    return static_cast<float>(std::exp(-1.0 / (timeConstantSeconds * sampleRate)));
}

// Second-order section in transposed direct form II; the designs below are the usual cookbook forms.
struct Biquad
{
    float b0, b1, b2, a1, a2;
    float s1, s2;
};

using HighPass = Biquad;

// alphaDivisor is the filter's 2Q: 1.414 or 1.4142 depending on the stage it was tuned in.
inline void highPassDesign(HighPass& filter, double cutoffHz, double sampleRate, double alphaDivisor)
{
    const double w = kTwoPi * cutoffHz / sampleRate;
    const double alpha = std::sin(w) / alphaDivisor;
    const double cosW = std::cos(w);
    const double a0 = 1.0 + alpha;
    filter.b0 = static_cast<float>((1.0 + cosW) / 2.0 / a0);
    filter.b1 = static_cast<float>(-(1.0 + cosW) / a0);
    filter.b2 = filter.b0;
    filter.a1 = static_cast<float>(-2.0 * cosW / a0);
    filter.a2 = static_cast<float>((1.0 - alpha) / a0);
}

// The effects' input high-pass: the cutoff is kept between 10 Hz and 0.45 x rate.
inline void highPassDesignLimited(HighPass& filter, double cutoffHz, double sampleRate, double alphaDivisor)
{
    highPassDesign(filter, std::max(std::min(0.45 * sampleRate, cutoffHz), 10.0), sampleRate, alphaDivisor);
}

inline void lowPassDesign(Biquad& filter, double cutoffHz, double sampleRate, double alphaDivisor)
{
    const double w = kTwoPi * cutoffHz / sampleRate;
    const double alpha = std::sin(w) / alphaDivisor;
    const double cosW = std::cos(w);
    const double a0 = 1.0 + alpha;
    filter.b0 = static_cast<float>((1.0 - cosW) / 2.0 / a0);
    filter.b1 = static_cast<float>((1.0 - cosW) / a0);
    filter.b2 = filter.b0;
    filter.a1 = static_cast<float>(-2.0 * cosW / a0);
    filter.a2 = static_cast<float>((1.0 - alpha) / a0);
}

// Band-pass with constant skirt gain: the peak gain is Q.
inline void bandPassDesign(Biquad& filter, double centreHz, double sampleRate, double alphaDivisor)
{
    const double w = kTwoPi * centreHz / sampleRate;
    const double alpha = std::sin(w) / alphaDivisor;
    const double cosW = std::cos(w);
    const double a0 = 1.0 + alpha;
    filter.b0 = static_cast<float>(std::sin(w) / 2.0 / a0);
    filter.b1 = 0.0f;
    filter.b2 = -filter.b0;
    filter.a1 = static_cast<float>(-2.0 * cosW / a0);
    filter.a2 = static_cast<float>((1.0 - alpha) / a0);
}

inline float biquadProcess(Biquad& filter, float x)
{
    const float y = filter.b0 * x + filter.s1;
    filter.s1 = filter.b1 * x - filter.a1 * y + filter.s2;
    filter.s2 = filter.b2 * x - filter.a2 * y;
    return y;
}

inline float highPassProcess(HighPass& filter, float x)
{
    return biquadProcess(filter, x);
}

// One step of the 32-bit xorshift (13, 17, 5); returns the new state.
inline uint32_t xorshiftStep(uint32_t& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// 32-bit xorshift (13, 17, 5) mapped to -1 .. 1.
inline float xorshiftNoise(uint32_t& state)
{
    return static_cast<float>(xorshiftStep(state)) * 4.656612873077393e-10f - 1.0f;
}

// Values this small are flushed to zero so decaying states never turn denormal.
inline float flushTiny(float x)
{
    return std::fabs(x) < 1e-20f ? 0.0f : x;
}

// One step of an exponential decay; flushed to zero before it could turn denormal.
inline float decayStep(float envelope, float factor)
{
    return flushTiny(envelope * factor);
}

// Values stored in the delay and reverb lines sit on a 1/2048 grid, truncated toward zero, so that
// decaying repeats end in exact zeros.
inline float quantiseStored(float x)
{
    return std::trunc(x * 2048.0f) / 2048.0f;
}

inline float smoothstep(float t)
{
    return t * t * (3.0f - 2.0f * t);
}

inline float clampUnit(float x)
{
    return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
}

// Flushes denormals to zero while in scope, as the audio callback around the engine does, so that
// filters and feedback loops decay to exact zeros (and the effects can go idle) wherever the engine runs.
// Only the floating-point control register is touched; the caller's mode is restored on exit.
class ScopedFlushDenormals
{
public:
#if defined(__SSE__) || defined(_M_X64)
    ScopedFlushDenormals() : saved(_mm_getcsr())
    {
        _mm_setcsr(saved | kFlushToZero | kDenormalsAreZero);
    }
    ~ScopedFlushDenormals()
    {
        _mm_setcsr(saved);
    }

private:
    static constexpr unsigned kFlushToZero = 0x8000;
    static constexpr unsigned kDenormalsAreZero = 0x0040;
    unsigned saved;
#elif defined(__aarch64__)
    ScopedFlushDenormals()
    {
        asm volatile("mrs %0, fpcr" : "=r"(saved));
        const uint64_t flushing = saved | kFlushToZero;
        asm volatile("msr fpcr, %0" : : "r"(flushing));
    }
    ~ScopedFlushDenormals()
    {
        asm volatile("msr fpcr, %0" : : "r"(saved));
    }

private:
    static constexpr uint64_t kFlushToZero = uint64_t {1} << 24;
    uint64_t saved;
#else
    ScopedFlushDenormals() = default;
#endif
    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;
};
} // namespace dsp
