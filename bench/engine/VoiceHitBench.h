// One hit of a voice rendered through the whole engine until its generator stops, as a benchmark.
#pragma once

#include "bench/BenchSupport.h"
#include "engine/DrumEngine.h"

#include <functional>
#include <memory>
#include <vector>

struct VoiceHitSetting
{
    const char* id;
    const char* value;
};

inline void benchmarkVoiceHit(benchmark::State& state, int voice,
                              std::initializer_list<VoiceHitSetting> settings,
                              const std::function<bool(const DrumEngine&)>& sounding)
{
    auto engine = std::make_unique<DrumEngine>();
    engineInit(*engine, 44100.0f);
    for (const VoiceHitSetting& setting : settings)
        engineSetParam(*engine, setting.id, setting.value);
    constexpr int kBlock = 128;
    std::vector<float> left(kBlock), right(kBlock);

    // The hit's length at these settings, measured once so every iteration renders the same work.
    engineTrigger(*engine, voice, 127, 1.0f);
    int64_t hitFrames = 0;
    while (sounding(*engine))
    {
        engineRender(*engine, left.data(), right.data(), kBlock);
        hitFrames += kBlock;
    }

    for (auto _ : state)
    {
        engineTrigger(*engine, voice, 127, 1.0f);
        for (int64_t done = 0; done < hitFrames; done += kBlock)
            engineRender(*engine, left.data(), right.data(), kBlock);
        benchmark::DoNotOptimize(left.data());
    }
    reportRealTimeFactor(state, hitFrames, 44100.0);
}
