// One bass drum hit rendered through the whole engine until the voice has stopped.
#include "BenchSupport.h"
#include "DrumEngine.h"

#include <memory>
#include <vector>

static void BM_BassDrumHit(benchmark::State& state)
{
    auto engine = std::make_unique<DrumEngine>();
    engineInit(*engine, 44100.0f);
    engineSetParam(*engine, "bd_decay", "127");
    constexpr int kBlock = 128;
    std::vector<float> left(kBlock), right(kBlock);

    // The hit's length at this decay, measured once so every iteration renders the same work.
    engineTrigger(*engine, kBassDrum, 127, 1.0f);
    int64_t hitFrames = 0;
    while (engine->bassDrum.active)
    {
        engineRender(*engine, left.data(), right.data(), kBlock);
        hitFrames += kBlock;
    }

    for (auto _ : state)
    {
        engineTrigger(*engine, kBassDrum, 127, 1.0f);
        for (int64_t done = 0; done < hitFrames; done += kBlock)
            engineRender(*engine, left.data(), right.data(), kBlock);
        benchmark::DoNotOptimize(left.data());
    }
    reportRealTimeFactor(state, hitFrames, 44100.0);
}
BENCHMARK(BM_BassDrumHit)->Unit(benchmark::kMillisecond);
