// The hats' and cymbal's lengths, end fades, partial limits and randomness, on their rendered samples.
#include "tests/engine/AudioMeasures.h"
#include "tests/engine/EngineHarness.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
constexpr double kRate = 44100.0;

std::vector<float> renderMetalHit(Metal& metal)
{
    std::vector<float> out;
    while (metal.active)
        out.push_back(metalRender(metal));
    return out;
}

Metal& metalOf(DrumEngine& engine, int voice)
{
    return voice == kClosedHat ? engine.closedHat : (voice == kOpenHat ? engine.openHat : engine.cymbal);
}

const MetalPreset& presetOf(int voice)
{
    return voice == kClosedHat ? kClosedHatPreset : (voice == kOpenHat ? kOpenHatPreset : kCymbalPreset);
}
} // namespace

TEST(Metal, LengthAndEndFadeFollowDecay)
{
    struct Case
    {
        int voice;
        float decay;
        size_t samples, fadeSamples;
    };
    // At decay 0.05 (anything up to 0.0625) the hits shrink to their floors: 28, 50 and 70 ms, all fade.
    const Case cases[] = {
        {kClosedHat, 1.0f, 9173, 1985},  {kOpenHat, 1.0f, 66525, 22050}, {kCymbal, 1.0f, 64871, 28665},
        {kClosedHat, 0.05f, 1235, 1235}, {kOpenHat, 0.05f, 2205, 2205},  {kCymbal, 0.05f, 3087, 3087},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "voice " << c.voice << " decay " << c.decay);
        auto engine = makeEngine();
        Metal& metal = metalOf(*engine, c.voice);
        metalTrigger(metal, presetOf(c.voice), c.decay, 1.0f);
        EXPECT_EQ(metal.fadeLength, c.fadeSamples);
        const std::vector<float> out = renderMetalHit(metal);
        ASSERT_EQ(out.size(), c.samples);

        // The linear fade takes the hit to silence: its last samples are far below those before the fade.
        const size_t fadeStart = c.samples - c.fadeSamples;
        const double beforeFade =
            rmsOf(out, fadeStart > 400 ? fadeStart - 400 : 0, fadeStart > 400 ? fadeStart : 400);
        EXPECT_LT(rmsOf(out, c.samples - 10, c.samples), 0.05 * beforeFade);
        for (float sample : out)
            ASSERT_TRUE(std::isfinite(sample));
    }
}

TEST(Metal, ShortDecaysHoldTheEnvelopeTimesAtTheirFloors)
{
    auto engine = makeEngine();
    metalTrigger(engine->closedHat, kClosedHatPreset, 0.05f, 1.0f);
    EXPECT_FLOAT_EQ(engine->closedHat.fastFactor, dsp::decayFactor(0.004, kRate));
    EXPECT_FLOAT_EQ(engine->closedHat.slowFactor, dsp::decayFactor(0.004, kRate));
    // Above the floor the times scale with decay: the cymbal's slow envelope at decay 0.5.
    metalTrigger(engine->cymbal, kCymbalPreset, 0.5f, 1.0f);
    EXPECT_FLOAT_EQ(engine->cymbal.slowFactor, dsp::decayFactor(0.225 * 0.5, kRate));
}

TEST(Metal, PartialsNearNyquistFadeOutAtHighTune)
{
    auto engine = makeEngine();
    metalTrigger(engine->closedHat, kClosedHatPreset, 1.0f, 2.0f);
    const Metal& hat = engine->closedHat;
    // Partial 16 (17090.6 Hz, 0.3875 of the rate) keeps its gain, 17 (18006.6 Hz, 0.4083) is smoothly
    // attenuated, and from 22 (22219.4 Hz) on nothing is left.
    EXPECT_FLOAT_EQ(hat.partialAmplitude[16], 0.705f);
    const double x = (0.48 - 18006.6 / kRate) / 0.08;
    EXPECT_NEAR(hat.partialAmplitude[17], 0.332 * x * x * (3.0 - 2.0 * x), 1e-5);
    for (int i = 22; i < kMetalPartialTableSize; ++i)
    {
        EXPECT_EQ(hat.partialAmplitude[i], 0.0f) << i;
        EXPECT_EQ(hat.partialStep[i], 0.0f) << i;
    }
}

TEST(Metal, TuneMovesTheStrongestCymbalPartial)
{
    // The cymbal's loudest line is its 3660.3 Hz partial; tune 0.5 takes it down an octave.
    for (const float tune : {1.0f, 0.5f})
    {
        auto engine = makeEngine();
        metalTrigger(engine->cymbal, kCymbalPreset, 1.0f, tune);
        const std::vector<float> out = renderMetalHit(engine->cymbal);
        const double expectedHz = 3660.3 * tune;
        EXPECT_NEAR(
            strongestLineHz(out, 2205, 2205 + 16384, kRate, expectedHz - 40.0, expectedHz + 40.0, 0.5),
            expectedHz, 3.0 * tune);
    }
}

TEST(Metal, TwoHitsOfTheSameHatDiffer)
{
    auto engine = makeEngine();
    metalTrigger(engine->openHat, kOpenHatPreset, 0.3f, 1.0f);
    const float firstPhase = engine->openHat.partialStartPhase[0];
    const std::vector<float> first = renderMetalHit(engine->openHat);
    metalTrigger(engine->openHat, kOpenHatPreset, 0.3f, 1.0f);
    EXPECT_NE(engine->openHat.partialStartPhase[0], firstPhase);
    const std::vector<float> second = renderMetalHit(engine->openHat);
    ASSERT_EQ(first.size(), second.size());

    double cross = 0.0, firstEnergy = 0.0, secondEnergy = 0.0;
    for (size_t i = 0; i < first.size(); ++i)
    {
        cross += static_cast<double>(first[i]) * second[i];
        firstEnergy += static_cast<double>(first[i]) * first[i];
        secondEnergy += static_cast<double>(second[i]) * second[i];
    }
    EXPECT_LT(cross / std::sqrt(firstEnergy * secondEnergy), 0.5);
    // Different in detail, alike in level.
    EXPECT_NEAR(std::sqrt(secondEnergy / firstEnergy), 1.0, 0.2);
}

TEST(Metal, InvalidTriggerValuesSilenceTheVoice)
{
    for (const auto& [decay, tune] :
         {std::pair {std::nanf(""), 1.0f}, {1.0f, 0.0f}, {1.0f, INFINITY}, {1.0f, -2.0f}})
    {
        auto engine = makeEngine();
        metalTrigger(engine->cymbal, kCymbalPreset, 1.0f, 1.0f);
        metalRender(engine->cymbal);
        metalTrigger(engine->cymbal, kCymbalPreset, decay, tune);
        EXPECT_FALSE(engine->cymbal.active);
        EXPECT_EQ(metalRender(engine->cymbal), 0.0f);
    }
}

TEST(Metal, BlocksOfAnySizeGiveTheSamplesOfSingleSteps)
{
    // Odd block sizes put the grouped paths at every offset from the jitter refreshes and the hit's end.
    for (int voice : {kClosedHat, kOpenHat, kCymbal})
    {
        SCOPED_TRACE(voice);
        auto single = makeEngine();
        auto blocked = makeEngine();
        metalTrigger(metalOf(*single, voice), presetOf(voice), 0.3f, 1.3f);
        metalTrigger(metalOf(*blocked, voice), presetOf(voice), 0.3f, 1.3f);
        const std::vector<float> expected = renderMetalHit(metalOf(*single, voice));
        std::vector<float> actual(expected.size() + 64);
        size_t done = 0;
        Metal& metal = metalOf(*blocked, voice);
        for (int size = 1; metal.active; size = size % 13 + 3)
            done += static_cast<size_t>(metalRenderBlock(metal, actual.data() + done, size));
        ASSERT_EQ(done, expected.size());
        EXPECT_EQ(std::memcmp(expected.data(), actual.data(), done * sizeof(float)), 0);
    }
}
