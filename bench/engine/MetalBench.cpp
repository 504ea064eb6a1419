// One closed hat, open hat and cymbal hit at full decay rendered through the engine.
#include "bench/engine/VoiceHitBench.h"

// Times three voices through the shared hit helper, each with its own decay parameter at 127 and a
// predicate that reads its active flag. An untimed first hit runs until that flag clears, which
// fixes the frames rendered per iteration.
static void BM_ClosedHatHit(benchmark::State& state)
{
    benchmarkVoiceHit(state, kClosedHat, {{"ch_decay", "127"}},
                      [](const DrumEngine& engine) { return engine.closedHat.active; });
}
BENCHMARK(BM_ClosedHatHit)->Unit(benchmark::kMillisecond);

static void BM_OpenHatHit(benchmark::State& state)
{
    benchmarkVoiceHit(state, kOpenHat, {{"oh_decay", "127"}},
                      [](const DrumEngine& engine) { return engine.openHat.active; });
}
BENCHMARK(BM_OpenHatHit)->Unit(benchmark::kMillisecond);

static void BM_CymbalHit(benchmark::State& state)
{
    benchmarkVoiceHit(state, kCymbal, {{"cy_decay", "127"}},
                      [](const DrumEngine& engine) { return engine.cymbal.active; });
}
BENCHMARK(BM_CymbalHit)->Unit(benchmark::kMillisecond);
