// Frequency and level measurements on rendered voice audio.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

// Power at one frequency over [from, to), Hann-windowed (Goertzel).
inline double toneLevel(const std::vector<float>& samples, size_t from, size_t to, double hz,
                        double sampleRate)
{
    const double w = 2.0 * 3.141592653589793 * hz / sampleRate;
    const double coefficient = 2.0 * std::cos(w);
    const double length = static_cast<double>(to - from);
    double previous = 0.0, beforePrevious = 0.0;
    for (size_t i = from; i < to; ++i)
    {
        const double window =
            0.5 - 0.5 * std::cos(2.0 * 3.141592653589793 * static_cast<double>(i - from) / length);
        const double current = samples[i] * window + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    return previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
}

// Frequency of the strongest line between lowHz and highHz, scanned in steps of stepHz.
inline double strongestLineHz(const std::vector<float>& samples, size_t from, size_t to, double sampleRate,
                              double lowHz, double highHz, double stepHz = 0.25)
{
    double bestHz = lowHz, bestLevel = -1.0;
    for (double hz = lowHz; hz <= highHz; hz += stepHz)
    {
        const double level = toneLevel(samples, from, to, hz, sampleRate);
        if (level > bestLevel)
        {
            bestLevel = level;
            bestHz = hz;
        }
    }
    return bestHz;
}

inline double rmsOf(const std::vector<float>& samples, size_t from, size_t to)
{
    double sum = 0.0;
    to = std::min(to, samples.size());
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

// Zero crossings per second: a plain measure of how bright a noise is.
inline double crossingRate(const std::vector<float>& samples, size_t from, size_t to, double sampleRate)
{
    to = std::min(to, samples.size());
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i)
        if ((samples[i - 1] < 0.0f) != (samples[i] < 0.0f))
            ++crossings;
    return crossings * sampleRate / static_cast<double>(to - from);
}
