// Once the engine is at rest it skips its silent work, straight and behind the rate converter. Neither
// the samples nor the state it leaves may show that it did.
#include "engine/DrumEngine.h"
#include "processor/EngineRenderer.h"
#include "tests/engine/SameBits.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
// What one run of the scene leaves behind: the sound and the engine that made it, so that two runs
// can be compared in both.
struct Take
{
    // Left, right, then the separate outputs, each whole.
    std::array<std::vector<float>, 2 + kVoiceCount> channels;
    // Handed out with the take so that the engine's final bytes can still be compared after
    // renderScene has returned.
    std::unique_ptr<DrumEngine> engine;
    // Whether the engine was at rest after any block.
    bool rested = false;
};

// A hit into long effect tails, the silence after it with changes made in the silence (a delay glide,
// volume, compressor, tempo, a mute), then a second hit; in blocks of varying length. With `mayRest`
// false every block is one sample long and the rest flag is cleared before it, so the engine takes its
// full path every time, as it did before it could rest.
Take renderScene(double rate, uint32_t separateMask, bool mayRest)
{
    Take take;
    take.engine = std::make_unique<DrumEngine>();
    DrumEngine& engine = *take.engine;
    // The engine runs at its own fixed rate whatever `rate` is; the renderer, prepared with `rate`
    // below, bridges the two.
    engineInit(engine, static_cast<float>(EngineRenderer::kEngineRate));
    for (const auto& [id, value] :
         std::initializer_list<std::pair<const char*, const char*>> {{"bd_rev", "90"},
                                                                     {"sd_dly", "100"},
                                                                     {"cp_rev", "127"},
                                                                     {"rev_decay", "110"},
                                                                     {"dly_fdbk", "90"},
                                                                     {"comp", "90"},
                                                                     {"master_dist", "3"},
                                                                     {"master_drive", "50"}})
        engineSetParam(engine, id, value);

    EngineRenderer renderer;
    renderer.prepare(rate);
    // `nextBlock` lives outside the lambda, so the cycle of lengths goes on across render calls
    // and the parameter changes fall at varying places in it.
    constexpr std::array<int, 6> kBlocks {1, 17, 64, 300, 512, 1023};
    size_t nextBlock = 0;
    std::vector<float> left, right;
    std::array<std::vector<float>, kVoiceCount> separate;
    auto render = [&](double seconds)
    {
        // The length is cut to whole samples in the same way for both takes, and min shortens the
        // last block to fit. Each change and hit therefore falls on the same sample in both,
        // however the blocks are divided.
        for (int remaining = static_cast<int>(seconds * rate); remaining > 0;)
        {
            const int n = mayRest ? std::min(remaining, kBlocks[nextBlock++ % kBlocks.size()]) : 1;
            // Filled with -1 so that a sample the renderer does not write stands out. If the
            // resting path skipped the writing along with the work, -1 would meet the silence of
            // the full take.
            left.assign(static_cast<size_t>(n), -1.0f);
            right.assign(static_cast<size_t>(n), -1.0f);
            // The renderer gets a buffer for each voice, but only voices with their bit in
            // `separateMask` are collected below; the other channels stay empty in both takes.
            std::array<float*, kVoiceCount> pointers {};
            for (int v = 0; v < kVoiceCount; ++v)
            {
                separate[static_cast<size_t>(v)].assign(static_cast<size_t>(n), -1.0f);
                pointers[static_cast<size_t>(v)] = separate[static_cast<size_t>(v)].data();
            }
            if (!mayRest)
                engine.atRest = 0;
            renderer.render(engine, n, left.data(), right.data(), pointers.data(), separateMask);
            take.rested = take.rested || engineAtRest(engine);
            take.channels[0].insert(take.channels[0].end(), left.begin(), left.end());
            take.channels[1].insert(take.channels[1].end(), right.begin(), right.end());
            for (int v = 0; v < kVoiceCount; ++v)
                if ((separateMask & (1u << v)) != 0)
                    take.channels[2 + static_cast<size_t>(v)].insert(
                        take.channels[2 + static_cast<size_t>(v)].end(),
                        separate[static_cast<size_t>(v)].begin(), separate[static_cast<size_t>(v)].end());
            remaining -= n;
        }
    };

    engineTrigger(engine, kBassDrum, 127, 1.0f);
    engineTrigger(engine, kSnare, 100, 1.0f);
    engineTrigger(engine, kClap, 127, 1.0f);
    // Long enough for the tails to die away so that the engine comes to rest before the changes
    // start. The test asserts that it did rest.
    render(12.0);
    engineSetParam(engine, "dly_time", "2");
    render(0.5);
    engineSetParam(engine, "volume", "80");
    engineSetParam(engine, "comp", "30");
    render(0.5);
    engineSetParam(engine, "dly_bpm", "97.5");
    engineSetMuteMask(engine, 1 << kSnare);
    render(0.5);
    engineSetMuteMask(engine, 0);
    render(0.5);
    // The second hits sound through whatever the silence left in the engine, so a glide or setting
    // that did not keep up while resting shows in the samples too.
    engineTrigger(engine, kSnare, 127, 1.0f);
    engineTrigger(engine, kOpenHat, 90, 1.0f);
    render(2.0);
    return take;
}

// `rate` is the device rate. Bit v of `separateMask` asks for voice v's own output, and 0 asks for
// none.
struct RestCase
{
    double rate;
    uint32_t separateMask;
};

class EngineRest : public testing::TestWithParam<RestCase>
{
};
} // namespace

TEST_P(EngineRest, SkippingTheSilenceChangesNoSampleAndNoState)
{
    const RestCase scene = GetParam();
    const Take full = renderScene(scene.rate, scene.separateMask, false);
    const Take resting = renderScene(scene.rate, scene.separateMask, true);

    // Without this, two takes that both ran the full path would match and prove nothing.
    ASSERT_TRUE(resting.rested) << "the scene never brought the engine to rest";
    for (size_t c = 0; c < full.channels.size(); ++c)
    {
        ASSERT_EQ(full.channels[c].size(), resting.channels[c].size());
        size_t differing = 0;
        // Each difference is counted, but only the first is reported: `differing` is 0 when it is
        // compared there and 1 afterwards, so a shifted channel does not flood the log.
        for (size_t i = 0; i < full.channels[c].size(); ++i)
            if (!sameBits(full.channels[c][i], resting.channels[c][i]) && differing++ == 0)
                ADD_FAILURE() << "channel " << c << " differs first at sample " << i;
        EXPECT_EQ(differing, 0u) << "channel " << c;
    }

    // The flag is the one field allowed to differ, so it is cleared in both. memcmp then compares
    // the whole object, so a field that depends on the engine's own address would break this
    // check.
    full.engine->atRest = resting.engine->atRest = 0;
    EXPECT_EQ(std::memcmp(full.engine.get(), resting.engine.get(), sizeof(DrumEngine)), 0);
}

INSTANTIATE_TEST_SUITE_P(Rates, EngineRest,
                         testing::Values(RestCase {44100.0, 0}, RestCase {48000.0, 0}, RestCase {22050.0, 0},
                                         RestCase {96000.0, (1u << kSnare) | (1u << kClap)},
                                         RestCase {44100.0, 1u << kBassDrum}));

// The plain TEST can share the name EngineRest because the parameterised suite is registered under
// the prefix Rates.
TEST(EngineRest, ATriggerParameterOrMuteEndsTheRest)
{
    auto engine = std::make_unique<DrumEngine>();
    engineInit(*engine, 44100.0f);
    std::vector<float> left(4096), right(4096);
    // Renders until the engine rests, for at most 200 blocks of 4096 samples, which is 819200
    // samples or about 18.6 seconds at 44100 Hz. False means that it never came to rest.
    auto restAgain = [&]
    {
        for (int i = 0; i < 200 && !engineAtRest(*engine); ++i)
            engineRender(*engine, left.data(), right.data(), 4096);
        return engineAtRest(*engine);
    };

    // Rest is asserted before each change; otherwise an engine that never rested would pass the
    // EXPECT_FALSE checks below.
    ASSERT_TRUE(restAgain());
    engineTrigger(*engine, kClosedHat, 100, 1.0f);
    EXPECT_FALSE(engineAtRest(*engine));
    ASSERT_TRUE(restAgain());
    engineSetParam(*engine, "dly_time", "3");
    EXPECT_FALSE(engineAtRest(*engine));
    ASSERT_TRUE(restAgain());
    // Nothing is sounding at this point, yet a new mute mask still has to end the rest.
    engineSetMuteMask(*engine, 1);
    EXPECT_FALSE(engineAtRest(*engine));
}
