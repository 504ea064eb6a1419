// The whole engine: all eight voices retriggered every 50 ms with reverb and delay sends, and idle.
#include "bench/BenchSupport.h"
#include "engine/DrumEngine.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace
{
// Measures the rendering speed of the complete engine under dense playing and in silence. Both
// benchmarks set up their engine before the timed loop and render through the same helper, which
// reuses one small buffer pair, so earlier audio is overwritten. The engine is kept between
// iterations, so whatever still rings carries over into the next one. Each benchmark then reports
// the frames of one iteration as a real-time factor.
constexpr double kRate = 44100.0;
constexpr int kBlock = 128;
// 50 ms between hits.
constexpr int kHitInterval = 2205;
// One second of hits per iteration.
constexpr int kHitsPerIteration = 20;

std::unique_ptr<DrumEngine> makeBenchEngine()
{
    auto engine = std::make_unique<DrumEngine>();
    engineInit(*engine, static_cast<float>(kRate));
    return engine;
}

// Both vectors must hold at least kBlock samples, because every call starts again at their first
// element. The last block is shortened so that exactly the requested frames are rendered: 2205
// becomes 17 blocks of 128 and one of 29.
void renderSpan(DrumEngine& engine, std::vector<float>& left, std::vector<float>& right, int frames)
{
    for (int done = 0; done < frames; done += kBlock)
        engineRender(engine, left.data(), right.data(), std::min(kBlock, frames - done));
}
} // namespace

static void BM_EngineAllVoicesEvery50ms(benchmark::State& state)
{
    auto engine = makeBenchEngine();
    char id[16];
    for (const char* prefix : kVoicePrefixes)
    {
        std::snprintf(id, sizeof id, "%s_rev", prefix);
        engineSetParam(*engine, id, "64");
        std::snprintf(id, sizeof id, "%s_dly", prefix);
        engineSetParam(*engine, id, "64");
    }
    std::vector<float> left(kBlock), right(kBlock);

    for (auto _ : state)
    {
        for (int hit = 0; hit < kHitsPerIteration; ++hit)
        {
            for (int voice = 0; voice < kVoiceCount; ++voice)
                engineTrigger(*engine, voice, 127, 1.0f);
            renderSpan(*engine, left, right, kHitInterval);
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    reportRealTimeFactor(state, static_cast<int64_t>(kHitsPerIteration) * kHitInterval, kRate);
}
BENCHMARK(BM_EngineAllVoicesEvery50ms)->Unit(benchmark::kMillisecond);

static void BM_EngineIdle(benchmark::State& state)
{
    auto engine = makeBenchEngine();
    std::vector<float> left(kBlock), right(kBlock);
    // Two seconds of silence let the delay go idle as well as the reverb.
    renderSpan(*engine, left, right, 2 * kDelayBufferLength);

    for (auto _ : state)
    {
        renderSpan(*engine, left, right, static_cast<int>(kRate));
        benchmark::DoNotOptimize(left.data());
    }
    reportRealTimeFactor(state, static_cast<int64_t>(kRate), kRate);
}
BENCHMARK(BM_EngineIdle)->Unit(benchmark::kMillisecond);
