// Distortion curves, the voice output stage, pans and the rules for finished voices.
#include "tests/engine/EngineHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace
{
// Checks the distortion curves on their own, then the output stage that blends a curve in and
// applies level, trim and hit gain, and last what a voice puts out once its generator has
// finished. Curves 1 and 3 turn zero input into a tiny nonzero offset, so a finished voice isn't
// necessarily silent. Those last tests need their order: trigger, render until the generator
// stops, then look at the tail, which still depends on the hit's gain and the current curve.
float valueOf(const DrumEngine& engine, const char* id)
{
    return engine.value[paramIndexOf(id)];
}

// The bass drum's output stage after the curve: level, trim and hit gain, in the stage's order.
float bassDrumStageOutput(const DrumEngine& engine, float shaped)
{
    // Float products depend on their order in the last bit, and the callers compare with exact
    // equality, so regrouping these factors can fail them.
    return shaped * valueOf(engine, "bd_level") * kVoiceTrim[kBassDrum] * engine.voiceOut[kBassDrum].hitGain;
}

// Renders until the bass drum's generator has finished.
void renderUntilBassDrumFinishes(DrumEngine& engine)
{
    // At most 102400 frames. A failed ASSERT below ends only this helper, not the calling test,
    // and the last block may run up to 255 frames past the finish.
    for (int block = 0; block < 400 && engine.bassDrum.active; ++block)
        renderFrames(engine, 256);
    ASSERT_FALSE(engine.bassDrum.active);
}
} // namespace

TEST(Distortion, NormalisedTanhMapsFullScaleToFullScale)
{
    for (const float drive : {0.0f, 0.85f, 1.00426f, 3.0f, 12.0f})
    {
        EXPECT_EQ(distort(0, nullptr, 1.0f, drive), 1.0f) << drive;
        EXPECT_EQ(distort(0, nullptr, -1.0f, drive), -1.0f) << drive;
        // Types outside 1..6 use the same curve.
        EXPECT_EQ(distort(9, nullptr, 0.3f, drive), distort(0, nullptr, 0.3f, drive)) << drive;
    }
}

TEST(Distortion, CurvesAtKnownPoints)
{
    struct Case
    {
        int type;
        float x, drive, expected, tolerance;
    };
    // With no hold passed, type 6 quantises each input at once: 0.3 x 2.25 = 0.675 rounds to 1,
    // giving 1 / 2.25, while -0.2 x 2.25 = -0.45 rounds to 0. A tolerance of 0 demands the exact
    // value.
    const Case cases[] = {
        {5, 1.0f, 2.5f, 0.07f, 1e-6f}, // fold: 2.5 -> -0.5, clip 1: 0.62 x -0.5 + 0.38
        {5, 0.5f, 1.0f, 0.5f, 1e-7f},  // inside the fold range the curve is linear
        {5, 1.0f, 0.5f, 1.0f, 1e-6f},  // below unit drive the result is divided by the drive
        {4, 1.0f, 12.0f, 0.6666667f * 1.0141988f - 0.119424f * 1.0141988f, 1e-6f}, // clamped at 1
        {2, 0.0f, 5.0f, 0.0f, 0.0f},
        {6, 0.3f, 12.0f, 1.0f / 2.25f, 1e-7f}, // q = 2.25: 0.3 rounds to one step
        {6, -0.2f, 12.0f, 0.0f, 0.0f},
        {1, 0.0f, 1.00426f, (std::tanh(0.35f) - 0.33638f) * 0.958f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(distort(c.type, nullptr, c.x, c.drive), c.expected, c.tolerance) << "type " << c.type;
}

TEST(Distortion, SilenceMapsToZeroExceptOnTheBiasedCurves)
{
    for (const float drive : {0.85f, 1.00426f, 4.0f, 12.0f})
    {
        for (const int type : {0, 2, 4, 5, 6})
        {
            const float y = distort(type, nullptr, 0.0f, drive);
            // Negative zero equals 0.0f, so the sign bit is tested as well.
            EXPECT_TRUE(y == 0.0f && !std::signbit(y)) << "type " << type << " drive " << drive;
        }
        // Below unit drive the curve divides by the drive, offset included.
        EXPECT_NEAR(distort(1, nullptr, 0.0f, drive) * std::min(drive, 1.0f), -4.3e-6f, 0.1e-6f) << drive;
        EXPECT_NE(distort(1, nullptr, 0.0f, drive), 0.0f);
        // The offset of type 3 fades in with drive, from none at 0.85 to full at 2.0. At 1.00426,
        // w = 0.15426 / 1.15 = 0.134, so about -0.0000003 is expected.
        const float w = std::clamp((drive - 0.85f) / 1.15f, 0.0f, 1.0f);
        EXPECT_NEAR(distort(3, nullptr, 0.0f, drive), -2.2e-6f * w, 0.1e-6f) << drive;
    }
}

TEST(Distortion, DriveBelowTheFloorActsAsTheFloor)
{
    for (int type = 0; type <= 6; ++type)
    {
        for (const float x : {-0.7f, 0.2f, 1.0f})
        {
            // The floor is 0.01. Without one, a curve normalised as tanh(kx) / tanh(k) would be 0
            // / 0 at drive 0.
            const float atZero = distort(type, nullptr, x, 0.0f);
            EXPECT_TRUE(std::isfinite(atZero)) << type;
            EXPECT_EQ(atZero, distort(type, nullptr, x, 0.01f)) << type;
        }
    }
}

TEST(Distortion, QuantiserHoldsAboutTwentySamplesAtFullDrive)
{
    DistortionHold hold {};
    std::set<float> values;
    int changes = 0;
    float previous = 0.0f;
    constexpr int kSamples = 4000;
    for (int n = 0; n < kSamples; ++n)
    {
        const float y = distort(6, &hold, std::sin(static_cast<float>(n) * 0.01f), 12.0f);
        values.insert(y);
        EXPECT_GE(y, -1.0f);
        EXPECT_LE(y, 1.0f);
        // Each output is a whole number of steps of 1 / 2.25. Within -1 to 1 only -2 to 2 steps
        // fit, hence at most five distinct values.
        EXPECT_EQ(y * 2.25f, std::round(y * 2.25f)) << n;
        if (y != previous)
            ++changes;
        previous = y;
    }
    EXPECT_LE(values.size(), 5u);
    EXPECT_GE(values.size(), 4u);
    // The held value is refreshed every 19.7 samples, so a change can only come that often.
    EXPECT_LE(changes, kSamples / 19);
    // The hold is refreshed every 19.7 samples: intervals of 19 or 20.
    DistortionHold counting {};
    int lastUpdate = 0;
    for (int n = 1; n <= 2000; ++n)
    {
        const float before = counting.counter;
        distort(6, &counting, 0.5f, 12.0f);
        // The input is constant, so the output can't show a refresh; the counter can. It gains 1
        // per call, and a smaller gain means it wrapped. Calls are numbered from 1, so lastUpdate
        // 0 means no refresh yet and the first one has no interval to check.
        if (counting.counter < before + 1.0f)
        {
            if (lastUpdate > 0)
            {
                EXPECT_TRUE(n - lastUpdate == 19 || n - lastUpdate == 20) << n;
            }
            lastUpdate = n;
        }
    }
    EXPECT_GT(lastUpdate, 1960);
}

TEST(VoiceStage, DriveCrossfadesIntoTheCurve)
{
    struct Case
    {
        const char* driveRaw;
        const char* type;
        float x;
    };
    const Case cases[] = {{"0", "0", 0.4f},   {"0", "3", 0.4f},  {"0", "6", -0.3f},
                          {"4", "0", 0.4f},   {"4", "0", -0.9f}, {"8", "0", 0.4f},
                          {"127", "0", 0.2f}, {"4", "5", 0.7f},  {"1", "2", 0.5f}};
    for (const Case& c : cases)
    {
        auto engine = makeEngine();
        engineSetParam(*engine, "bd_drive", c.driveRaw);
        engineSetParam(*engine, "bd_dist_type", c.type);
        const int raw = std::atoi(c.driveRaw);
        const float k = valueOf(*engine, "bd_drive");
        float shaped = c.x;
        // Raw drive 0 bypasses the curve, 1 to 7 mix in that many eighths of it, and 8 upwards use
        // it alone. Raw 4 thus lands halfway between the input and the curve. Type 0 is worked out
        // here from tanh; the other types reuse distort, so they test only the blend.
        if (raw > 0)
        {
            const int type = std::atoi(c.type);
            const float curve =
                type == 0 ? std::tanh(k * c.x) / std::tanh(k) : distort(type, nullptr, c.x, k);
            shaped = raw <= 7 ? c.x + (curve - c.x) * static_cast<float>(raw) / 8.0f : curve;
        }
        const float expected = bassDrumStageOutput(*engine, shaped);
        EXPECT_EQ(voiceOutputStage(*engine, kBassDrum, c.x), expected)
            << "raw drive " << c.driveRaw << " type " << c.type;
    }
}

TEST(VoiceStage, RawDriveZeroPassesTheVoiceUnchanged)
{
    auto reference = makeEngine();
    engineSetParam(*reference, "bd_drive", "0");
    engineTrigger(*reference, kBassDrum, 127, 1.0f);
    const RenderedAudio clean = renderFrames(*reference, 6000);
    // Type 1 would add its offset and type 6 would quantise if the curve ran at all, so exact
    // equality proves the bypass.
    for (const char* type : {"1", "4", "6"})
    {
        auto engine = makeEngine();
        engineSetParam(*engine, "bd_drive", "0");
        engineSetParam(*engine, "bd_dist_type", type);
        engineTrigger(*engine, kBassDrum, 127, 1.0f);
        EXPECT_EQ(renderFrames(*engine, 6000).left, clean.left) << "type " << type;
    }
}

TEST(VoiceStage, PansFollowTheBalanceLaw)
{
    struct Case
    {
        int raw;
        float left, right;
    };
    // 64 is the centre, with both sides at full gain. Below it right = raw / 64, so 32 gives 0.5;
    // above it left = 1 - (raw - 64) / 63, so 127 reaches exactly 0.
    const Case cases[] = {{0, 1.0f, 0.0f},
                          {64, 1.0f, 1.0f},
                          {96, 1.0f - 32.0f / 63.0f, 1.0f},
                          {127, 0.0f, 1.0f},
                          {32, 1.0f, 0.5f}};
    for (const Case& c : cases)
    {
        const PanGains gains = panGains(c.raw);
        EXPECT_FLOAT_EQ(gains.left, c.left) << c.raw;
        EXPECT_FLOAT_EQ(gains.right, c.right) << c.raw;
    }

    auto engine = makeEngine();
    engineSetParam(*engine, "bd_pan", "0");
    engineTrigger(*engine, kBassDrum, 127, 1.0f);
    const RenderedAudio hardLeft = renderFrames(*engine, 4000);
    EXPECT_GT(peakOf(hardLeft.left), 0.1f);
    EXPECT_EQ(peakOf(hardLeft.right), 0.0f);
}

TEST(VoiceStage, FinishedVoiceKeepsItsOffsetOnlyOnCurvesThatNeedIt)
{
    struct Case
    {
        const char* type;
        bool keepsFlowing;
    };
    for (const Case& c : {Case {"0", false}, Case {"1", true}, Case {"4", false}})
    {
        auto engine = makeEngine();
        // The expected offset below has no volume factor, so the exact match relies on raw 127
        // being unity gain.
        engineSetParam(*engine, "volume", "127");
        engineSetParam(*engine, "bd_dist_type", c.type);
        engineTrigger(*engine, kBassDrum, 127, 1.0f);
        renderUntilBassDrumFinishes(*engine);
        const RenderedAudio tail = renderFrames(*engine, 1000);
        if (!c.keepsFlowing)
        {
            EXPECT_EQ(peakOf(tail.left), 0.0f) << "type " << c.type;
            continue;
        }
        const float offset =
            bassDrumStageOutput(*engine, distort(1, nullptr, 0.0f, valueOf(*engine, "bd_drive")));
        // Without this, the exact comparison would also pass on plain silence.
        EXPECT_NE(offset, 0.0f);
        for (size_t i = 0; i < tail.left.size(); ++i)
            ASSERT_EQ(tail.left[i], offset) << i;

        // The offset stays until the voice is muted, then fades out with the voice.
        engineSetMuteMask(*engine, 1 << kBassDrum);
        const RenderedAudio muted = renderFrames(*engine, 200);
        EXPECT_NE(muted.left[0], 0.0f);
        // The first muted frame still sounds, so muting fades instead of cutting, and the fade is
        // over within 89 frames, about 2 ms at 44100 Hz.
        EXPECT_EQ(peakOf(muted.left, 89), 0.0f);
        EXPECT_EQ(engine->voiceOut[kBassDrum].fadeGain, 0.0f);
    }
}

TEST(VoiceStage, ChangingTheCurveOfAFinishedVoiceRefreshesTheSilenceTest)
{
    auto engine = makeEngine();
    engineSetParam(*engine, "volume", "127");
    engineTrigger(*engine, kBassDrum, 127, 1.0f);
    renderUntilBassDrumFinishes(*engine);
    EXPECT_EQ(peakOf(renderFrames(*engine, 100).left), 0.0f);

    // No new trigger follows: changing the parameters alone must clear silentSafe, or the finished
    // voice would stay silent and lose the offset of type 3.
    engineSetParam(*engine, "bd_dist_type", "3");
    engineSetParam(*engine, "bd_drive", "100");
    EXPECT_GT(peakOf(renderFrames(*engine, 100).left), 0.0f);
    EXPECT_EQ(engine->voiceOut[kBassDrum].silentSafe, 0);

    // The type is still 3, but raw drive 0 bypasses its curve, so the offset has to vanish again.
    engineSetParam(*engine, "bd_drive", "0");
    EXPECT_EQ(peakOf(renderFrames(*engine, 100).left), 0.0f);
}
