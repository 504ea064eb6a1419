// The envelope check shared by preset and sound files.
#include "content/FileEnvelope.h"

#include <gtest/gtest.h>

// Writes an envelope and opens it again, then feeds openEnvelope texts it must refuse. A refusal
// returns null and puts a message for the user into the error string, which stays empty on
// success. The messages separate foreign files, newer formats and damaged ones.
TEST(FileEnvelope, WrittenEnvelopeOpensAgain)
{
    auto root = makeEnvelope("preset");
    EXPECT_EQ(root->getAttributeName(0), "format");
    EXPECT_EQ(root->getAttributeName(3), "version");
    EXPECT_EQ(root->getStringAttribute("version"), "1.4.7");
    const juce::String text = envelopeText(*root);
    EXPECT_TRUE(text.startsWith("<?xml"));
    juce::String error;
    EXPECT_NE(openEnvelope(text, "preset", "preset", error), nullptr);
    EXPECT_EQ(error, "");
    EXPECT_EQ(presetExtension, ".vexilpreset");
    EXPECT_EQ(soundExtension, ".vexilsound");
}

TEST(FileEnvelope, DeeplyNestedTextIsRefusedBeforeParsing)
{
    // 600,000 characters, far below the service's four-mebibyte limit, so size alone does not stop
    // it. A parser that recurses per element could run out of stack.
    const juce::String nested = juce::String::repeatedString("<a>", 200000);
    juce::String error;
    EXPECT_EQ(openEnvelope(nested, "preset", "preset", error), nullptr);
    EXPECT_EQ(error, "Not a Vexil preset");
}

TEST(FileEnvelope, OpenRefusesWithItsMessage)
{
    struct Case
    {
        const char* text;
        const char* kind;
        const char* message;
    };
    // Root name, product and kind are matched exactly, and a mismatch means a foreign file. Only
    // then does the format count: 2 is newer, while 0 or a missing one is damage.
    const Case cases[] = {
        {"not xml", "preset", "Not a Vexil preset"},
        {R"(<Other format="1" product="Vexil" kind="preset"/>)", "preset", "Not a Vexil preset"},
        {R"(<Tarnwick format="1" product="vexil" kind="preset"/>)", "preset", "Not a Vexil preset"},
        {R"(<Tarnwick format="1" product="Vexil" kind="sound"/>)", "preset", "Not a Vexil preset"},
        {R"(<Tarnwick format="1" product="Vexil" kind="preset"/>)", "sound", "Not a Vexil sound"},
        {R"(<Tarnwick format="2" product="Vexil" kind="preset"/>)", "preset", "Made by a newer Vexil"},
        {R"(<Tarnwick product="Vexil" kind="preset"/>)", "preset", "Damaged preset"},
        {R"(<Tarnwick format="0" product="Vexil" kind="sound"/>)", "sound", "Damaged sound"},
        // Entity declarations would let a small file expand without bound.
        {R"(<!DOCTYPE t [<!ENTITY a "aaaa">]><Tarnwick format="1" product="Vexil" kind="preset" n="&a;"/>)",
         "preset", "Not a Vexil preset"},
    };
    for (const Case& c : cases)
    {
        juce::String error;
        EXPECT_EQ(openEnvelope(c.text, c.kind, c.kind, error), nullptr) << c.text;
        EXPECT_EQ(error, juce::String(c.message)) << c.text;
    }
}
