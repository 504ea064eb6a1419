// Preset and sound files: what is written, and every refusal leaving the parameters as they were.
#include "content/PresetFiles.h"
#include "processor/VexilProcessor.h"
#include "tests/support/ParameterValues.h"

#include <gtest/gtest.h>

namespace
{
// The size leaves out the terminating zero, so the loaders get just the bytes a file would hold.
juce::MemoryBlock bytesOf(const juce::String& text)
{
    return juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8());
}

// Takes the normalised value of each parameter in the processor's own order, so two lists can be
// compared position by position to show that a load changed nothing.
std::vector<float> allRawValues(VexilProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : processor.getParameters())
        values.push_back(parameter->getValue());
    return values;
}

// The header is valid and fixed, so a case built with this can fail only through its voice or its
// parameters.
juce::String soundText(const char* voice, const char* params)
{
    return juce::String(
               R"(<?xml version="1.0" encoding="UTF-8"?><Tarnwick format="1" product="Vexil" kind="sound" )")
           + "version=\"1.4.7\" voice=\"" + voice + "\" name=\"x\">" + params + "</Tarnwick>";
}

} // namespace

// The comparison covers order as well as content: a parameter added, dropped or moved in the
// snare's list fails it.
TEST(SoundFile, TheSnareListsExactlyItsTenParameters)
{
    VexilProcessor processor;
    const auto root = juce::parseXML(soundFileText(processor, 1));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getStringAttribute("voice"), "sd");
    EXPECT_EQ(root->getStringAttribute("name"), "Snare Drum");
    juce::StringArray ids;
    for (const auto* param : root->getChildWithTagNameIterator("PARAM"))
        ids.add(param->getStringAttribute("id"));
    EXPECT_EQ(ids.joinIntoString(","),
              "sd_tune,sd_snappy,sd_tone,sd_drive,sd_dist_type,sd_level,sd_rev,sd_dly,sd_decay,sd_pan");
    // A choice parameter is written with its readable name beside its value.
    EXPECT_EQ(root->getChildByAttribute("id", "sd_dist_type")->getStringAttribute("text"), "Diode");
    // Values are stored in plain units, here 70, not as the normalised 0 to 1 that hosts see.
    EXPECT_EQ(root->getChildByAttribute("id", "sd_tune")->getStringAttribute("value"), "70");
    // Voices count from 0 to 7; an index on either side of that range gives an empty text.
    EXPECT_EQ(soundFileText(processor, 8), "");
    EXPECT_EQ(soundFileText(processor, -1), "");
}

TEST(SoundFile, SavedSoundLoadsBackIntoAnotherProcessor)
{
    VexilProcessor source;
    setPlainValue(source, "bd_tune", 100.0f);
    // A choice parameter is set along with a continuous one, so the round trip covers both kinds.
    setPlainValue(source, "bd_dist_type", 5.0f);
    const juce::String text = soundFileText(source, 0);

    VexilProcessor target;
    const juce::var reply = loadSoundData(target, bytesOf(text));
    EXPECT_EQ(reply["msg"].toString(), "Loaded");
    EXPECT_EQ(static_cast<int>(reply["voice"]), 0);
    EXPECT_EQ(target.parameters.getRawParameterValue("bd_tune")->load(), 100.0f);
    EXPECT_EQ(target.parameters.getRawParameterValue("bd_dist_type")->load(), 5.0f);
}

TEST(SoundFile, RefusedFilesChangeNoParameter)
{
    // Several cases put a valid bd_decay before a bad bd_tune. A loader that applied values while
    // reading would already have set bd_decay to 5 when it met the bad one, so the whole file has
    // to be checked before the first parameter is touched.
    struct Case
    {
        juce::String text;
        const char* message;
    };
    // The messages separate three situations. An unknown voice, or no parameter belonging to the
    // named voice, means the file is not a sound. A value that is missing, not a number or out of
    // range, or a missing format number, means damage. A higher format is reported as newer even
    // though that file lists no parameters either.
    const Case cases[] = {
        {"not xml at all", "Not a Vexil sound"},
        {soundText("hh", R"(<PARAM id="bd_tune" value="3"/>)"), "Not a Vexil sound"},
        {soundText("bd", R"(<PARAM id="sd_tune" value="3"/>)"), "Not a Vexil sound"},
        {soundText("bd", ""), "Not a Vexil sound"},
        {soundText("bd", R"(<PARAM id="bd_decay" value="5"/><PARAM id="bd_tune" value="200"/>)"),
         "Damaged sound"},
        {soundText("bd", R"(<PARAM id="bd_decay" value="5"/><PARAM id="bd_tune" value="-1"/>)"),
         "Damaged sound"},
        {soundText("bd", R"(<PARAM id="bd_decay" value="5"/><PARAM id="bd_tune"/>)"), "Damaged sound"},
        {soundText("bd", R"(<PARAM id="bd_decay" value="5"/><PARAM id="bd_tune" value="abc"/>)"),
         "Damaged sound"},
        {soundText("bd", R"(<PARAM id="bd_dist_type" value="7"/>)"), "Damaged sound"},
        {juce::String(R"(<Tarnwick format="1" product="Vexil" kind="preset"><VexilState/></Tarnwick>)"),
         "Not a Vexil sound"},
        {juce::String(R"(<Tarnwick format="2" product="Vexil" kind="sound" voice="bd"/>)"),
         "Made by a newer Vexil"},
        {juce::String(R"(<Tarnwick product="Vexil" kind="sound" voice="bd"/>)"), "Damaged sound"},
    };
    for (const Case& c : cases)
    {
        VexilProcessor processor;
        const auto before = allRawValues(processor);
        const juce::var reply = loadSoundData(processor, bytesOf(c.text));
        EXPECT_EQ(reply["msg"].toString(), juce::String(c.message)) << c.text;
        // A refused reply names no voice, so a caller can tell it from a loaded one without
        // comparing messages.
        EXPECT_FALSE(reply.hasProperty("voice"));
        EXPECT_EQ(allRawValues(processor), before) << c.text;
    }

    // Parameters of another voice are skipped when the file also has some of its own: bd_tune
    // becomes 12 while sd_tune keeps its default of 70. With sd_tune alone, the same kind of file
    // is refused above.
    VexilProcessor processor;
    const auto reply = loadSoundData(
        processor,
        bytesOf(soundText("bd", R"(<PARAM id="bd_tune" value="12"/><PARAM id="sd_tune" value="3"/>)")));
    EXPECT_EQ(reply["msg"].toString(), "Loaded");
    EXPECT_EQ(processor.parameters.getRawParameterValue("bd_tune")->load(), 12.0f);
    EXPECT_EQ(processor.parameters.getRawParameterValue("sd_tune")->load(), 70.0f);
}

TEST(PresetFile, SavedPresetLoadsAndKeepsTheTransportRunning)
{
    VexilProcessor source;
    setPlainValue(source, "volume", 99.0f);
    source.setTempo(97.0);
    // 0x1111 sets bits 0, 4, 8 and 12, a hit on each beat of the first bar.
    source.changePattern([](Pattern& p) { p.steps[0] = 0x1111; });
    const juce::String text = presetFileText(source);
    EXPECT_TRUE(juce::parseXML(text)->getFirstChildElement()->hasTagName("VexilState"));

    VexilProcessor target;
    // Only the target is started. The source was saved while stopped, so a playing state taken
    // over from the preset would stop the target and fail the last check.
    target.startTransport();
    const juce::var reply = loadPresetData(target, bytesOf(text));
    EXPECT_EQ(reply["msg"].toString(), "Loaded");
    EXPECT_TRUE(static_cast<bool>(reply["reload"]));
    EXPECT_EQ(target.parameters.getRawParameterValue("volume")->load(), 99.0f);
    EXPECT_EQ(target.snapshotPattern().bpm, 97.0);
    EXPECT_EQ(target.snapshotPattern().steps[0], 0x1111u);
    EXPECT_TRUE(target.snapshotPattern().playing);
}

TEST(PresetFile, RefusedPresetsChangeNothing)
{
    VexilProcessor source;
    const juce::String good = presetFileText(source);
    // The cases are made by editing a preset that was just written, so each differs from a
    // loadable file in one place.
    juce::String badBpm = good;
    badBpm = badBpm.replace("bpm=\"120.0\"", "bpm=\"400.0\"");
    // A replace that finds nothing returns the text unchanged. If the tempo were ever written
    // differently, this stops the test here instead of passing a good preset off as a damaged one.
    ASSERT_NE(badBpm, good);

    // Format 2 is newer, while format 0 or none at all is damage. A correct header with no state
    // inside is damage too, whereas a wrong kind or product means it is not a preset.
    const std::pair<juce::String, const char*> cases[] = {
        {good.replace("format=\"1\"", "format=\"2\""), "Made by a newer Vexil"},
        {good.replace("format=\"1\" ", ""), "Damaged preset"},
        {good.replace("format=\"1\"", "format=\"0\""), "Damaged preset"},
        {good.replace("kind=\"preset\"", "kind=\"sound\""), "Not a Vexil preset"},
        {good.replace("product=\"Vexil\"", "product=\"Other\""), "Not a Vexil preset"},
        {"\x01\x02 binary", "Not a Vexil preset"},
        {R"(<Tarnwick format="1" product="Vexil" kind="preset"/>)", "Damaged preset"},
        {badBpm, "Damaged preset"},
    };
    for (const auto& [text, message] : cases)
    {
        VexilProcessor processor;
        // Volume is set by hand first, so the values that must survive include a change made after
        // construction.
        setPlainValue(processor, "volume", 10.0f);
        const auto before = allRawValues(processor);
        const juce::var reply = loadPresetData(processor, bytesOf(text));
        EXPECT_EQ(reply["msg"].toString(), juce::String(message));
        EXPECT_FALSE(reply.hasProperty("reload"));
        EXPECT_EQ(allRawValues(processor), before);
    }
}

TEST(PresetFile, AByteOrderMarkFromAnotherEditorIsAccepted)
{
    // The three bytes decode to a single character, which bytesOf turns back into the same three
    // bytes at the front of the file.
    const juce::String bom = juce::String::fromUTF8("\xef\xbb\xbf");
    VexilProcessor source;
    setPlainValue(source, "volume", 77.0f);
    setPlainValue(source, "sd_tune", 33.0f);

    VexilProcessor target;
    EXPECT_EQ(loadPresetData(target, bytesOf(bom + presetFileText(source)))["msg"].toString(), "Loaded");
    EXPECT_EQ(plainValue(target, "volume"), 77.0f);
    EXPECT_EQ(loadSoundData(target, bytesOf(bom + soundFileText(source, 1)))["msg"].toString(), "Loaded");
    EXPECT_EQ(plainValue(target, "sd_tune"), 33.0f);

    // Only a mark at the very start: one after leading space is not well-formed XML.
    EXPECT_EQ(loadPresetData(target, bytesOf(" " + bom + presetFileText(source)))["msg"].toString(),
              "Not a Vexil preset");
}
