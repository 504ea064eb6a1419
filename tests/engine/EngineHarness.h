// Shared helpers for engine tests: a heap-allocated engine and simple audio measurements.
#pragma once

#include "engine/DrumEngine.h"

#include <cmath>
#include <memory>
#include <vector>

// Builds ready-to-use engines, renders stretches of stereo audio from them and measures the
// samples. Rendering advances the engine, so successive renderFrames calls return consecutive
// stretches of one signal.
struct RenderedAudio
{
    std::vector<float> left, right;
};

inline std::unique_ptr<DrumEngine> makeEngine(float sampleRate = 44100.0f)
{
    auto engine = std::make_unique<DrumEngine>();
    engineInit(*engine, sampleRate);
    return engine;
}

inline RenderedAudio renderFrames(DrumEngine& engine, int frames)
{
    RenderedAudio audio {std::vector<float>(static_cast<size_t>(frames)),
                         std::vector<float>(static_cast<size_t>(frames))};
    engineRender(engine, audio.left.data(), audio.right.data(), frames);
    return audio;
}

// The range is cut to the samples there are, and an empty one gives 0, the same as silence.
inline float peakOf(const std::vector<float>& samples, size_t from = 0, size_t to = SIZE_MAX)
{
    float peak = 0.0f;
    for (size_t i = from; i < std::min(to, samples.size()); ++i)
        peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

// Frequency from rising zero crossings over a stretch of a (nearly) periodic signal.
inline double zeroCrossingFrequency(const std::vector<float>& samples, size_t from, size_t to,
                                    double sampleRate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = from + 1; i < to && i < samples.size(); ++i)
    {
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
        {
            // A straight line between the two samples places the crossing: -1 followed by 3 puts
            // it 0.25 after the first.
            const double position =
                static_cast<double>(i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]);
            if (first < 0.0)
                first = position;
            last = position;
            ++crossings;
        }
    }
    // Crossings enclose one period fewer than their number: three at 100, 200 and 300 give 2 *
    // 44100 / 200 = 441 Hz. With fewer than two there is no period, so the result is 0.
    return crossings > 1 ? (crossings - 1) * sampleRate / (last - first) : 0.0;
}
