// Parameter mapping, triggers, chokes, mutes and reset of the engine core.
#include "tests/engine/EngineHarness.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Drives the engine through its text parameters, triggers, mute mask and reset, then checks both
// its fields and the rendered samples. A continuous parameter's text becomes a raw number from 0
// to 127 in rawValue, which is mapped into value; a choice goes to discrete instead. The three
// readers use the looked-up index unchecked, so they need known ids. Frame counts in the fade
// tests assume the harness's default rate of 44100 Hz.
int rawOf(const DrumEngine& engine, const char* id)
{
    return engine.rawValue[paramIndexOf(id)];
}

float valueOf(const DrumEngine& engine, const char* id)
{
    return engine.value[paramIndexOf(id)];
}

int discreteOf(const DrumEngine& engine, const char* id)
{
    return engine.discrete[discreteIndexOf(id)];
}
} // namespace

TEST(EngineParams, TablesHoldEveryIdOnceInOrder)
{
    EXPECT_EQ(paramIndexOf("bd_tune"), 0);
    EXPECT_EQ(paramIndexOf("sd_decay"), 63);
    EXPECT_EQ(paramIndexOf("cp_pan"), 71);
    EXPECT_EQ(discreteIndexOf("hh_choke"), 5);
    EXPECT_EQ(discreteIndexOf("dly_pp"), 12);
    // Ids are case-sensitive, and -1 marks an unknown one.
    EXPECT_EQ(paramIndexOf("BD_TUNE"), -1);
    // The lookup must lead each row back to itself. Two rows with the same id would both give one
    // index, so one of them would fail.
    for (int i = 0; i < kContinuousParamCount; ++i)
        EXPECT_EQ(paramIndexOf(kParamTable[i].id), i);
}

TEST(EngineParams, ValueTextIsRoundedAndClamped)
{
    struct Case
    {
        const char* id;
        const char* text;
        int expectedRaw;
    };
    // Halves round up, numbers outside 0 to 127 stop at the nearer end, and text without a number,
    // like "nan", counts as 0. The word "default" restores the parameter's own default.
    const Case cases[] = {
        {"bd_level", "300", 127},   {"bd_level", "-5", 0},     {"bd_level", "63.5", 64},
        {"bd_level", "63.4", 63},   {"bd_level", "banana", 0}, {"bd_level", "", 0},
        {"bd_level", " 12", 12},    {"bd_level", "1e9", 127},  {"bd_level", "nan", 0},
        {"bd_tune", "default", 40},
    };
    for (const Case& c : cases)
    {
        auto engine = makeEngine();
        // The result 1 tells that the id is known, not that the text was a usable number.
        EXPECT_EQ(engineSetParam(*engine, c.id, c.text), 1);
        EXPECT_EQ(rawOf(*engine, c.id), c.expectedRaw) << c.id << " = '" << c.text << "'";
    }

    auto engine = makeEngine();
    engineSetParam(*engine, "bd_level", "300");
    EXPECT_FLOAT_EQ(valueOf(*engine, "bd_level"), 2.0f);
    engineSetParam(*engine, "bd_tune", "default");
    EXPECT_NEAR(valueOf(*engine, "bd_tune"), -2.22094f, 1e-5f);
}

TEST(EngineParams, DiscreteValuesClampToTheirCount)
{
    auto engine = makeEngine();
    // Choices run from 0 to one less than their count, so 7 becomes 2 for a setting with three
    // choices.
    engineSetParam(*engine, "hh_choke", "7");
    EXPECT_EQ(discreteOf(*engine, "hh_choke"), 2);
    engineSetParam(*engine, "dly_time", "15");
    EXPECT_EQ(discreteOf(*engine, "dly_time"), 15);
    engineSetParam(*engine, "dly_time", "16");
    EXPECT_EQ(discreteOf(*engine, "dly_time"), 15);
    engineSetParam(*engine, "dly_time", "default");
    EXPECT_EQ(discreteOf(*engine, "dly_time"), 7);
}

TEST(EngineParams, UnknownIdChangesNothing)
{
    auto engine = makeEngine();
    auto before = std::make_unique<DrumEngine>();
    // Copying raw bytes carries the padding along as well, so the memcmp below can compare the
    // whole struct.
    std::memcpy(static_cast<void*>(before.get()), engine.get(), sizeof(DrumEngine));
    EXPECT_EQ(engineSetParam(*engine, "bd_tuning", "3"), 0);
    EXPECT_EQ(std::memcmp(before.get(), engine.get(), sizeof(DrumEngine)), 0);
}

TEST(EngineParams, TempoAtOrBelowTwentyIsIgnored)
{
    auto engine = makeEngine();
    // An ignored tempo still returns 1, and the line stays at its 120.
    EXPECT_EQ(engineSetParam(*engine, "dly_bpm", "15"), 1);
    EXPECT_FLOAT_EQ(engine->delayLine[0].tempo, 120.0f);
    EXPECT_EQ(engineSetParam(*engine, "dly_bpm", "90.500000"), 1);
    EXPECT_FLOAT_EQ(engine->delayLine[0].tempo, 90.5f);
}

TEST(EngineParams, ExponentialRowsMapBetweenTheirLimits)
{
    auto engine = makeEngine();
    // The row runs from 30 to 800 in equal ratios: the default fits raw 62, since 30 * (800 /
    // 30)^(62 / 127) = 149.026.
    EXPECT_NEAR(valueOf(*engine, "rev_hpf"), 149.026f, 0.001f);
    engineSetParam(*engine, "rev_hpf", "0");
    EXPECT_FLOAT_EQ(valueOf(*engine, "rev_hpf"), 30.0f);
    engineSetParam(*engine, "rev_hpf", "127");
    EXPECT_NEAR(valueOf(*engine, "rev_hpf"), 800.0f, 1e-3f);
    EXPECT_NEAR(valueOf(*engine, "bd_drive"), 1.00426f, 1e-5f);
    // This is 2 * 64 / 127 - 1: on a linear map from -1 to 1, raw 64 lies just right of centre.
    EXPECT_NEAR(valueOf(*engine, "bd_pan"), 0.00787401f, 1e-7f);
}

TEST(EngineTrigger, HitGainFollowsVelocityAndDepth)
{
    struct Case
    {
        int velocity;
        float gain;
        float expected;
    };
    // The gain is velocity / 127 times the trigger's gain times 1.992126: velocity 110 gives 110 /
    // 127 * 1.992126 = 1.725464. Velocity 200 counts as 127.
    const Case cases[] = {{127, 1.0f, 1.992126f},
                          {64, 1.0f, 1.003906f},
                          {110, 1.0f, 1.725464f},
                          {200, 1.0f, 1.992126f},
                          {127, 1.5f, 2.988189f}};
    for (const Case& c : cases)
    {
        auto engine = makeEngine();
        engineTrigger(*engine, kBassDrum, c.velocity, c.gain);
        EXPECT_NEAR(engine->voiceOut[kBassDrum].hitGain, c.expected, 1e-5f) << "velocity " << c.velocity;
    }

    auto engine = makeEngine();
    // With no depth, even velocity 1 gets the gain of a full hit.
    engineSetParam(*engine, "vel_depth", "0");
    engineTrigger(*engine, kBassDrum, 1, 1.0f);
    EXPECT_NEAR(engine->voiceOut[kBassDrum].hitGain, 1.992126f, 1e-6f);
}

TEST(EngineTrigger, IgnoredTriggersLeaveTheVoiceSilent)
{
    auto engine = makeEngine();
    engineTrigger(*engine, kBassDrum, 0, 1.0f);
    // Voices run from 0 to 7, so -1 and 8 lie just outside and must be turned away before they
    // index a voice.
    engineTrigger(*engine, -1, 100, 1.0f);
    engineTrigger(*engine, 8, 100, 1.0f);
    EXPECT_FALSE(engine->bassDrum.active);
    EXPECT_EQ(peakOf(renderFrames(*engine, 2048).left), 0.0f);
}

TEST(EngineChoke, ClosedHatChokesOpenHatWithinTwoMilliseconds)
{
    struct Case
    {
        const char* choke;
        int trigger;
        int victim;
        bool chokes;
    };
    // Setting 0 chokes nothing, 1 lets the closed hat cut the open one, and 2 works both ways.
    const Case cases[] = {
        {"1", kClosedHat, kOpenHat, true},  {"0", kClosedHat, kOpenHat, false},
        {"1", kOpenHat, kClosedHat, false}, {"2", kOpenHat, kClosedHat, true},
        {"2", kClosedHat, kOpenHat, true},
    };
    for (const Case& c : cases)
    {
        auto engine = makeEngine();
        engineSetParam(*engine, "hh_choke", c.choke);
        engineTrigger(*engine, c.victim, 100, 1.0f);
        engineTrigger(*engine, c.trigger, 100, 1.0f);
        // Two milliseconds are 88.2 samples, so the fade is still above zero after 88 frames and
        // reaches it on the 89th.
        renderFrames(*engine, 88);
        EXPECT_GT(engine->voiceOut[c.victim].fadeGain, 0.0f);
        renderFrames(*engine, 1);
        EXPECT_EQ(engine->voiceOut[c.victim].fadeGain == 0.0f, c.chokes) << "choke " << c.choke;
    }
}

TEST(EngineMute, MutingFadesOutAndBlocksTriggersUntilRetrigger)
{
    auto engine = makeEngine();
    engineTrigger(*engine, kBassDrum, 127, 1.0f);
    renderFrames(*engine, 200);
    engineSetMuteMask(*engine, 1 << kBassDrum);
    const RenderedAudio faded = renderFrames(*engine, 300);
    EXPECT_GT(peakOf(faded.left, 0, 10), 0.0f);
    EXPECT_EQ(peakOf(faded.left, 89), 0.0f);

    // A trigger on a muted voice must not bring its gain back.
    engineTrigger(*engine, kBassDrum, 127, 1.0f);
    EXPECT_EQ(engine->voiceOut[kBassDrum].fadeGain, 0.0f);

    engineSetMuteMask(*engine, 0);
    // Unmuting alone restores nothing either; only the next trigger makes the voice sound again.
    EXPECT_EQ(peakOf(renderFrames(*engine, 200).left), 0.0f);
    engineTrigger(*engine, kBassDrum, 127, 1.0f);
    EXPECT_GT(peakOf(renderFrames(*engine, 200).left), 0.1f);
}

TEST(EngineMute, UnmutingMidFadeFreezesTheGain)
{
    auto engine = makeEngine();
    engineTrigger(*engine, kBassDrum, 127, 1.0f);
    engineSetMuteMask(*engine, 1 << kBassDrum);
    // About half of the 88.2-sample fade: 1 - 44 / 88.2 is near 0.5, hence the bounds below.
    // Unmuting stops the fade there, without a return to full gain.
    renderFrames(*engine, 44);
    engineSetMuteMask(*engine, 0);
    const float frozen = engine->voiceOut[kBassDrum].fadeGain;
    renderFrames(*engine, 100);
    EXPECT_GT(frozen, 0.4f);
    EXPECT_LT(frozen, 0.6f);
    EXPECT_EQ(engine->voiceOut[kBassDrum].fadeGain, frozen);
}

TEST(EngineReset, KeepsSettingsAndSilences)
{
    auto engine = makeEngine();
    engineSetParam(*engine, "bd_tune", "100");
    engineSetParam(*engine, "dly_time", "3");
    engineSetParam(*engine, "dly_bpm", "98.000000");
    engineSetMuteMask(*engine, 0x42);
    engineTrigger(*engine, kBassDrum, 127, 1.0f);
    renderFrames(*engine, 100);

    engineReset(*engine);
    EXPECT_EQ(rawOf(*engine, "bd_tune"), 100);
    EXPECT_FLOAT_EQ(valueOf(*engine, "bd_tune"), mapRawValue(0, 100));
    EXPECT_EQ(discreteOf(*engine, "dly_time"), 3);
    EXPECT_FLOAT_EQ(engine->delayLine[0].tempo, 98.0f);
    EXPECT_FLOAT_EQ(engine->delayLine[0].timeMs, delayTimeMs(3, 98.0f, 44100.0));
    // After a reset the length stands at its target at once, with no glide left over.
    EXPECT_FLOAT_EQ(engine->delayLine[0].smoothedLength, engine->delayLine[0].timeMs * 44.1f);
    EXPECT_EQ(engine->muteMask, 0x42);
    EXPECT_FALSE(engine->bassDrum.active);
    EXPECT_EQ(peakOf(renderFrames(*engine, 4096).left), 0.0f);
}

TEST(EngineRender, ZeroFramesWritesNothing)
{
    auto engine = makeEngine();
    engineTrigger(*engine, kBassDrum, 127, 1.0f);
    // Any write, even of silence, would replace the 42.
    float left = 42.0f, right = 42.0f;
    engineRender(*engine, &left, &right, 0);
    EXPECT_EQ(left, 42.0f);
    EXPECT_EQ(right, 42.0f);
}

TEST(EngineRender, IsDeterministic)
{
    auto first = makeEngine();
    auto second = makeEngine();
    for (DrumEngine* engine : {first.get(), second.get()})
        engineTrigger(*engine, kBassDrum, 100, 1.0f);
    const RenderedAudio a = renderFrames(*first, 8000);
    const RenderedAudio b = renderFrames(*second, 8000);
    // The samples must match exactly, so all state a hit uses, noise included, has to start the
    // same in each new engine.
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
}
