/*
 * Checks how stored panel settings are read back, using JSON text a user or another build could
 * have left behind. The validation tests parse a snippet, pass it through the function under test
 * and compare the resulting value, so they touch no disk. The later tests save and load through a
 * temporary file, then change XDG_CONFIG_HOME to see which path is chosen. Throughout, bad input
 * has to end in a default or an empty object.
 */
#include "panel/UiSettings.h"

#include <gtest/gtest.h>

namespace
{
juce::var parsed(const char* json)
{
    return juce::JSON::parse(json);
}
} // namespace

// The skin comes from "iface" when standalone and from "pluginIface" otherwise, but the result is
// returned under "iface" in both cases. With both keys stored, as tyrell and pucks, standalone
// gives tyrell and the plug-in gives pucks. Unknown names, wrong case and non-strings fall back to
// drumatic, while taxi also needs a true "taxi" value beside it, for which 1 counts.
TEST(UiSettings, SkinValidation)
{
    struct Case
    {
        const char* stored;
        bool standalone;
        const char* skin;
    };
    const Case cases[] = {{R"({})", true, "drumatic"},
                          {R"({"pluginIface":"drumatix"})", false, "drumatic"},
                          {R"({"iface":"drumatix"})", true, "drumatic"},
                          {R"({"iface":"tyrell","pluginIface":"pucks"})", true, "tyrell"},
                          {R"({"iface":"tyrell","pluginIface":"pucks"})", false, "pucks"},
                          {R"({"iface":"exposure"})", true, "exposure"},
                          {R"({"iface":"taxi"})", true, "drumatic"},
                          {R"({"iface":"taxi","taxi":true})", true, "taxi"},
                          {R"({"iface":"taxi","taxi":1})", true, "taxi"},
                          {R"({"iface":"taxi","taxi":false})", true, "drumatic"},
                          {R"({"iface":"Tyrell"})", true, "drumatic"},
                          {R"({"iface":7})", true, "drumatic"},
                          {R"({"iface":"../../etc"})", true, "drumatic"}};
    for (const auto& c : cases)
    {
        const juce::var settings = panel::validateUiSettings(parsed(c.stored), c.standalone);
        EXPECT_EQ(settings["iface"].toString(), c.skin) << c.stored;
        EXPECT_FALSE(settings.hasProperty("pluginIface")) << c.stored;
    }
}

TEST(UiSettings, OtherKeysArePassedThrough)
{
    const juce::var settings = panel::validateUiSettings(parsed(R"({"winW":1500,"theme":{"a":1}})"), true);
    EXPECT_EQ(static_cast<int>(settings["winW"]), 1500);
    EXPECT_EQ(static_cast<int>(settings["theme"]["a"]), 1);
}

TEST(UiSettings, StartLastMustBeABool)
{
    struct Case
    {
        const char* stored;
        bool expected;
    };
    // Only a real JSON bool is honoured. A plain conversion to bool would turn both "false" and 0
    // into false, yet both must give the default, true.
    const Case cases[] = {{R"({})", true},
                          {R"({"startLast":false})", false},
                          {R"({"startLast":true})", true},
                          {R"({"startLast":"false"})", true},
                          {R"({"startLast":0})", true}};
    for (const auto& c : cases)
        EXPECT_EQ(panel::readStartLast(parsed(c.stored)), c.expected) << c.stored;
}

TEST(UiSettings, FileRoundTripAndBadContent)
{
    const juce::TemporaryFile file(".settings");
    // Nothing has been written yet, so this covers a missing file: the loader still returns an
    // object, just without properties.
    EXPECT_EQ(panel::loadUiSettings(file.getFile()).getDynamicObject()->getProperties().size(), 0);

    auto* settings = new juce::DynamicObject();
    settings->setProperty("iface", "pucks");
    settings->setProperty("winW", 1300);
    settings->setProperty("ratio", 0.123456789012345);
    // The var takes a reference to the counted object, so the raw pointer needs no delete.
    panel::saveUiSettings(file.getFile(), juce::var(settings));
    const juce::var loaded = panel::loadUiSettings(file.getFile());
    EXPECT_EQ(loaded["iface"].toString(), "pucks");
    EXPECT_EQ(static_cast<int>(loaded["winW"]), 1300);
    EXPECT_DOUBLE_EQ(static_cast<double>(loaded["ratio"]), 0.123456789012345);

    // The first and last are valid JSON but not objects; the middle one does not parse at all.
    const char* badValues[] = {"[1,2]", "not json", "\"text\""};
    for (const char* bad : badValues)
    {
        juce::PropertiesFile properties(file.getFile(), panel::uiSettingsOptions());
        properties.setValue("ui", bad);
        properties.saveIfNeeded();
        const juce::var reloaded = panel::loadUiSettings(file.getFile());
        EXPECT_TRUE(reloaded.isObject()) << bad;
        EXPECT_EQ(reloaded.getDynamicObject()->getProperties().size(), 0) << bad;
    }
}

TEST(UiSettings, FileLivesInTheUsersConfigFolder)
{
    const juce::File home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    // Remembered because the variable belongs to the whole process and later tests would otherwise
    // see the changed folder.
    const juce::String previous = juce::SystemStats::getEnvironmentVariable("XDG_CONFIG_HOME", {});
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(panel::uiSettingsFile(), home.getChildFile(".config/Tarnwick/Vexil/UI.settings"));
    setenv("XDG_CONFIG_HOME", "/tmp/vexil-config", 1);
    EXPECT_EQ(panel::uiSettingsFile(), juce::File("/tmp/vexil-config/Tarnwick/Vexil/UI.settings"));
    if (previous.isNotEmpty())
        setenv("XDG_CONFIG_HOME", previous.toRawUTF8(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}
