// The snare's hit length, release window, tonal stop and pitch, measured on its rendered samples.
#include "tests/engine/EngineHarness.h"

#include <gtest/gtest.h>

namespace
{
// Triggers the snare on fresh engines and checks sample counts, fade, pitch and silence. Nearly
// all the tests call the voice's trigger and render functions directly, so they see its samples
// before the engine's output stage; one sets the decay parameter and renders through the engine to
// show the same length comes out. Expected sample counts are seconds times this rate, so they hold
// at 44100 Hz only.
constexpr double kRate = 44100.0;

// The snare's own samples, from a trigger until it stops (at most maxFrames).
std::vector<float> renderSnareHit(Snare& snare, size_t maxFrames = 20000)
{
    std::vector<float> out;
    // The cap lies above the longest hit, 16323 samples, so a voice that never stops fails a size
    // check instead of hanging the test.
    while (snare.active && out.size() < maxFrames)
        out.push_back(snareRender(snare));
    return out;
}

std::unique_ptr<DrumEngine> snareEngine()
{
    return makeEngine(static_cast<float>(kRate));
}
} // namespace

TEST(Snare, LengthAndReleaseWindowFollowDecay)
{
    struct Case
    {
        float decay;
        double lengthSeconds, releaseSeconds, releaseStartSeconds;
        size_t samples;
    };
    // The rows fit length = decay x 0.37013605 s, with decay 0 acting as 0.01, and release = full
    // length minus this length, at most the length itself. At 0.598425 that is 0.37014 - 0.2215 =
    // 0.14864 s; at 0.5 the release already fills the hit. Samples round up: 0.2215 x 44100 =
    // 9768.2 gives 9769.
    const Case cases[] = {
        {1.0f, 0.37013605, 0.0, 0.37013605, 16323},
        {0.598425f, 0.22150, 0.14864, 0.07286, 9769},
        {0.5f, 0.18507, 0.18507, 0.0, 8162},
        {0.0f, 0.0037013605, 0.0037013605, 0.0, 164},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.decay);
        auto engine = snareEngine();
        snareTrigger(engine->snare, c.decay, 1.0f, 0.5f, 1.0f);
        EXPECT_NEAR(engine->snare.length, c.lengthSeconds, 1e-5);
        EXPECT_NEAR(engine->snare.release, c.releaseSeconds, 1e-5);
        EXPECT_NEAR(engine->snare.releaseStart, c.releaseStartSeconds, 1e-5);
        EXPECT_EQ(renderSnareHit(engine->snare).size(), c.samples);
    }
}

TEST(Snare, FullDecayThroughTheEngineLasts16323Samples)
{
    auto engine = snareEngine();
    engineSetParam(*engine, "sd_decay", "127");
    engineTrigger(*engine, kSnare, 127, 1.0f);
    // Stops one frame short, so the next single frame must be the one that clears active; stopping
    // early or late both fail.
    const RenderedAudio first = renderFrames(*engine, 16322);
    EXPECT_TRUE(engine->snare.active);
    renderFrames(*engine, 1);
    EXPECT_FALSE(engine->snare.active);
    EXPECT_GT(peakOf(first.left, 16000), 0.0f);
}

TEST(Snare, ReleaseGateLeavesTheOnsetAndFadesTheEndToSilence)
{
    // Fresh engines share the noise sequence, so both hits are identical until the release opens.
    auto full = snareEngine();
    auto released = snareEngine();
    snareTrigger(full->snare, 1.0f, 1.0f, 1.0f, 1.0f);
    snareTrigger(released->snare, 0.598425f, 1.0f, 1.0f, 1.0f);
    const std::vector<float> long_ = renderSnareHit(full->snare);
    const std::vector<float> short_ = renderSnareHit(released->snare);

    const auto releaseStart = static_cast<size_t>(0.07286 * kRate);
    for (size_t i = 0; i < releaseStart; ++i)
        ASSERT_EQ(long_[i], short_[i]) << i;
    // Within the release the hit is the ungated one times an exponential fade, e^-11.05 at its end.
    for (double u : {0.1, 0.5, 0.9})
    {
        const auto i = static_cast<size_t>((0.07286 + u * 0.14864) * kRate);
        // The scale and offset bring the fade to 1 at u = 0 and to almost 0 at u = 1, where
        // e^-11.05 alone would leave 0.0000159. At u = 0.5 the gate is 0.00399 - 0.00002 =
        // 0.00397.
        const double expectedGate = 1.0000159 * std::exp(-11.05 * u) - 0.0000158817;
        EXPECT_NEAR(short_[i] / long_[i], expectedGate, 0.01 * expectedGate) << u;
    }
    EXPECT_LT(peakOf(short_, short_.size() - 20), 1e-5f * peakOf(short_));
}

TEST(Snare, TuneStretchesTheTonalPartAndRaisesItsPitch)
{
    struct Case
    {
        float tune;
        size_t firstSilentSample;
        double settledHz;
    };
    // The tonal part stops when t x tune reaches 0.2498 s: 0.1249 s at tune 2.
    const Case cases[] = {{1.0f, 11016, 201.09442}, {2.0f, 5508, 402.18884}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.tune);
        auto engine = snareEngine();
        snareTrigger(engine->snare, 1.0f, c.tune, 0.0f, 1.0f);
        const std::vector<float> tonal = renderSnareHit(engine->snare);
        EXPECT_GT(peakOf(tonal, c.firstSilentSample - 100, c.firstSilentSample), 0.0f);
        EXPECT_EQ(peakOf(tonal, c.firstSilentSample), 0.0f);
        const auto from = static_cast<size_t>(0.07 * kRate);
        EXPECT_NEAR(zeroCrossingFrequency(tonal, from, c.firstSilentSample - 200, kRate), c.settledHz, 1.0);
    }
}

TEST(Snare, SnappyAddsTheNoisePartAfterTheTonePartStops)
{
    auto tonalOnly = snareEngine();
    auto withNoise = snareEngine();
    snareTrigger(tonalOnly->snare, 1.0f, 1.0f, 0.0f, 1.0f);
    snareTrigger(withNoise->snare, 1.0f, 1.0f, 1.0f, 1.0f);
    const std::vector<float> dry = renderSnareHit(tonalOnly->snare);
    const std::vector<float> snappy = renderSnareHit(withNoise->snare);
    // 84 samples past the tone's stop at 11016, so only noise can sound here.
    const size_t afterTone = 11100;
    EXPECT_EQ(peakOf(dry, afterTone), 0.0f);
    EXPECT_GT(peakOf(snappy, afterTone, afterTone + 1000), 0.001f);
}

TEST(Snare, RetriggerRestartsFromTheSamePhases)
{
    auto engine = snareEngine();
    snareTrigger(engine->snare, 1.0f, 1.0f, 0.0f, 1.0f);
    // 10 ms of rendering moves the voice's state on, so any phase the second trigger failed to
    // reset would break the exact comparison below.
    for (int i = 0; i < 441; ++i)
        snareRender(engine->snare);
    snareTrigger(engine->snare, 1.0f, 1.0f, 0.0f, 1.0f);
    const std::vector<float> second = renderSnareHit(engine->snare);

    auto fresh = snareEngine();
    snareTrigger(fresh->snare, 1.0f, 1.0f, 0.0f, 1.0f);
    EXPECT_EQ(second, renderSnareHit(fresh->snare));
}

TEST(Snare, InvalidTriggerValuesSilenceTheVoice)
{
    const float nan = std::nanf("");
    // Each row spoils one argument. 1e-40f is positive but subnormal, so a plain test for above
    // zero would let it through.
    const float cases[][4] = {{nan, 1.0f, 0.5f, 1.0f},
                              {1.0f, 0.0f, 0.5f, 1.0f},
                              {1.0f, 1.0f, 0.5f, 0.0f},
                              {1.0f, 1.0f, INFINITY, 1.0f},
                              {1.0f, 1.0f, 0.5f, 1e-40f}};
    for (const auto& c : cases)
    {
        auto engine = snareEngine();
        // The voice is already sounding, so a rejected trigger has to stop it, not leave the old
        // hit running.
        snareTrigger(engine->snare, 1.0f, 1.0f, 0.5f, 1.0f);
        snareRender(engine->snare);
        snareTrigger(engine->snare, c[0], c[1], c[2], c[3]);
        EXPECT_FALSE(engine->snare.active);
        EXPECT_EQ(snareRender(engine->snare), 0.0f);
    }
}
