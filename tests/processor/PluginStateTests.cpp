// The plugin state document: what is written, byte-stable round trips, and all-or-nothing loading.
#include "processor/ParameterLayout.h"
#include "processor/PatternText.h"
#include "processor/PluginState.h"
#include "tests/processor/StateFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace
{
// Keeps document order, so the tests can check the order in which attributes are written and not
// just their presence.
std::vector<std::string> attributeNames(const juce::XmlElement& element)
{
    std::vector<std::string> names;
    for (int i = 0; i < element.getNumAttributes(); ++i)
        names.push_back(element.getAttributeName(i).toStdString());
    return names;
}

// Returns the first PARAM with this id, or null. The element stays owned by the document. The
// tests dereference the result directly, so they may pass only ids that the document has.
juce::XmlElement* paramElement(juce::XmlElement& document, const juce::String& id)
{
    for (auto* child : document.getChildWithTagNameIterator("PARAM"))
        if (child->getStringAttribute("id") == id)
            return child;
    return nullptr;
}

bool same(const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    return a == b;
}

// Runs a command and returns its standard output.
std::string commandOutput(const std::string& command)
{
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r"))
    {
        char buffer[256];
        // fgets takes at most 255 characters at a time; a longer line arrives in pieces that are
        // joined here.
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            output += buffer;
        ::pclose(pipe);
    }
    // Drops the final newline so that the output can be compared with bare text such as 95. A
    // command that could not be started gives an empty string.
    return juce::String(output).trimEnd().toStdString();
}
} // namespace

TEST(PluginState, SaveLoadSaveGivesTheSameBytes)
{
    // Seed 0 stands for a processor left at its defaults; the others are scrambled.
    for (const int64_t seed : {0, 1, 2, 3, 4})
    {
        VexilProcessor original;
        if (seed != 0)
            scramble(original, seed);
        const juce::MemoryBlock first = saveState(original);

        VexilProcessor restored;
        loadState(restored, first);
        const juce::MemoryBlock second = saveState(restored);
        EXPECT_TRUE(same(first, second)) << "seed " << seed << "\n"
                                         << first.toString() << "\n"
                                         << second.toString();

        // Equal bytes alone would miss a value that saving leaves out, since it would be absent
        // both times. The live values are therefore compared as well.
        expectSamePatternContent(original.snapshotPattern(), restored.snapshotPattern());
        for (auto* parameter : original.getParameters())
        {
            const auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
            const juce::String id = ranged->getParameterID();
            EXPECT_EQ(plainValue(original, id), plainValue(restored, id)) << "seed " << seed << " " << id;
        }
        EXPECT_EQ(original.uiScale.load(), restored.uiScale.load());
        EXPECT_EQ(original.uiW.load(), restored.uiW.load());
        EXPECT_EQ(original.uiH.load(), restored.uiH.load());
        EXPECT_EQ(original.separateOutputs.load(), restored.separateOutputs.load());
        EXPECT_EQ(original.midiOut.load(), restored.midiOut.load());

        // A third generation, after another load into the same processor, changes nothing either.
        loadState(restored, second);
        EXPECT_TRUE(same(first, saveState(restored))) << "seed " << seed;
    }
}

TEST(PluginState, ParameterValuesLoadAsTheParametersHoldThem)
{
    VexilProcessor source;
    auto document = savedDocument(source);
    // These parameters hold whole numbers, so 70.4 loads as 70 and 2.6 as 3. Surrounding spaces
    // and an exponent are accepted, unlike trailing text such as 64x, which is refused further
    // down.
    paramElement(*document, "bd_pan")->setAttribute("value", "70.4");
    paramElement(*document, "dly_time")->setAttribute("value", "2.6");
    paramElement(*document, "volume")->setAttribute("value", " 1e2 ");

    VexilProcessor first;
    loadDocument(first, *document);
    EXPECT_EQ(plainValue(first, "bd_pan"), 70.0f);
    EXPECT_EQ(plainValue(first, "dly_time"), 3.0f);
    EXPECT_EQ(plainValue(first, "volume"), 100.0f);
    // The rounded values are what gets saved, so from here on another load and save changes
    // nothing.
    const juce::MemoryBlock saved = saveState(first);
    VexilProcessor second;
    loadState(second, saved);
    EXPECT_TRUE(same(saved, saveState(second)));
}

TEST(PluginState, FillIsNeverRestored)
{
    VexilProcessor original;
    setPlainValue(original, "fill", 1.0f);
    VexilProcessor restored;
    // Set to 1 before loading so that the 0 below has to come from the load and not from the
    // default.
    setPlainValue(restored, "fill", 1.0f);
    loadState(restored, saveState(original));
    EXPECT_EQ(plainValue(restored, "fill"), 0.0f);
}

TEST(PluginState, WritesTheRootAttributesAndSequencerInTheirOrder)
{
    VexilProcessor processor;
    processor.changePattern(
        [](Pattern& p)
        {
            // Each lane gets only some fields that differ from the defaults, so the expected list
            // can show which optional attributes appear and which are left out.
            p.steps[0] = 0x8001;
            p.accents[0] = 0x0001;
            p.velocity[1][5] = 64;
            p.fillSteps[2] = 0x00f0;
            p.fillSteps[3] = 0x0101;
            p.fillAccents[3] = 0x0100;
            p.fillVelocity[3][0] = 90;
        });
    setPlainValue(processor, "fill_every", 2.0f);
    setPlainValue(processor, "mute_sd", 1.0f);

    const auto document = savedDocument(processor);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->getTagName(), "VexilState");
    // uiW and uiH are missing because no panel size has been set; once it is, they are written
    // after uiScale, as the end of this test checks.
    EXPECT_EQ(attributeNames(*document),
              (std::vector<std::string> {"version", "uiScale", "separateOutputs", "midiOut", "kitSource",
                                         "kitName", "kitEdited"}));
    EXPECT_EQ(document->getStringAttribute("version"), "2");
    EXPECT_EQ(document->getNumChildElements(), 96);
    auto* sequencer = document->getChildElement(95);
    ASSERT_EQ(sequencer->getTagName(), "SEQUENCER");

    std::vector<std::string> expected;
    // Length and rate alternate lane by lane, whereas the step and accent masks further down are
    // written as two full runs, all lanes and then all accents.
    for (int v = 0; v < 8; ++v)
        for (const char* name : {"length", "rate"})
            expected.push_back(name + std::to_string(v));
    for (const char* name : {"bpm", "swing", "accentAmount", "mutes", "solos", "enabled"})
        expected.push_back(name);
    for (const char* name : {"lane", "accent"})
        for (int v = 0; v < 8; ++v)
            expected.push_back(name + std::to_string(v));
    // Only lane 1 has velocities other than 110; lanes with default fills write nothing for them.
    expected.push_back("vel1");
    for (const char* name : {"fill2", "fill3", "fillacc3", "fillvel3", "fillEvery"})
        expected.push_back(name);
    EXPECT_EQ(attributeNames(*sequencer), expected);

    EXPECT_EQ(sequencer->getStringAttribute("lane0"), "0000000000008001");
    EXPECT_EQ(sequencer->getStringAttribute("accent0"), "0000000000000001");
    // Two digits per step, so characters 8 to 11 are steps 4 and 5: the default 110 as 6e, then 64
    // as 40.
    EXPECT_EQ(sequencer->getStringAttribute("vel1").substring(8, 12), "6e40");
    EXPECT_EQ(sequencer->getStringAttribute("fill3"), "0101");
    EXPECT_EQ(sequencer->getStringAttribute("fillacc3"), "0100");
    // Step 0 has 90, which is 5a, followed by the default 6e. One changed velocity makes the whole
    // lane be written.
    EXPECT_EQ(sequencer->getStringAttribute("fillvel3").substring(0, 4), "5a6e");
    // The attribute holds bars, not the choice index: choice 2 is 4 bars.
    EXPECT_EQ(sequencer->getStringAttribute("fillEvery"), "4");
    // The mask has one bit per voice; sd is voice 1, so its value is 2.
    EXPECT_EQ(sequencer->getStringAttribute("mutes"), "2");
    EXPECT_EQ(sequencer->getStringAttribute("enabled"), "1");

    processor.uiW = 900;
    processor.uiH = 600;
    EXPECT_EQ(attributeNames(*savedDocument(processor)),
              (std::vector<std::string> {"version", "uiScale", "uiW", "uiH", "separateOutputs", "midiOut",
                                         "kitSource", "kitName", "kitEdited"}));
}

TEST(PluginState, AnIndependentReaderSeesEveryParameterAndTheSequencer)
{
    // The reader is an outside tool, so the test is skipped instead of failed where it is not
    // installed.
    if (std::system("command -v xmllint > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "xmllint is not installed";

    VexilProcessor processor;
    scramble(processor, 11);
    const auto file = juce::File::createTempFile(".xml");
    ASSERT_TRUE(savedDocument(processor)->writeTo(file));
    const std::string path = file.getFullPathName().toStdString();

    // With --noout the tool prints only complaints, and 2>&1 brings them into the captured text,
    // so empty output means well-formed XML.
    EXPECT_EQ(commandOutput("xmllint --noout '" + path + "' 2>&1"), "");
    EXPECT_EQ(commandOutput("xmllint --xpath 'count(/VexilState/PARAM)' '" + path + "'"), "95");
    EXPECT_EQ(commandOutput("xmllint --xpath 'name(/VexilState/*[last()])' '" + path + "'"), "SEQUENCER");
    // Compared with the live pattern instead of a fixed text, as the steps come from scramble.
    EXPECT_EQ(commandOutput("xmllint --xpath 'string(/VexilState/SEQUENCER/@lane5)' '" + path + "'"),
              stepMaskText(processor.snapshotPattern().steps[5]));
    file.deleteFile();
}

TEST(PluginState, LoadingStopsTheInternalTransport)
{
    VexilProcessor source;
    const juce::MemoryBlock state = saveState(source);
    VexilProcessor processor;
    processor.startTransport();
    // Taken after the start, so a rise can only come from the load.
    const uint64_t restarts = processor.snapshotPattern().restartGen;
    loadState(processor, state);
    EXPECT_FALSE(processor.snapshotPattern().playing);
    EXPECT_GT(processor.snapshotPattern().restartGen, restarts);
}

TEST(PluginState, VersionOneLoadsWithoutAccentsAndVersionThreeIsIgnored)
{
    VexilProcessor source;
    source.changePattern(
        [](Pattern& p)
        {
            p.steps[0] = 0xff;
            p.accents[0] = 0x0f;
            p.accentAmount = 0.9;
            p.bpm = 100.0;
        });
    const auto document = savedDocument(source);

    document->setAttribute("version", 1);
    // With version 2 a missing accent mask makes the document fail, as the refusal cases below
    // show; with version 1 the masks load as 0.
    for (int v = 0; v < 8; ++v)
        document->getChildByName("SEQUENCER")->removeAttribute("accent" + juce::String(v));
    VexilProcessor versionOne;
    loadDocument(versionOne, *document);
    const Pattern loaded = versionOne.snapshotPattern();
    EXPECT_EQ(loaded.steps[0], 0xffu);
    EXPECT_EQ(loaded.accents[0], 0u);
    // The accentAmount of 0.9 is still in the document, but for version 1 it is passed over and
    // the default applies.
    EXPECT_EQ(loaded.accentAmount, 0.5);
    EXPECT_EQ(loaded.bpm, 100.0);

    document->setAttribute("version", 3);
    VexilProcessor versionThree;
    const juce::MemoryBlock before = saveState(versionThree);
    loadDocument(versionThree, *document);
    EXPECT_TRUE(same(before, saveState(versionThree)));
}

TEST(PluginState, RefusedDocumentsLeaveTheProcessorExactlyAsItWas)
{
    // clang-format off
    using Damage = std::function<void(juce::XmlElement& document, juce::XmlElement& sequencer)>;
    // 64 pairs of 11, each a valid velocity of 17, so the pair that a case replaces is the only
    // fault. Position 6 is the pair for step 3.
    const juce::String goodVelocities = juce::String::repeatedString("1", 128);
    auto setValue = [](juce::XmlElement& d, const char* id, const juce::var& value)
    { paramElement(d, id)->setAttribute("value", value.toString()); };
    const std::pair<const char*, Damage> cases[] = {
        {"swing 0.8", [](auto&, auto& s) { s.setAttribute("swing", 0.8); }},
        {"vel3 with a 00 pair",
         [&](auto&, auto& s) { s.setAttribute("vel3", goodVelocities.replaceSection(6, 2, "00")); }},
        {"vel3 with a value above 127",
         [&](auto&, auto& s) { s.setAttribute("vel3", goodVelocities.replaceSection(6, 2, "80")); }},
        {"bd_tune missing", [](auto& d, auto&) { d.removeChildElement(paramElement(d, "bd_tune"), true); }},
        {"duplicate id",
         [](auto& d, auto&)
         {
             // The copy is handed to the document, which owns and deletes it from then on.
             auto* copy = new juce::XmlElement(*paramElement(d, "volume"));
             d.insertChildElement(copy, 0);
         }},
        {"unknown parameter id",
         [](auto& d, auto&) { paramElement(d, "bd_tune")->setAttribute("id", "bd_tuning"); }},
        {"unknown child", [](auto& d, auto&) { d.createNewChildElement("EXTRA"); }},
        {"second sequencer", [](auto& d, auto& s) { d.addChildElement(new juce::XmlElement(s)); }},
        {"no sequencer", [](auto& d, auto& s) { d.removeChildElement(&s, true); }},
        {"integer above its range", [&](auto& d, auto&) { setValue(d, "bd_tune", 128); }},
        {"integer below its range", [&](auto& d, auto&) { setValue(d, "bd_tune", -1); }},
        {"choice above its range", [&](auto& d, auto&) { setValue(d, "dly_time", 16); }},
        {"value not a number", [&](auto& d, auto&) { setValue(d, "volume", "64x"); }},
        {"value not finite", [&](auto& d, auto&) { setValue(d, "volume", "nan"); }},
        {"value missing", [](auto& d, auto&) { paramElement(d, "volume")->removeAttribute("value"); }},
        {"malformed step mask", [](auto&, auto& s) { s.setAttribute("lane2", "00000000000000zz"); }},
        {"short accent mask", [](auto&, auto& s) { s.setAttribute("accent1", "000000000000000"); }},
        {"accent missing in version 2", [](auto&, auto& s) { s.removeAttribute("accent4"); }},
        {"bpm 400", [](auto&, auto& s) { s.setAttribute("bpm", 400); }},
        {"bpm 29", [](auto&, auto& s) { s.setAttribute("bpm", 29); }},
        {"bpm not finite", [](auto&, auto& s) { s.setAttribute("bpm", "inf"); }},
        {"bpm missing", [](auto&, auto& s) { s.removeAttribute("bpm"); }},
        {"accent amount 1.5", [](auto&, auto& s) { s.setAttribute("accentAmount", 1.5); }},
        {"accent amount missing", [](auto&, auto& s) { s.removeAttribute("accentAmount"); }},
        {"enabled true", [](auto&, auto& s) { s.setAttribute("enabled", "true"); }},
        {"mutes 256", [](auto&, auto& s) { s.setAttribute("mutes", 256); }},
        {"mutes 1.5", [](auto&, auto& s) { s.setAttribute("mutes", 1.5); }},
        {"solos -1", [](auto&, auto& s) { s.setAttribute("solos", -1); }},
        {"length 0", [](auto&, auto& s) { s.setAttribute("length0", 0); }},
        {"length 65", [](auto&, auto& s) { s.setAttribute("length7", 65); }},
        {"length with trailing text", [](auto&, auto& s) { s.setAttribute("length3", "16abc"); }},
        {"rate 6", [](auto&, auto& s) { s.setAttribute("rate3", 6); }},
        {"rate missing", [](auto&, auto& s) { s.removeAttribute("rate5"); }},
        {"fill mask of three digits", [](auto&, auto& s) { s.setAttribute("fill0", "123"); }},
        {"fill accents of five digits", [](auto&, auto& s) { s.setAttribute("fillacc0", "12345"); }},
        {"fill velocity 0",
         [](auto&, auto& s) { s.setAttribute("fillvel2", juce::String::repeatedString("00", 16)); }},
        {"fill every 3 bars", [](auto&, auto& s) { s.setAttribute("fillEvery", 3); }},
        {"fill every 32 bars", [](auto&, auto& s) { s.setAttribute("fillEvery", 32); }},
        {"version 3", [](auto& d, auto&) { d.setAttribute("version", 3); }},
        {"version missing", [](auto& d, auto&) { d.removeAttribute("version"); }},
        {"other root", [](auto& d, auto&) { d.setTagName("OtherState"); }},
    };
    // clang-format on

    VexilProcessor source;
    // Another seed than the processors below use, so a document that got in even partly would
    // change their saved bytes.
    scramble(source, 21);
    const auto good = savedDocument(source);

    for (const auto& [name, damage] : cases)
    {
        // A new processor for each case, so that one case cannot hide or cause a failure in the
        // next.
        VexilProcessor processor;
        scramble(processor, 22);
        processor.startTransport();
        const juce::MemoryBlock before = saveState(processor);
        const Pattern patternBefore = processor.snapshotPattern();

        // A deep copy, so each case has exactly one fault and `good` stays whole for the check at
        // the end.
        juce::XmlElement document(*good);
        damage(document, *document.getChildByName("SEQUENCER"));
        loadDocument(processor, document);

        EXPECT_TRUE(same(before, saveState(processor))) << name;
        // The saved state does not include the transport, so the byte comparison cannot see it. A
        // load that went through would have stopped it and raised restartGen.
        EXPECT_TRUE(processor.snapshotPattern().playing) << name;
        EXPECT_EQ(processor.snapshotPattern().restartGen, patternBefore.restartGen) << name;
    }

    // The undamaged document does load, so each refusal above is the damage's doing.
    VexilProcessor processor;
    const juce::MemoryBlock before = saveState(processor);
    loadDocument(processor, *good);
    EXPECT_FALSE(same(before, saveState(processor)));
}

TEST(PluginState, MalformedAndOversizedInputIsRefusedBeforeParsing)
{
    VexilProcessor source;
    scramble(source, 31);
    const juce::MemoryBlock good = saveState(source);

    // Builds a block by hand from marker, length, UTF-8 text and a closing zero byte, so that text
    // which no XmlElement would write can be tried as well.
    auto wrapped = [](const juce::String& text)
    {
        juce::MemoryBlock block;
        const juce::MemoryBlock utf8(text.toRawUTF8(), text.getNumBytesAsUTF8());
        block.append("VC2!", 4);
        const auto length = static_cast<uint32_t>(utf8.getSize() + 1);
        block.append(&length, 4);
        block.append(utf8.getData(), utf8.getSize());
        block.append("", 1);
        return block;
    };

    // A real state made longer only by its view attribute, so size is all that separates the
    // refused block of 1100000 characters from the accepted one of 100000.
    auto withView = [&](int characters)
    {
        auto document = savedDocument(source);
        document->setAttribute("view", juce::String::repeatedString("v", characters));
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary(*document, block);
        return block;
    };

    // The header is kept while the last 200 bytes are gone, so the text breaks off before its
    // closing tag.
    juce::MemoryBlock truncated(good.getData(), good.getSize() - 200);
    // 900000 characters of opening tags. A parser that calls itself for each element would go
    // 300000 levels deep.
    const juce::String deeplyNested = juce::String::repeatedString("<a>", 300000);
    // The entity stands for an element, so expanding it would add a child that the root's own text
    // does not show.
    const juce::String entities = "<?xml version=\"1.0\"?><!DOCTYPE VexilState [<!ENTITY e \"<a/>\">]>"
                                  "<VexilState>&e;</VexilState>";
    // A multi-byte UTF-8 sequence cut off by the end of the data.
    juce::MemoryBlock cutSequence = wrapped("<VexilState version=\"2\"/>");
    // Takes off the closing zero byte and ends with 0xf0, which announces a sequence of four
    // bytes. A decoder that trusted it would read three bytes past the end.
    cutSequence.setSize(cutSequence.getSize() - 1);
    cutSequence.append("\xf0", 1);

    // JUCE reads a lone continuation byte after "64." as "4" in one place and drops it in another.
    juce::MemoryBlock strayByte = good;
    {
        auto* bytes = static_cast<char*>(strayByte.getData());
        // Only a view into the block's own memory; it stays valid because the byte is changed in
        // place and the size is not.
        const std::string_view text(bytes, strayByte.getSize());
        const size_t at = text.find("value=\"64.0\"");
        ASSERT_NE(at, std::string_view::npos);
        bytes[at + 11] = '\xb4';
    }

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        {"empty", juce::MemoryBlock()},
        {"not a state", juce::MemoryBlock("hello, world", 12)},
        {"truncated", truncated},
        {"larger than any real state", withView(1100000)},
        {"deeply nested", wrapped(deeplyNested)},
        {"document type with entities", wrapped(entities)},
        {"cut multi-byte sequence", cutSequence},
        {"stray continuation byte", strayByte},
    };

    for (const auto& [name, block] : cases)
    {
        VexilProcessor processor;
        scramble(processor, 32);
        // Compared per case with the scrambled state, so a load that fell back to defaults would
        // be noticed too.
        const juce::MemoryBlock before = saveState(processor);
        loadState(processor, block);
        EXPECT_TRUE(same(before, saveState(processor))) << name;
    }

    // A long panel view stays well inside the bound and loads.
    VexilProcessor processor;
    // The view comes back at full length: a text this long is neither refused nor shortened.
    loadState(processor, withView(100000));
    EXPECT_EQ(processor.parameters.state.getProperty("view").toString().length(), 100000);
}

TEST(PluginState, ParseStateLeavesProcessorOnlyParametersOutOfTheTree)
{
    VexilProcessor processor;
    setPlainValue(processor, "mute_oh", 1.0f);
    setPlainValue(processor, "fill_every", 3.0f);
    const auto document = savedDocument(processor);

    juce::ValueTree paramTree;
    Pattern pattern;
    ASSERT_TRUE(parseState(*document, processor, paramTree, pattern));
    // The document has 95 PARAM elements; the 10 processor-only ones are left out of the tree.
    EXPECT_EQ(paramTree.getNumChildren(), 85);
    // The sequencer element is not kept in the tree either; its content comes back through
    // `pattern`.
    EXPECT_FALSE(paramTree.getChildWithName("SEQUENCER").isValid());
    for (const auto& child : paramTree)
        EXPECT_FALSE(isProcessorOnlyParameter(child.getProperty("id").toString()));
    // oh is voice 5, so its mute is bit 5; choice 3 of fill_every reads as 8 bars.
    EXPECT_EQ(pattern.mutes, 1u << 5);
    EXPECT_EQ(pattern.fillEvery, 8);

    // Loading puts them back from the sequencer, whatever their own elements say.
    paramElement(*document, "mute_oh")->setAttribute("value", 0.0);
    // Both elements now contradict the sequencer's mask, which still has only bit 5 set. The
    // checks below expect the mask to win: oh muted, bd not.
    paramElement(*document, "mute_bd")->setAttribute("value", 1.0);
    VexilProcessor restored;
    loadDocument(restored, *document);
    EXPECT_EQ(plainValue(restored, "mute_oh"), 1.0f);
    EXPECT_EQ(plainValue(restored, "mute_bd"), 0.0f);
    EXPECT_EQ(plainValue(restored, "fill_every"), 3.0f);
}

TEST(PluginState, RestoresPanelGeometryWithinItsLimits)
{
    // Out-of-range geometry is brought within limits instead of refused: scale to 0.5 and 2.0,
    // width to 0 and 8192. Text that is no usable number gives the defaults 1.0 and 0.
    const std::tuple<const char*, const char*, float, int> cases[] = {
        {"1.5", "1200", 1.5f, 1200},
        {"9", "9000", 2.0f, 8192},
        {"0.1", "-5", 0.5f, 0},
        {"nan", "abc", 1.0f, 0},
    };
    VexilProcessor source;
    for (const auto& [scale, width, expectedScale, expectedWidth] : cases)
    {
        auto document = savedDocument(source);
        document->setAttribute("uiScale", scale);
        document->setAttribute("uiW", width);
        // Shows that the rest of the document was loaded even when its geometry was unusable,
        // because a refused document would leave this flag alone.
        document->setAttribute("separateOutputs", 1);
        VexilProcessor processor;
        loadDocument(processor, *document);
        EXPECT_EQ(processor.uiScale.load(), expectedScale) << scale;
        EXPECT_EQ(processor.uiW.load(), expectedWidth) << width;
        EXPECT_TRUE(processor.separateOutputs.load());
    }
}
