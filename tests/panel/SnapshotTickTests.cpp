/*
 * Checks the two kinds of data the page receives: the full snapshot built on request, and the tick
 * events that carry what has changed since. A test sets fields of a fake model, then builds a
 * snapshot or calls the ticker with a made-up time in milliseconds. The ticker remembers what it
 * sent and how long nothing has moved, so the order and spacing of ticks decide the outcome. It
 * returns an empty optional when a tick is skipped, and the tests use the result unchecked only
 * where an event must come.
 */
#include "panel/PanelContract.h"
#include "tests/panel/FakePanelModel.h"

#include <gtest/gtest.h>

namespace
{
// Properties keep the order in which they were added, so these lists pin member order and not just
// presence. The value must hold an object, since the pointer is not checked.
std::vector<juce::String> keysOf(const juce::var& object)
{
    std::vector<juce::String> keys;
    for (const auto& property : object.getDynamicObject()->getProperties())
        keys.push_back(property.name.toString());
    return keys;
}

// Starts in standalone mode, unlike the fixture for the native functions. The width of 1728 is
// what makes the zoom 1.5. The last two callbacks stay empty because snapshots and ticks have no
// use for them here.
struct TickFixture
{
    FakePanelModel model;
    bool standalone;
    panel::PanelContract contract;

    explicit TickFixture(bool standaloneMode = true) :
        standalone(standaloneMode),
        contract(model, panel::PanelHost {standaloneMode,
                                          [] { return 1728; },
                                          [] { return juce::var(new juce::DynamicObject()); },
                                          {},
                                          {}})
    {
    }

    int rangedParameterCount()
    {
        int count = 0;
        // Parameters that are not ranged are left out, matching what the snapshot and the first
        // tick list.
        for (auto* parameter : model.parameterList())
            count += dynamic_cast<juce::RangedAudioParameter*>(parameter) != nullptr ? 1 : 0;
        return count;
    }
};
} // namespace

TEST(Snapshot, MembersAppearInOrder)
{
    TickFixture plugin(false);
    plugin.model.withUpdateChecker = true;
    // Two members are optional: outputs appears only in a plugin host, and update only when the
    // model has an update checker.
    const std::vector<juce::String> full = {"params", "seq",        "zoom", "ui",      "view",     "touch",
                                            "kits",   "standalone", "gm",   "outputs", "dragMidi", "update"};
    EXPECT_EQ(keysOf(plugin.contract.snapshot.build()), full);

    TickFixture standalone(true);
    const std::vector<juce::String> withoutOptional = {"params", "seq",  "zoom",       "ui", "view",
                                                       "touch",  "kits", "standalone", "gm", "dragMidi"};
    EXPECT_EQ(keysOf(standalone.contract.snapshot.build()), withoutOptional);
}

TEST(Snapshot, PatternMembersAppearInOrder)
{
    TickFixture fixture;
    const std::vector<juce::String> expected = {"lo",      "hi",      "length", "rate", "mutes",  "solos",
                                                "bpm",     "swing",   "alo",    "ahi",  "accent", "vel",
                                                "enabled", "playing", "fill",   "facc", "fvel",   "every"};
    EXPECT_EQ(keysOf(fixture.contract.snapshot.build()["seq"]), expected);
}

TEST(Snapshot, ParametersCarryIdNameValueDefaultAndChoices)
{
    TickFixture fixture;
    const juce::var snapshot = fixture.contract.snapshot.build();
    const auto* params = snapshot["params"].getArray();
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(params->size(), fixture.rangedParameterCount());
    bool sawChoice = false;
    for (const auto& entry : *params)
    {
        auto* parameter = fixture.model.findParameter(entry["id"].toString());
        ASSERT_NE(parameter, nullptr);
        const bool isChoice = dynamic_cast<juce::AudioParameterChoice*>(parameter) != nullptr;
        const std::vector<juce::String> expected =
            isChoice ? std::vector<juce::String> {"id", "name", "value", "def", "options"}
                     : std::vector<juce::String> {"id", "name", "value", "def"};
        EXPECT_EQ(keysOf(entry), expected);
        sawChoice = sawChoice || isChoice;
    }
    // Without this check the test would also pass if the fake had no choice parameter and the
    // options member were never looked at.
    EXPECT_TRUE(sawChoice);
}

TEST(Snapshot, PatternEncodingMatchesTheLaneArguments)
{
    TickFixture fixture;
    Pattern& p = fixture.model.pattern;
    // The mask splits into 0x80000001 above and 0x80000002 below. Both halves have their top bit
    // set, so they must travel as positive 64-bit numbers; a signed 32-bit value would turn
    // negative.
    p.steps[3] = 0x8000'0001'8000'0002ull;
    p.accents[3] = 0x8000'0000'0000'0002ull;
    p.velocity[3][0] = 0x0a;
    p.fillVelocity[3][15] = 0x7f;
    p.solos = 0x81;
    const juce::var seq = fixture.contract.snapshot.build()["seq"];
    EXPECT_EQ(static_cast<juce::int64>(seq["lo"][3]), 0x8000'0002ll);
    EXPECT_EQ(static_cast<juce::int64>(seq["hi"][3]), 0x8000'0001ll);
    EXPECT_EQ(static_cast<juce::int64>(seq["ahi"][3]), 0x8000'0000ll);
    // 64 steps at two digits each give 128 characters, and 16 fill steps give 32. The value 0x0a
    // keeps its leading zero, and the 6e after it is the default velocity of the untouched second
    // step.
    EXPECT_EQ(seq["vel"][3].toString().length(), 128);
    EXPECT_TRUE(seq["vel"][3].toString().startsWith("0a6e"));
    EXPECT_TRUE(seq["fvel"][3].toString().endsWith("7f"));
    EXPECT_EQ(seq["fvel"][3].toString().length(), 32);
    EXPECT_EQ(static_cast<int>(seq["solos"]), 0x81);
}

TEST(Snapshot, FillEveryChoiceGivesBars)
{
    // The parameter holds the index of a choice, while the page gets the number of bars: index 3
    // gives 8.
    const std::pair<int, int> cases[] = {{0, 0}, {1, 2}, {2, 4}, {3, 8}, {4, 16}};
    for (const auto& [choice, bars] : cases)
    {
        TickFixture fixture;
        auto* every = fixture.model.findParameter("fill_every");
        // Parameters are set with normalised values, so the index is converted first.
        every->setValueNotifyingHost(every->convertTo0to1(static_cast<float>(choice)));
        EXPECT_EQ(static_cast<int>(fixture.contract.snapshot.build()["seq"]["every"]), bars) << choice;
    }
}

TEST(Snapshot, MutesComeFromTheMuteParameters)
{
    TickFixture fixture;
    fixture.model.findParameter("mute_sd")->setValueNotifyingHost(1.0f);
    fixture.model.findParameter("mute_cp")->setValueNotifyingHost(1.0f);
    // The two muted voices give bits 1 and 7, and 0x02 + 0x80 is 0x82.
    EXPECT_EQ(static_cast<int>(fixture.contract.snapshot.build()["seq"]["mutes"]), 0x82);
}

TEST(Snapshot, ViewIsNullUntilStoredAndZoomFollowsTheWidth)
{
    TickFixture fixture;
    juce::var snapshot = fixture.contract.snapshot.build();
    EXPECT_TRUE(snapshot["view"].isVoid());
    EXPECT_DOUBLE_EQ(static_cast<double>(snapshot["zoom"]), 1.5);
    fixture.model.view = "tab=2";
    EXPECT_EQ(fixture.contract.snapshot.build()["view"].toString(), "tab=2");
    // The first snapshot does not follow the model: it was built before the view was stored, so it
    // still writes null. The page thus sees the member with a null value instead of a missing one.
    EXPECT_TRUE(juce::JSON::toString(snapshot, true).contains("\"view\": null"));
}

TEST(Tick, MembersAppearInOrder)
{
    TickFixture fixture;
    fixture.model.withUpdateChecker = true;
    // This is the fullest event without an audio device. Kit, parameters and update are all there
    // because nothing has been sent before the first tick.
    const std::vector<juce::String> expected = {"pos",  "playing", "fill",   "fpos", "host", "bpm",
                                                "peak", "hits",    "params", "kit",  "upd"};
    EXPECT_EQ(keysOf(*fixture.contract.ticker.tick(0)), expected);
}

TEST(Tick, FirstTickSendsEveryParameterThenOnlyChanges)
{
    TickFixture fixture;
    const auto first = fixture.contract.ticker.tick(0);
    EXPECT_EQ(first->getProperty("params", {}).getDynamicObject()->getProperties().size(),
              fixture.rangedParameterCount());

    auto* level = fixture.model.findParameter("bd_level");
    // Two moves between ticks give one entry with the latest value; the 0.1 in between is never
    // sent.
    level->setValueNotifyingHost(0.1f);
    level->setValueNotifyingHost(0.3f);
    const auto second = fixture.contract.ticker.tick(16);
    // The reference stays valid after the temporary var is gone, because the event in second still
    // owns the object.
    const auto& changed = second->getProperty("params", {}).getDynamicObject()->getProperties();
    ASSERT_EQ(changed.size(), 1);
    EXPECT_FLOAT_EQ(static_cast<float>(changed["bd_level"]), level->getValue());
    // The parameter may snap to a nearby step, so only closeness to 0.3 is required.
    EXPECT_NEAR(level->getValue(), 0.3f, 0.01f);

    // After this call the ticker treats all parameters as unsent, as on its first tick.
    fixture.contract.ticker.forgetSentValues();
    EXPECT_EQ(fixture.contract.ticker.tick(32)
                  ->getProperty("params", {})
                  .getDynamicObject()
                  ->getProperties()
                  .size(),
              fixture.rangedParameterCount());
}

TEST(Tick, IdleTicksAreThrottledAfterOneSecond)
{
    TickFixture fixture;
    ASSERT_TRUE(fixture.contract.ticker.tick(0).has_value());
    int sentInFirstSecond = 0;
    uint32_t now = 0;
    for (int i = 1; i <= 60; ++i)
    {
        // Sixty ticks are spread over exactly 1000 ms, from 16 up to 1000. Up to that moment even
        // unchanged ticks are sent.
        now = static_cast<uint32_t>(i * 1000 / 60);
        sentInFirstSecond += fixture.contract.ticker.tick(now).has_value() ? 1 : 0;
    }
    EXPECT_EQ(sentInFirstSecond, 60);

    int sentLater = 0;
    for (int i = 1; i <= 150; ++i)
        sentLater += fixture.contract.ticker.tick(now + static_cast<uint32_t>(i * 17)).has_value() ? 1 : 0;
    // At rest one tick in fifteen is sent, and 150 / 15 is 10. At 60 ticks a second that leaves
    // four events a second.
    EXPECT_EQ(sentLater, 10);
}

TEST(Tick, MovingValuesAreAlwaysSent)
{
    struct Case
    {
        const char* what;
        std::function<void(FakePanelModel&)> change;
    };
    const Case cases[] = {{"hits",
                           [](FakePanelModel& m)
                           {
                               m.hits = 4;
                           }},
                          {"peak",
                           [](FakePanelModel& m)
                           {
                               m.peak = 0.5f;
                           }},
                          {"fill position",
                           [](FakePanelModel& m)
                           {
                               m.runs = true;
                               m.fill = 2;
                               m.steps[8] = 0;
                           }},
                          {"playing", [](FakePanelModel& m)
                           {
                               m.playing = true;
                           }}};
    for (const auto& c : cases)
    {
        TickFixture fixture;
        uint32_t now = 0;
        fixture.contract.ticker.tick(now);
        // Long enough at rest that an unchanged tick would be skipped.
        for (int i = 0; i < 200; ++i)
            fixture.contract.ticker.tick(now += 17);
        // Twenty ticks in a row are more than the resting interval of fifteen, so a throttled
        // ticker could not pass by luck.
        for (int i = 0; i < 20; ++i)
        {
            // The change is applied before each tick because reading the hits clears them. For
            // playing the value stays true, and the ticks must go out all the same.
            c.change(fixture.model);
            EXPECT_TRUE(fixture.contract.ticker.tick(now += 17).has_value()) << c.what;
        }
    }
}

TEST(Tick, HitsAndPeakAreReadOnce)
{
    TickFixture fixture;
    fixture.model.hits = 0x11;
    fixture.model.peak = 0.25f;
    const auto first = fixture.contract.ticker.tick(0);
    EXPECT_EQ(static_cast<int>(first->getProperty("hits", {})), 0x11);
    EXPECT_FLOAT_EQ(static_cast<float>(first->getProperty("peak", {})), 0.25f);
    const auto second = fixture.contract.ticker.tick(16);
    // The first tick took the hits, so the page sees each hit in one event only.
    EXPECT_EQ(static_cast<int>(second->getProperty("hits", {})), 0);
}

TEST(Tick, FillPositionOnlyWhileAFillSounds)
{
    struct Case
    {
        bool runs;
        int fill;
        int expected;
    };
    // A position is sent only if the sequencer runs and the fill state is 2. Otherwise the page
    // gets -1, even though the model still holds a 5.
    const Case cases[] = {{true, 2, 5}, {false, 2, -1}, {true, 1, -1}};
    for (const auto& c : cases)
    {
        TickFixture fixture;
        fixture.model.runs = c.runs;
        fixture.model.fill = c.fill;
        fixture.model.steps[8] = 5;
        EXPECT_EQ(static_cast<int>(fixture.contract.ticker.tick(0)->getProperty("fpos", {})), c.expected);
    }
}

TEST(Tick, TempoComesFromTheHostWhenItHasOne)
{
    TickFixture fixture;
    fixture.model.pattern.bpm = 97.0;
    auto event = fixture.contract.ticker.tick(0);
    EXPECT_DOUBLE_EQ(static_cast<double>(event->getProperty("bpm", {})), 97.0);
    EXPECT_FALSE(static_cast<bool>(event->getProperty("host", {})));
    // The host's tempo wins while the pattern keeps its own 97, and the host flag tells the page
    // which of the two it got.
    fixture.model.tempoFromHost = 140.0;
    event = fixture.contract.ticker.tick(16);
    EXPECT_DOUBLE_EQ(static_cast<double>(event->getProperty("bpm", {})), 140.0);
    EXPECT_TRUE(static_cast<bool>(event->getProperty("host", {})));
}

TEST(Tick, KitAndUpdateAreSentWhenTheyChange)
{
    TickFixture fixture;
    fixture.model.withUpdateChecker = true;
    EXPECT_TRUE(fixture.contract.ticker.tick(0)->hasProperty("upd"));
    auto event = fixture.contract.ticker.tick(16);
    EXPECT_FALSE(event->hasProperty("kit"));
    EXPECT_FALSE(event->hasProperty("upd"));
    fixture.model.kitName = "Other";
    // The update is sent again when this number changes, just as the new kit name makes the kit go
    // out.
    fixture.model.updateSerial = 1;
    event = fixture.contract.ticker.tick(32);
    EXPECT_EQ((*event)["kit"]["name"].toString(), "Other");
    EXPECT_EQ((*event)["upd"].toString(), "9.9.9");
}

TEST(Tick, ARestingEditorLooksLessOftenAndThePageStillGetsFourEventsASecond)
{
    TickFixture fixture;
    auto& ticker = fixture.contract.ticker;
    uint32_t now = 0;
    // The first tick sends everything, and the 61 that follow find nothing new and span a little
    // over a second, enough to reach rest.
    for (int i = 0; i <= 61; ++i, now += 17)
        ticker.tick(now);
    ASSERT_TRUE(ticker.isResting()) << "a second without change";

    // At 20 looks a second each look stands for three ticks: every fifth look is sent.
    int sent = 0;
    // Twenty looks of 50 ms make one second. Each counts as three ticks, 60 in all, and 60 / 15
    // gives the four events expected.
    for (int i = 0; i < 20; ++i, now += 50)
        sent += ticker.tick(now, 3).has_value() ? 1 : 0;
    EXPECT_EQ(sent, 4);

    fixture.model.hits = 1;
    EXPECT_TRUE(ticker.tick(now, 3).has_value()) << "a change is sent at once";
    // A change also ends the rest, so the caller can go back to its full rate.
    EXPECT_FALSE(ticker.isResting());
}

TEST(Tick, AudioDeviceIsReportedInTheStandaloneApplicationWhenItChanges)
{
    FakePanelModel model;
    juce::String device = "Dummy";
    // The callback reads device by reference, so assigning to it later acts as a device change.
    // The variable must outlive the contract.
    panel::PanelContract contract(model, panel::PanelHost {.standalone = true,
                                                           .editorWidth = [] { return 1152; },
                                                           .uiSettings = [] { return juce::var(); },
                                                           .audioDeviceName =
                                                               [&device]
                                                           {
                                                               return device;
                                                           }});
    EXPECT_EQ(contract.snapshot.build()["audioDevice"].toString(), "Dummy");
    uint32_t now = 0;
    EXPECT_EQ((*contract.ticker.tick(now))["audioDevice"].toString(), "Dummy") << "the first tick carries it";
    for (int i = 0; i < 100; ++i)
    {
        // The loop runs past the first second, so some ticks give no event and each result has to
        // be checked before use.
        if (const auto event = contract.ticker.tick(now += 17))
        {
            EXPECT_FALSE(event->hasProperty("audioDevice"));
        }
    }

    device = "";
    const auto event = contract.ticker.tick(now += 17);
    ASSERT_TRUE(event.has_value()) << "losing the device is a change, sent even at rest";
    EXPECT_EQ((*event)["audioDevice"].toString(), "");
    // A missing property would also read as empty text, so only this line proves that the loss was
    // really reported.
    EXPECT_TRUE((*event).hasProperty("audioDevice"));
    EXPECT_EQ(contract.snapshot.build()["audioDevice"].toString(), "");

    TickFixture plugin(false);
    EXPECT_FALSE(plugin.contract.snapshot.build().hasProperty("audioDevice"));
    EXPECT_FALSE(plugin.contract.ticker.tick(0)->hasProperty("audioDevice"));
}

// The kit object is what an idle tick would cost most to build: it is built only when a parameter or the
// current kit moved, or when the page asked for it again.
TEST(Tick, TheKitObjectIsBuiltOnlyWhenItCanHaveChanged)
{
    TickFixture fixture;
    fixture.contract.ticker.tick(0);
    // The fake counts how often its kit object is asked for, which shows work that the events
    // themselves do not reveal.
    const int afterFirst = fixture.model.kitBuilds;
    EXPECT_EQ(afterFirst, 1);
    for (uint32_t now = 16; now < 3000; now += 16)
        fixture.contract.ticker.tick(now);
    EXPECT_EQ(fixture.model.kitBuilds, afterFirst) << "idle ticks";

    // Moving a parameter forces one new build, since the kit may depend on it. The result equals
    // what was sent before, so the event goes out without it.
    fixture.model.findParameter("bd_tune")->setValueNotifyingHost(0.9f);
    EXPECT_FALSE(fixture.contract.ticker.tick(3000)->hasProperty("kit"))
        << "the fake's kit object is unchanged";
    EXPECT_EQ(fixture.model.kitBuilds, afterFirst + 1) << "a parameter moved";

    // Forgetting the sent text forces both a build and a send, although no parameter has moved
    // since the last tick.
    fixture.contract.ticker.forgetKitText();
    EXPECT_TRUE(fixture.contract.ticker.tick(3016)->hasProperty("kit"));
    EXPECT_EQ(fixture.model.kitBuilds, afterFirst + 2) << "the page asked again";
}
