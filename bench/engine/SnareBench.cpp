// One snare hit at full decay rendered through the engine.
#include "bench/engine/VoiceHitBench.h"

static void BM_SnareHit(benchmark::State& state)
{
    benchmarkVoiceHit(state, kSnare, {{"sd_decay", "127"}, {"sd_snappy", "127"}},
                      [](const DrumEngine& engine) { return engine.snare.active; });
}
BENCHMARK(BM_SnareHit)->Unit(benchmark::kMillisecond);
