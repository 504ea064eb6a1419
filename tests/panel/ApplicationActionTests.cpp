// "appAction": the page's requests about the application, matched exactly, with their clamps, the UI
// settings merge and its skin split, reset, and the actions only the standalone application has.
#include "panel/PanelContract.h"
#include "panel/StandaloneHost.h"
#include "panel/UiSettings.h"
#include "tests/panel/FakePanelModel.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

namespace
{
// Sends literal action strings to the contract's "appAction" function and checks what they leave
// behind: calls noted by a recording standalone host, scales and reloads posted to the panel host,
// stored UI settings, and changes to the fake model. Each test builds its own fixture on a
// temporary home, so settings saved by one test do not reach another. The fixture registers the
// recorder through a free function and takes it back on destruction. The load callback is only
// kept, so a test decides when the load finishes.
struct FakeStandalone final : panel::StandaloneHost
{
    juce::StringArray calls;
    std::function<void()> loaded;

    void openAudioSettings(juce::Component*) override { calls.add("audio"); }
    void askToSaveState() override { calls.add("save"); }
    void askToLoadState(std::function<void()> onLoaded) override
    {
        calls.add("load");
        loaded = std::move(onLoaded);
    }
    void saveSession(bool keepState) override { calls.add(keepState ? "session:keep" : "session:drop"); }
    juce::String audioDeviceName() override { return "Dummy"; }
};

// Member order matters: the contract is declared last because its callbacks write into the members
// above it, so it is built after them and destroyed before them.
struct ActionsFixture
{
    TemporaryHome home;
    FakePanelModel model;
    FakeStandalone standalone;
    std::vector<float> scales;
    int reloads = 0;
    juce::var editorUiSettings;
    panel::PanelContract contract;

    // The mode only sets the flag in PanelHost. The two "later" callbacks record at once, so a
    // test can check scales and reloads straight after run() without a message loop.
    explicit ActionsFixture(bool standaloneMode) :
        contract(model,
                 panel::PanelHost {
                     .standalone = standaloneMode,
                     .editorWidth = [] { return 1152; },
                     .uiSettings = [this] { return editorUiSettings; },
                     .setScaleLater = [this](float scale) { scales.push_back(scale); },
                     .reloadPageLater = [this] { ++reloads; },
                     .refreshUiSettings = [this, standaloneMode]
                     { editorUiSettings = panel::validatedUiSettings(standaloneMode); },
                     .anchor = [] { return nullptr; },
                 })
    {
        // Registered in both modes. With standaloneMode false a recorder is still reachable, so an
        // empty call list shows that the flag held the action back and not a missing host.
        panel::setStandaloneHost(&standalone);
    }

    // A destructor's body runs before its members are destroyed, so the registered pointer is
    // cleared while the recorder still exists.
    ~ActionsFixture() { panel::setStandaloneHost(nullptr); }

    // Looks the function up by name, as the page would call it, and checks the completion rule for
    // every action: completed once, before the call returns, with a void result.
    void run(const juce::var& action)
    {
        for (auto& [name, function] : contract.functions.all())
            if (name == "appAction")
            {
                int completions = 0;
                // Starts as text so that an action which never completes also fails the void check
                // below.
                juce::var result {"not completed"};
                // A void action becomes a call with no arguments at all, which differs from a call
                // with an empty string.
                function(action.isVoid() ? juce::Array<juce::var> {} : juce::Array<juce::var> {action},
                         [&](juce::var value)
                         {
                             ++completions;
                             result = value;
                         });
                EXPECT_EQ(completions, 1);
                EXPECT_TRUE(result.isVoid()) << "every action completes with nothing";
            }
    }

    // The normalised value between 0 and 1, not the value in the parameter's own units. The id
    // must exist, since the pointer is not checked.
    float value(const char* id) { return model.findParameter(id)->getValue(); }
};

struct ScaleCase
{
    const char* action;
    float scale;
};

class SizeAndZoom : public testing::TestWithParam<ScaleCase>
{
};

TEST_P(SizeAndZoom, ClampsAndPostsTheScale)
{
    ActionsFixture fixture(true);
    fixture.run(GetParam().action);
    // Stops the test here on a wrong count, because the next line reads element 0.
    ASSERT_EQ(fixture.scales.size(), 1u) << GetParam().action;
    EXPECT_FLOAT_EQ(fixture.scales[0], GetParam().scale) << GetParam().action;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Actions, SizeAndZoom, testing::Values(
    ScaleCase {"size:1500", 1500.0f / 1152.0f},
    ScaleCase {"size:100", 0.5f},
    ScaleCase {"size:3000", 2.0f},
    ScaleCase {"size:wide", 0.5f},
    ScaleCase {"zoom:0.25", 0.5f},
    ScaleCase {"zoom:abc", 0.5f},
    ScaleCase {"zoom:1.25", 1.25f},
    ScaleCase {"zoom:9", 2.0f}));
// clang-format on

TEST(ApplicationActions, MatchingIsExactAndUnknownTextDoesNothing)
{
    ActionsFixture fixture(true);
    const float tune = fixture.value("bd_tune");
    // Near misses of real actions: other letter case, a trailing space or mark, a value outside 0
    // and 1, and names without their colon and value.
    for (const char* action :
         {"Save", "save ", "AUDIO", "Load", "", "gm:2", "reset!", "Reset", "size", "zoom"})
        fixture.run(action);
    fixture.run(juce::var());
    EXPECT_TRUE(fixture.standalone.calls.isEmpty()) << fixture.standalone.calls.joinIntoString(",");
    EXPECT_TRUE(fixture.scales.empty());
    EXPECT_EQ(fixture.reloads, 0);
    EXPECT_EQ(fixture.model.patternReplacements, 0);
    EXPECT_FLOAT_EQ(fixture.value("bd_tune"), tune);
}

TEST(ApplicationActions, StandaloneOnlyActionsReachTheApplication)
{
    ActionsFixture fixture(true);
    for (const char* action : {"audio", "save", "load"})
        fixture.run(action);
    EXPECT_EQ(fixture.standalone.calls, juce::StringArray({"audio", "save", "load"}));
    ASSERT_TRUE(fixture.standalone.loaded);
    // Plays the part of the application finishing the load. The reload belongs to this callback,
    // not to the request.
    fixture.standalone.loaded();
    EXPECT_EQ(fixture.reloads, 1) << "a loaded state is shown by reloading the page";
}

TEST(ApplicationActions, StandaloneOnlyActionsDoNothingInAPluginHost)
{
    ActionsFixture fixture(false);
    for (const char* action : {"audio", "save", "load"})
        fixture.run(action);
    EXPECT_TRUE(fixture.standalone.calls.isEmpty());
}

TEST(ApplicationActions, SkinChosenInAPluginHostLeavesTheApplicationsSkin)
{
    ActionsFixture fixture(false);
    panel::saveUiSettings(juce::JSON::parse(R"({"iface":"tyrell","custom":3})"));
    // Outside the application the page's "iface" is stored under "pluginIface", while "grid" has
    // one key for both modes.
    fixture.run(R"(ui:{"iface":"pucks","grid":"wide"})");

    const auto stored = panel::loadUiSettings();
    EXPECT_EQ(stored["pluginIface"].toString(), "pucks");
    EXPECT_EQ(stored["iface"].toString(), "tyrell");
    EXPECT_EQ(stored["grid"].toString(), "wide");
    EXPECT_EQ(static_cast<int>(stored["custom"]), 3) << "keys not sent stay as stored";
    // The settings handed back to the page carry the skin for this mode under the plain name, so
    // the page never sees the split.
    EXPECT_EQ(fixture.editorUiSettings["iface"].toString(), "pucks");
    EXPECT_FALSE(fixture.editorUiSettings.hasProperty("pluginIface"));
}

TEST(ApplicationActions, SkinChosenInTheApplicationIsItsOwn)
{
    ActionsFixture fixture(true);
    panel::saveUiSettings(juce::JSON::parse(R"({"pluginIface":"tyrell"})"));
    fixture.run(R"(ui:{"iface":"exposure"})");
    const auto stored = panel::loadUiSettings();
    EXPECT_EQ(stored["iface"].toString(), "exposure");
    EXPECT_EQ(stored["pluginIface"].toString(), "tyrell");
}

TEST(ApplicationActions, StartWithLastStateSavesTheSessionOnlyWhenItChanges)
{
    ActionsFixture fixture(true);
    fixture.run(R"(ui:{"startLast":true})");
    EXPECT_TRUE(fixture.standalone.calls.isEmpty()) << "true is the default: nothing changed";
    // Only a change of the value reaches the session: false gives "session:drop", the repeated
    // false gives nothing even though the skin changes with it, and true gives "session:keep".
    fixture.run(R"(ui:{"startLast":false})");
    fixture.run(R"(ui:{"startLast":false,"iface":"pucks"})");
    fixture.run(R"(ui:{"startLast":true})");
    EXPECT_EQ(fixture.standalone.calls, juce::StringArray({"session:drop", "session:keep"}));
}

TEST(ApplicationActions, UiValueThatIsNotAnObjectChangesNothing)
{
    ActionsFixture fixture(true);
    panel::saveUiSettings(juce::JSON::parse(R"({"iface":"tyrell"})"));
    // An array, text that is not JSON, nothing at all, and a JSON string that happens to be the
    // name of a setting.
    for (const char* action : {"ui:[1,2]", "ui:abc", "ui:", "ui:\"startLast\""})
        fixture.run(action);
    const auto stored = panel::loadUiSettings();
    // A count of one shows that no defaults were written next to the stored key either.
    EXPECT_EQ(stored.getDynamicObject()->getProperties().size(), 1);
    EXPECT_EQ(stored["iface"].toString(), "tyrell");
    EXPECT_TRUE(fixture.standalone.calls.isEmpty());
}

TEST(ApplicationActions, GeneralMidiNoteMapOnAndOff)
{
    ActionsFixture fixture(true);
    fixture.run("gm:1");
    EXPECT_FLOAT_EQ(fixture.value("note_map"), 1.0f);
    fixture.run("gm:0");
    EXPECT_FLOAT_EQ(fixture.value("note_map"), 0.0f);
}

TEST(ApplicationActions, ResetKeepsTheNoteMapAndLeavesEveryLaneAtSixteenSteps)
{
    ActionsFixture fixture(true);
    fixture.run("gm:1");
    auto* tune = fixture.model.findParameter("bd_tune");
    ASSERT_NE(tune, nullptr);
    // Moves the parameter well away from its default, whichever half that lies in: a default of
    // 0.7 goes to 0.1, one of 0.3 to 0.9. Otherwise the check after the reset could pass with
    // nothing done.
    tune->setValueNotifyingHost(tune->getDefaultValue() > 0.5f ? 0.1f : 0.9f);
    fixture.model.editPattern(
        [](Pattern& pattern)
        {
            pattern.steps[2] = 0xF0F0;
            pattern.length[2] = 32;
            pattern.bpm = 140.0;
            pattern.fillPresses = 3;
        });

    fixture.run("reset");

    EXPECT_FLOAT_EQ(fixture.value("note_map"), 1.0f);
    EXPECT_FLOAT_EQ(tune->getValue(), tune->getDefaultValue());
    for (int lane = 0; lane < kLaneCount; ++lane)
    {
        EXPECT_EQ(fixture.model.pattern.length[lane], 16) << lane;
        EXPECT_EQ(fixture.model.pattern.steps[lane], 0u) << lane;
    }
    EXPECT_DOUBLE_EQ(fixture.model.pattern.bpm, 120.0);
    EXPECT_EQ(fixture.model.pattern.fillPresses, 3u) << "the fill-press count survives";
    EXPECT_EQ(fixture.model.kitResets, 1);
    EXPECT_EQ(fixture.reloads, 1);
}
} // namespace
