// One bass drum hit at full decay rendered through the whole engine until the voice has stopped.
#include "bench/engine/VoiceHitBench.h"

static void BM_BassDrumHit(benchmark::State& state)
{
    benchmarkVoiceHit(state, kBassDrum, {{"bd_decay", "127"}},
                      [](const DrumEngine& engine) { return engine.bassDrum.active; });
}
BENCHMARK(BM_BassDrumHit)->Unit(benchmark::kMillisecond);
