// The bass drum's per-hit figures and its rendered pitch, decay and onset.
#include "tests/engine/EngineHarness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
constexpr double kRate = 44100.0;

// Time constant in seconds of a per-sample decay factor.
double timeConstant(float factor)
{
    // A level multiplied by f per sample falls to 1/e after -1/ln(f) samples; dividing by the rate
    // gives seconds. For 0.01 s at 44100 Hz, f is exp(-1/441), about 0.99773. The factor must lie
    // between 0 and 1, both excluded.
    return -1.0 / (std::log(static_cast<double>(factor)) * kRate);
}

// Steps the bass drum alone, past the engine's mix, and advances its state, so a second call
// continues the same hit.
std::vector<float> renderBassDrum(DrumEngine& engine, int frames)
{
    std::vector<float> out(static_cast<size_t>(frames));
    for (float& sample : out)
        sample = bassDrumRender(engine.bassDrum);
    return out;
}
} // namespace

TEST(BassDrum, DefaultHitFigures)
{
    auto engine = makeEngine();
    engineTrigger(*engine, kBassDrum, 127, 1.0f);
    const BassDrum& bd = engine->bassDrum;
    EXPECT_NEAR(bd.attackShape, 0.57244f, 1e-5f);
    EXPECT_NEAR(bd.freq, 111.857f, 1e-3f);
    EXPECT_NEAR(bd.freqEnd, 45.071f, 1e-3f);
    // Equals 1 + 0.22 * attackShape squared: 0.57244 squared is 0.32769, which gives 1.07209.
    EXPECT_NEAR(bd.bodyEnv, 1.07209f, 1e-5f);
    EXPECT_NEAR(timeConstant(bd.bodyDecay), 0.0304, 0.0001);
    EXPECT_NEAR(timeConstant(bd.clickDecay), 0.00538, 0.00001);
    EXPECT_NEAR(timeConstant(bd.noiseDecay), 0.00687, 0.00001);
    // glide is the share of the remaining distance covered per sample, so 1 - glide is the decay
    // factor to convert.
    EXPECT_NEAR(-1.0 / (std::log(1.0 - bd.glide) * kRate), 0.0174, 0.0001);
    EXPECT_EQ(bd.fadeLength, 0);
    EXPECT_NEAR(bd.phase, -1.0367256f, 1e-6f);
}

TEST(BassDrum, RenderedPitchSettlesAtTheEndFrequencyAndTuneDoublesIt)
{
    // An octave is set through the working value: 24 semitones over 127 raw steps has no exact octave.
    auto engine = makeEngine();
    // Full decay keeps the tail loud enough to measure. These tune and attack values give the same
    // two frequencies as the default hit.
    bassDrumTrigger(*engine, -2.22094f, 1.0f, 0.944882f);
    const std::vector<float> base = renderBassDrum(*engine, 22050);
    // Sample 6000 is 136 ms in, nearly eight glide time constants of 17.4 ms, so the pitch has
    // settled.
    const double baseHz = zeroCrossingFrequency(base, 6000, 22050, kRate);
    EXPECT_NEAR(baseHz, 45.071, 0.2);

    auto octave = makeEngine();
    bassDrumTrigger(*octave, -2.22094f + 12.0f, 1.0f, 0.944882f);
    EXPECT_NEAR(octave->bassDrum.freq, 2.0f * 111.857f, 2e-3f);
    EXPECT_NEAR(octave->bassDrum.freqEnd, 2.0f * 45.071f, 2e-3f);
    const std::vector<float> up = renderBassDrum(*octave, 22050);
    // Compared with the measured base pitch, so an error common to both measurements cancels out.
    EXPECT_NEAR(zeroCrossingFrequency(up, 6000, 22050, kRate), 2.0 * baseHz, 0.5);
}

TEST(BassDrum, DecayRangeSetsTheBodyTime)
{
    auto engine = makeEngine();
    bassDrumTrigger(*engine, 0.0f, 1.0f, 0.5f);
    EXPECT_NEAR(timeConstant(engine->bassDrum.bodyDecay), 0.58, 1e-4);
    bassDrumTrigger(*engine, 0.0f, 0.0f, 0.5f);
    EXPECT_NEAR(timeConstant(engine->bassDrum.bodyDecay), 0.01, 1e-5);
    // Decay is clamped to 1, so 7.0 gives the same 0.58 s as the full range.
    bassDrumTrigger(*engine, 0.0f, 7.0f, 0.5f);
    EXPECT_NEAR(timeConstant(engine->bassDrum.bodyDecay), 0.58, 1e-4);
}

TEST(BassDrum, AttackZeroFadesInOverTwentyMilliseconds)
{
    auto engine = makeEngine();
    bassDrumTrigger(*engine, 0.0f, 0.188976f, 0.0f);
    EXPECT_NEAR(engine->bassDrum.attackShape, 0.1f, 1e-7f);
    EXPECT_NEAR(engine->bassDrum.freq, 116.81f, 0.01f);
    // 20 ms at 44100 Hz is 882 samples.
    EXPECT_EQ(engine->bassDrum.fadeLength, 882);
    const std::vector<float> out = renderBassDrum(*engine, 2000);
    // The fade opens from exactly zero. At sample 40 it is 4.5 % through, where 3x^2 - 2x^3 is
    // about 0.006, below the limit of 0.01.
    EXPECT_EQ(out[0], 0.0f);
    // Smoothstep: the first samples are almost silent, the envelope is fully open after 882 samples.
    EXPECT_LT(peakOf(out, 0, 40), 0.01f);
    EXPECT_GT(peakOf(out, 882, 2000), 0.3f);
    EXPECT_EQ(engine->bassDrum.fadeRemaining, 0);
}

TEST(BassDrum, EndsInExactSilenceAndStops)
{
    auto engine = makeEngine();
    engineTrigger(*engine, kBassDrum, 127, 1.0f);
    // One second is over thirty body time constants of the default hit, ample for the voice to end
    // by itself.
    const RenderedAudio audio = renderFrames(*engine, 44100);
    EXPECT_FALSE(engine->bassDrum.active);
    EXPECT_GT(peakOf(audio.left), 0.3f);
    EXPECT_EQ(audio.left.back(), 0.0f);
    for (float sample : audio.left)
        ASSERT_TRUE(std::isfinite(sample));
}

TEST(BassDrum, RetriggerRestartsTheBodyButKeepsLouderClickAndNoise)
{
    auto engine = makeEngine();
    bassDrumTrigger(*engine, 0.0f, 0.5f, 1.0f);
    // 44 samples are about 1 ms, so click and noise are still well above what the soft second hit
    // would set.
    renderBassDrum(*engine, 44);
    const float clickBefore = engine->bassDrum.clickEnv;
    const float noiseBefore = engine->bassDrum.noiseEnv;
    bassDrumTrigger(*engine, 0.0f, 0.5f, 0.0f);
    EXPECT_NEAR(engine->bassDrum.phase, -1.0367256f, 1e-6f);
    EXPECT_FLOAT_EQ(engine->bassDrum.clickEnv, clickBefore);
    EXPECT_FLOAT_EQ(engine->bassDrum.noiseEnv, noiseBefore);
    // The second hit's attack shape is 0.1, and its square is the 0.01 here.
    EXPECT_FLOAT_EQ(engine->bassDrum.bodyEnv, 0.22f * 0.01f + 1.0f);
    EXPECT_EQ(engine->bassDrum.prevBody, 0.0f);
}

TEST(BassDrum, BlocksOfAnySizeGiveTheSamplesOfSingleSteps)
{
    // Odd block sizes make the hit end at every position inside a group of four.
    for (int attack : {0, 127})
    {
        SCOPED_TRACE(attack);
        auto single = makeEngine();
        auto blocked = makeEngine();
        for (DrumEngine* engine : {single.get(), blocked.get()})
        {
            // The shortest decay keeps the sample-by-sample loop below brief.
            engineSetParam(*engine, "bd_decay", "0");
            engineSetParam(*engine, "bd_attack", std::to_string(attack).c_str());
            engineTrigger(*engine, kBassDrum, 127, 1.0f);
        }
        std::vector<float> expected;
        while (single->bassDrum.active)
            expected.push_back(bassDrumRender(single->bassDrum));
        // The 64 spare samples take the last block, which may ask for up to 15 samples when fewer
        // remain.
        std::vector<float> actual(expected.size() + 64);
        size_t done = 0;
        // Sizes run 1, 4, 7, 10, 13, 3, 6 and so on, covering 3 to 15. The return value counts the
        // samples up to the hit's end, so done is the true length.
        for (int size = 1; blocked->bassDrum.active; size = size % 13 + 3)
            done += static_cast<size_t>(bassDrumRenderBlock(blocked->bassDrum, actual.data() + done, size));
        ASSERT_EQ(done, expected.size());
        // Compares bits, so even a difference in the last place or in the sign of a zero fails.
        EXPECT_EQ(std::memcmp(expected.data(), actual.data(), done * sizeof(float)), 0);
    }
}
