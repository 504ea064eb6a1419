/*
 * Runs the panel's native functions against a fake model and checks what reaches the model, the
 * host callbacks and the caller. The fixture builds a real contract on the fake and copies out its
 * function table; its call helper finds a function by name, runs it and hands back the value it
 * completed with. A test sets fields of the fake, makes the call and reads the fields again. Tests
 * with a table of cases build a new fixture per row, because the fake keeps what earlier calls
 * wrote.
 */
#include "panel/PanelContract.h"
#include "tests/panel/FakePanelModel.h"
#include "tests/support/NativeArguments.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Member order matters: the contract is constructed from the model, so the model is declared
// before it. The host callbacks capture this and write to draggedFile and keyFocus, so a fixture
// must stay where it was built; the callbacks of a copy would still write to the original.
struct FunctionsFixture
{
    FakePanelModel model;
    juce::String draggedFile;
    bool keyFocus = false;
    panel::PanelContract contract;
    std::vector<std::pair<juce::String, panel::NativeFunction>> functions;

    // The default is a plugin host, the mode in which outputs and keys take effect. The drag
    // callback always reports success, so a false result from dragMidi comes from the contract and
    // not from the host.
    explicit FunctionsFixture(bool standalone = false) :
        contract(model, panel::PanelHost {standalone, [] { return 1152; },
                                          [] { return juce::var(new juce::DynamicObject()); },
                                          [this](bool on) { keyFocus = on; },
                                          [this](const juce::String& path)
                                          {
                                              draggedFile = path;
                                              return true;
                                          }})
    {
        functions = contract.functions.all();
    }

    // Calls a function and returns what it completed with; fails the test unless it completed once.
    juce::var call(const juce::String& name, const juce::Array<juce::var>& arguments = {})
    {
        for (auto& [functionName, function] : functions)
            if (functionName == name)
            {
                int completions = 0;
                juce::var result;
                // The completion captures locals by reference, so it is valid only while this call
                // runs. A function that completed later would be counted as zero completions here
                // and would then write to variables that are gone.
                function(arguments,
                         [&](juce::var value)
                         {
                             ++completions;
                             result = value;
                         });
                EXPECT_EQ(completions, 1) << name;
                return result;
            }
        // An unknown name fails the test without stopping it, and the caller goes on with a void
        // value.
        ADD_FAILURE() << "no native function " << name;
        return {};
    }

    // Gives the normalised value from 0 to 1, not the parameter's own unit. The id must exist,
    // since the lookup result is used unchecked.
    float value(const char* id) { return model.findParameter(id)->getValue(); }
};

// Builds velocity text at two hex digits per step: repeated("40", 63) is 126 characters, one pair
// short of a full lane of 64 steps.
juce::String repeated(const char* pair, int count)
{
    juce::String text;
    for (int i = 0; i < count; ++i)
        text << pair;
    return text;
}
} // namespace

TEST(NativeFunctions, AreRegisteredInOrder)
{
    FunctionsFixture fixture;
    // The comparison covers names, order and count, so adding, removing or moving a function means
    // changing this list too.
    const std::vector<std::string> expected = {
        "panelNote", "getState", "viewState", "setParam", "gesture", "seqLane", "seqMutes", "seqSolos",
        "seqBpm", "seqSwing", "seqAccent", "seqEnabled", "fillPress", "fillEvery", "transport", "appAction",
        "exchange", "kits", "keys", "outputs", "midiOut", "dragMidi", "update", "audition",
        // Beyond the fixed contract, after it.
        "waveform"};
    std::vector<std::string> names;
    for (const auto& entry : fixture.functions)
        names.push_back(entry.first.toStdString());
    EXPECT_EQ(names, expected);
}

TEST(NativeFunctions, EveryFunctionCompletesOnceWithoutArguments)
{
    FunctionsFixture fixture;
    fixture.model.kitResult = juce::var(new juce::DynamicObject());
    for (const auto& entry : fixture.functions)
        fixture.call(entry.first);
}

TEST(NativeFunctions, EveryFunctionCompletesOnceWithMistypedArguments)
{
    FunctionsFixture fixture;
    // Five values are enough for seqLane to get past its argument count and really convert them.
    // The last two lie far outside every integer type, where a plain cast from double would be
    // undefined behaviour.
    const juce::Array<juce::var> junk =
        args(juce::var(new juce::DynamicObject()), juce::var(), "x", 1e300, -1e300);
    for (const auto& entry : fixture.functions)
        fixture.call(entry.first, junk);
}

TEST(NativeFunctions, SetParamClampsToTheNormalisedRange)
{
    struct Case
    {
        juce::var sent;
        float expected;
    };
    // Integers and numeric text count as numbers: 1 gives 1.0 and "0.5" gives 0.5.
    const Case cases[] = {{1.7, 1.0f}, {-0.2, 0.0f}, {0.25, 0.25f}, {1, 1.0f}, {"0.5", 0.5f}};
    for (const auto& c : cases)
    {
        FunctionsFixture fixture;
        fixture.call("setParam", args("bd_level", c.sent));
        // The parameter keeps the nearest value it can hold.
        auto* level = fixture.model.findParameter("bd_level");
        // The expected value takes the same trip through the parameter's range as the stored one.
        // A range with steps may not hold 0.25 exactly, so comparing with the raw number could
        // fail for a correct call.
        EXPECT_FLOAT_EQ(fixture.value("bd_level"), level->convertTo0to1(level->convertFrom0to1(c.expected)))
            << c.sent.toString();
    }
}

TEST(NativeFunctions, SetParamIgnoresUnknownIdsMissingValuesAndNaN)
{
    // NaN needs its own case because it compares false with both limits, so a clamp made of
    // comparisons alone could let it through to the parameter.
    const juce::Array<juce::var> calls[] = {args("no_such_param", 0.5), args("bd_level"),
                                            args("bd_level", std::nan(""))};
    for (const auto& arguments : calls)
    {
        FunctionsFixture fixture;
        const float before = fixture.value("bd_level");
        fixture.call("setParam", arguments);
        // Exact comparison is right here, since an ignored call must not write at all, not even a
        // rounded copy of the old value.
        EXPECT_EQ(fixture.value("bd_level"), before);
    }
}

TEST(NativeFunctions, SeqLaneNeedsFiveArguments)
{
    FunctionsFixture fixture;
    fixture.model.pattern.accents[2] = 1;
    fixture.model.pattern.steps[2] = 1;
    const Pattern before = fixture.model.pattern;
    // The arguments are lane, low half of the steps, high half, length and rate. With the rate
    // missing, the whole call is dropped rather than partly applied.
    fixture.call("seqLane", args(2, 0xff, 0, 8));
    EXPECT_EQ(fixture.model.pattern.steps[2], before.steps[2]);
    EXPECT_EQ(fixture.model.pattern.length[2], before.length[2]);

    fixture.call("seqLane", args(2, 0xff, 1, 8, 2));
    // The high half of 1 lands on bit 32, giving 0x1000000ff. That bit is kept although the length
    // is 8, so steps beyond the length survive shortening a lane.
    EXPECT_EQ(fixture.model.pattern.steps[2], 0xffull | (1ull << 32));
    EXPECT_EQ(fixture.model.pattern.length[2], 8);
    EXPECT_EQ(fixture.model.pattern.rate[2], 2);
    // Leaving out the accent halves clears the accents; the 1 set at the start of the test does
    // not remain.
    EXPECT_EQ(fixture.model.pattern.accents[2], 0u);
}

TEST(NativeFunctions, SeqLaneClampsTheLane)
{
    struct Case
    {
        juce::var lane;
        int written;
    };
    // Out-of-range lanes go to the nearest end, fractions are cut off (3.9 gives 3) and numeric
    // text is converted.
    const Case cases[] = {{9, 7}, {-1, 0}, {3.9, 3}, {"5", 5}};
    for (const auto& c : cases)
    {
        FunctionsFixture fixture;
        fixture.call("seqLane", args(c.lane, 1, 0, 16, 3));
        // Checking all lanes shows that the write went to the clamped lane and nowhere else.
        for (int lane = 0; lane < kLaneCount; ++lane)
            EXPECT_EQ(fixture.model.pattern.steps[lane], lane == c.written ? 1u : 0u) << c.lane.toString();
    }
}

TEST(NativeFunctions, SeqLaneUsesTheLow32BitsOfEachMaskHalf)
{
    FunctionsFixture fixture;
    // Bit 32 of the first mask is dropped, leaving 0x80000001, and does not spill into the high
    // half. The high half arrives as a double too large for a signed 32-bit integer and must still
    // give 0xffffffff. The accent mask 0x100000001 likewise shrinks to 1.
    fixture.call("seqLane", args(0, static_cast<juce::int64>(0x1'8000'0001), 4294967295.0, 64, 3,
                                 static_cast<juce::int64>(0x1'0000'0001), 0));
    EXPECT_EQ(fixture.model.pattern.steps[0], 0xffff'ffff'8000'0001ull);
    EXPECT_EQ(fixture.model.pattern.accents[0], 1ull);
}

TEST(NativeFunctions, SeqLaneStepVelocitiesNeedExactlyValidText)
{
    const juce::String valid = repeated("40", 63) + "7f";
    struct Case
    {
        juce::var text;
        bool applied;
    };
    // Valid text is exactly 128 hex digits, in either case, with each pair from 01 to 7f. The
    // rejected rows hold a zero, a value of 0x80, 127 digits, 130 digits, a letter that is no hex
    // digit, and a number in place of text.
    const Case cases[] = {{valid, true},
                          {valid.toUpperCase(), true},
                          {repeated("40", 63) + "00", false},
                          {"80" + repeated("40", 63), false},
                          {repeated("40", 63) + "4", false},
                          {repeated("40", 64) + "40", false},
                          {repeated("40", 63) + "4g", false},
                          {juce::var(7), false}};
    for (const auto& c : cases)
    {
        FunctionsFixture fixture;
        fixture.call("seqLane", args(1, 0xffff, 0, 16, 3, 0, 0, c.text));
        const Pattern& p = fixture.model.pattern;
        if (c.applied)
        {
            EXPECT_EQ(p.velocity[1][0], 0x40) << c.text.toString();
            EXPECT_EQ(p.velocity[1][63], 0x7f);
        }
        else
            for (int s = 0; s < kMaxLaneSteps; ++s)
                EXPECT_EQ(p.velocity[1][s], kDefaultVelocity) << c.text.toString();
    }
}

TEST(NativeFunctions, SeqLaneFillVelocitiesAreClampedNotRejected)
{
    FunctionsFixture fixture;
    // After the step velocities come the fill steps, the fill accents and the fill velocities, 16
    // pairs in 32 digits. Unlike step velocities, a pair out of range is pulled in: 00 becomes 1
    // and 80 becomes 127.
    fixture.call("seqLane", args(4, 1, 0, 16, 3, 0, 0, "", 0x8001, 0x8001, "00" + repeated("40", 14) + "80"));
    const Pattern& p = fixture.model.pattern;
    EXPECT_EQ(p.fillSteps[4], 0x8001);
    EXPECT_EQ(p.fillAccents[4], 0x8001);
    EXPECT_EQ(p.fillVelocity[4][0], 1);
    EXPECT_EQ(p.fillVelocity[4][1], 0x40);
    EXPECT_EQ(p.fillVelocity[4][15], 127);
}

TEST(NativeFunctions, SeqLaneReplacesFillsOnlyWithTenArguments)
{
    FunctionsFixture fixture;
    fixture.model.pattern.fillSteps[0] = 0x00f0;
    // Nine arguments end at the fill steps. Without the fill accents the old fill stays whole, so
    // a shorter call cannot wipe it.
    fixture.call("seqLane", args(0, 1, 0, 16, 3, 0, 0, "", 0x000f));
    EXPECT_EQ(fixture.model.pattern.fillSteps[0], 0x00f0);
    fixture.call("seqLane", args(0, 1, 0, 16, 3, 0, 0, "", 0x000f, 0));
    EXPECT_EQ(fixture.model.pattern.fillSteps[0], 0x000f);
}

TEST(NativeFunctions, PatternScalarsAreNormalised)
{
    struct Case
    {
        const char* function;
        juce::var sent;
        // A pointer to member lets one loop check three different fields of the pattern.
        double Pattern::*field;
        double expected;
    };
    // The limits are 30 to 300 for bpm, 0.5 to 0.75 for swing and 0 to 1 for accent. Values inside
    // them, such as 133.5, must arrive unrounded.
    const Case cases[] = {
        {"seqBpm", 500, &Pattern::bpm, 300.0},         {"seqBpm", 10, &Pattern::bpm, 30.0},
        {"seqBpm", 133.5, &Pattern::bpm, 133.5},       {"seqSwing", 0.9, &Pattern::swing, 0.75},
        {"seqSwing", 0.1, &Pattern::swing, 0.5},       {"seqSwing", 0.6, &Pattern::swing, 0.6},
        {"seqAccent", 2, &Pattern::accentAmount, 1.0}, {"seqAccent", -1, &Pattern::accentAmount, 0.0}};
    for (const auto& c : cases)
    {
        FunctionsFixture fixture;
        fixture.call(c.function, args(c.sent));
        EXPECT_DOUBLE_EQ(fixture.model.pattern.*(c.field), c.expected)
            << c.function << " " << c.sent.toString();
    }
}

TEST(NativeFunctions, SolosKeepTheLowEightBits)
{
    FunctionsFixture fixture;
    // Bit 8 of 0x1ff has no lane and is cut off, leaving one bit for each of the eight lanes.
    fixture.call("seqSolos", args(0x1ff));
    EXPECT_EQ(fixture.model.pattern.solos, 0xff);
}

TEST(NativeFunctions, MutesAndFillEveryPassTheIntegerOn)
{
    FunctionsFixture fixture;
    fixture.call("seqMutes", args(5));
    EXPECT_EQ(fixture.model.muteMask, 5);
    // 3 is not a bar count the snapshot ever reports, yet it reaches the model unchanged: the
    // contract only truncates to an integer and leaves the choice to the model.
    fixture.call("fillEvery", args(3));
    EXPECT_EQ(fixture.model.fillEveryBars, 3);
    fixture.call("fillEvery", args(8.7));
    EXPECT_EQ(fixture.model.fillEveryBars, 8);
}

TEST(NativeFunctions, FillPressCountsOnePress)
{
    FunctionsFixture fixture;
    fixture.call("fillPress");
    fixture.call("fillPress");
    // The pattern holds a running count rather than a flag, so two quick presses stay
    // distinguishable.
    EXPECT_EQ(fixture.model.pattern.fillPresses, 2u);
}

TEST(NativeFunctions, TransportStartsOnlyOnExactlyPlay)
{
    struct Case
    {
        juce::Array<juce::var> arguments;
        int starts;
        int stops;
    };
    // The match is case-sensitive, and any other first argument stops, even a number. With no
    // argument nothing happens, neither start nor stop.
    const Case cases[] = {
        {args("play"), 1, 0}, {args("Play"), 0, 1}, {args("stop"), 0, 1}, {args(1), 0, 1}, {args(), 0, 0}};
    for (const auto& c : cases)
    {
        FunctionsFixture fixture;
        fixture.call("transport", c.arguments);
        EXPECT_EQ(fixture.model.starts, c.starts);
        EXPECT_EQ(fixture.model.stops, c.stops);
    }
}

TEST(NativeFunctions, OutputsSwitchOnlyInAPluginHostAndOnlyForBools)
{
    struct Case
    {
        bool standalone;
        bool capable;
        juce::var sent;
        bool expected;
        int notifications;
    };
    // The host is told only about a real change: switching off what is already off gives no
    // notification. The integer 1 is not accepted as true. The function returns the state after
    // the call, so a refused request returns false.
    const Case cases[] = {{true, true, true, false, 0},
                          {false, true, true, true, 1},
                          {false, true, 1, false, 0},
                          {false, false, true, false, 0},
                          {false, true, false, false, 0}};
    for (const auto& c : cases)
    {
        FunctionsFixture fixture(c.standalone);
        fixture.model.separateCapable = c.capable;
        EXPECT_EQ(static_cast<bool>(fixture.call("outputs", args(c.sent))), c.expected);
        EXPECT_EQ(fixture.model.separate, c.expected);
        EXPECT_EQ(fixture.model.hostNotifications, c.notifications);
    }
}

TEST(NativeFunctions, ViewStateKeepsStringsUpTo512Characters)
{
    struct Case
    {
        juce::var sent;
        bool stored;
    };
    // Text that is too long is dropped, not shortened, and a number is not converted to text.
    const Case cases[] = {{juce::String::repeatedString("v", 512), true},
                          {juce::String::repeatedString("v", 513), false},
                          {42, false}};
    for (const auto& c : cases)
    {
        FunctionsFixture fixture;
        fixture.call("viewState", args(c.sent));
        EXPECT_EQ(fixture.model.view.isString(), c.stored);
    }
}

TEST(NativeFunctions, KitsNotifyTheHostOnlyForChangingCallsThatSucceeded)
{
    struct Case
    {
        juce::Array<juce::var> arguments;
        bool ok;
        int notifications;
    };
    // Reading calls such as view and export never notify. A load notifies only if the model's
    // reply says ok, because a failed load has changed nothing the host would need to save.
    const Case cases[] = {{args("view"), true, 0},
                          {args("export"), true, 0},
                          {args("load", "Init"), true, 1},
                          {args("load", "Init"), false, 0},
                          {args(), true, 0}};
    for (const auto& c : cases)
    {
        FunctionsFixture fixture;
        // The var made from this pointer below takes over its ownership by reference counting, so
        // it is never deleted here.
        auto* reply = new juce::DynamicObject();
        reply->setProperty("ok", c.ok);
        fixture.model.kitResult = juce::var(reply);
        const juce::var result = fixture.call("kits", c.arguments);
        EXPECT_EQ(fixture.model.hostNotifications, c.notifications);
        EXPECT_EQ(static_cast<bool>(result["ok"]), c.ok);
    }
}

TEST(NativeFunctions, KitsMakeTheNextTickSendTheKitAgain)
{
    FunctionsFixture fixture;
    // Ticks this early are all sent, so the returned optional can be used directly. The second
    // tick shows that an unchanged kit is normally left out.
    ASSERT_TRUE(fixture.contract.ticker.tick(0)->hasProperty("kit"));
    EXPECT_FALSE(fixture.contract.ticker.tick(16)->hasProperty("kit"));
    fixture.model.kitResult = juce::var(new juce::DynamicObject());
    // Even view, which changes nothing, makes the kit go out again.
    fixture.call("kits", args("view"));
    EXPECT_TRUE(fixture.contract.ticker.tick(32)->hasProperty("kit"));
}

TEST(NativeFunctions, AuditionClampsTheVoice)
{
    struct Case
    {
        juce::var voice;
        uint32_t bit;
    };
    // The fake records the voice as a bit: 9 is clamped to 7 and sets bit 7, -3 becomes 0 and sets
    // bit 0.
    const Case cases[] = {{9, 1u << 7}, {-3, 1u}, {2, 1u << 2}};
    for (const auto& c : cases)
    {
        FunctionsFixture fixture;
        fixture.call("audition", args(c.voice));
        EXPECT_EQ(fixture.model.auditions, c.bit);
    }
}

TEST(NativeFunctions, KeysActOnlyInAPluginHost)
{
    FunctionsFixture plugin(false);
    plugin.call("keys", args(true));
    EXPECT_TRUE(plugin.keyFocus);
    FunctionsFixture standalone(true);
    standalone.call("keys", args(true));
    EXPECT_FALSE(standalone.keyFocus);
}

TEST(NativeFunctions, DragMidiNeedsAnExistingFile)
{
    FunctionsFixture fixture;
    EXPECT_FALSE(static_cast<bool>(fixture.call("dragMidi")));
    // A relative path is refused as well, even though some text is present.
    fixture.model.dragFile = "relative/path.mid";
    EXPECT_FALSE(static_cast<bool>(fixture.call("dragMidi")));

    // The object only picks a name; the write below creates the file, and the destructor deletes
    // it. The content does not matter, only that the file exists.
    const juce::TemporaryFile midi(".mid");
    ASSERT_TRUE(midi.getFile().replaceWithText("MThd"));
    fixture.model.dragFile = midi.getFile().getFullPathName();
    EXPECT_TRUE(static_cast<bool>(fixture.call("dragMidi")));
    EXPECT_EQ(fixture.draggedFile, midi.getFile().getFullPathName());
}

TEST(NativeFunctions, MidiOutReportsTheFlag)
{
    FunctionsFixture fixture;
    fixture.model.midi = true;
    EXPECT_TRUE(static_cast<bool>(fixture.call("midiOut")));
}

TEST(NativeFunctions, WaveformPassesTheVoiceAndAlwaysCompletes)
{
    FunctionsFixture fixture;
    EXPECT_TRUE(fixture.call("waveform").isVoid());
    // Without a voice the model is not asked, but the call still completes, so the page is not
    // left waiting.
    EXPECT_TRUE(fixture.model.waveformVoices.empty());
    EXPECT_TRUE(fixture.call("waveform", args(3)).isVoid());
    // 12 reaches the model as it is, unlike in audition, where the contract clamps the voice.
    EXPECT_TRUE(fixture.call("waveform", args(12)).isVoid());
    EXPECT_EQ(fixture.model.waveformVoices, (std::vector<int> {3, 12}));
}
