// The kit library: the current kit, its edited state, user kit files and the kit fields of the state.
#include "content/KitFiles.h"
#include "content/KitLibrary.h"
#include "content/SafeFileWrite.h"
#include "processor/VexilProcessor.h"
#include "tests/support/ParameterValues.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

namespace
{
juce::var currentKit(VexilProcessor& processor)
{
    return processor.kitLibrary->kitJson(false)["cur"];
}
} // namespace

TEST(KitLibrary, ANewProcessorIsOnTheFirstFactoryKitUntilAKitParameterChanges)
{
    // Declared before the processor, so the temporary home is in place when the processor is built
    // and stays until it is gone.
    TemporaryHome home;
    VexilProcessor processor;
    EXPECT_EQ(currentKit(processor)["name"].toString(), "Silver Box");
    EXPECT_EQ(currentKit(processor)["src"].toString(), "factory");
    EXPECT_FALSE(static_cast<bool>(currentKit(processor)["edited"]));

    // These three parameters are outside the kit, so moving them must not mark it edited.
    setPlainValue(processor, "note_map", 1.0f);
    setPlainValue(processor, "mute_bd", 1.0f);
    setPlainValue(processor, "fill_every", 2.0f);
    EXPECT_FALSE(processor.kitLibrary->isEdited());

    setPlainValue(processor, "cp_pan", 65.0f);
    EXPECT_TRUE(processor.kitLibrary->isEdited());
    // The edited state comes from comparing values, not from a flag that a change sets for good:
    // 64 is the starting value, so going back to it clears the state.
    setPlainValue(processor, "cp_pan", 64.0f);
    EXPECT_FALSE(processor.kitLibrary->isEdited());
    EXPECT_EQ(processor.kitLibrary->currentValues().size(), 84u);
}

TEST(KitLibrary, ResolveClampsGivenValuesAndDefaultsTheRest)
{
    TemporaryHome home;
    VexilProcessor processor;
    // The result covers all 84 kit parameters, whatever the input holds. 300 is clamped to 127 and
    // -4 to 0, volume is not given and takes its default 76, and an id outside the kit is dropped
    // without an error.
    const KitValues resolved = processor.kitLibrary->resolveKitValues(
        {{"bd_tune", 300.0}, {"dly_time", -4.0}, {"not_a_kit_id", 5.0}});
    EXPECT_EQ(resolved.size(), 84u);
    EXPECT_EQ(resolved.at("bd_tune"), 127.0);
    EXPECT_EQ(resolved.at("dly_time"), 0.0);
    EXPECT_EQ(resolved.at("volume"), 76.0);
    EXPECT_EQ(resolved.count("not_a_kit_id"), 0u);
    EXPECT_EQ(resolved.count("note_map"), 0u);
}

TEST(KitLibrary, ApplyingAFactoryKitReportsOnlyRealChanges)
{
    TemporaryHome home;
    VexilProcessor processor;
    struct CountingListener final : juce::AudioProcessorListener
    {
        int changes = 0;
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { ++changes; }
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    } listener;
    // Added after construction so that start-up changes are not counted, and removed below because
    // the listener is destroyed before the processor.
    processor.addListener(&listener);
    processor.kitLibrary->applyValues(processor.factoryKitOverrides(2));
    processor.removeListener(&listener);
    // Of the 84 kit values, 34 differ between the starting kit and the one at index 2. A parameter
    // that already has its value must not notify, or the host would see changes that never
    // happened.
    EXPECT_EQ(listener.changes, 34);
    EXPECT_EQ(processor.parameters.getRawParameterValue("cy_dist_type")->load(), 6.0f);
}

TEST(KitLibrary, UserKitsAreListedNaturallyWithoutHiddenFilesOrSubFolders)
{
    TemporaryHome home;
    VexilProcessor processor;
    const juce::File folder = processor.kitLibrary->folder();
    EXPECT_EQ(folder, home.folder().getChildFile(".local/share/Tarnwick/Vexil/Kits"));
    for (const char* name :
         {"Kit 10.kit", "kit 2.kit", "Alpha.kit", ".hidden.kit", "notes.txt", "Sub/Inner.kit"})
        ASSERT_TRUE(writeTextAtomically(folder.getChildFile(name), "{}"));
    // Digits compare as numbers and letter case is ignored, so 2 comes before 10; a plain
    // character sort would put "Kit 10" before "kit 2". The dot file, the text file and the one in
    // Sub are left out.
    EXPECT_EQ(processor.kitLibrary->userKitNames().joinIntoString("|"), "Alpha|kit 2|Kit 10");

    const juce::var lists = processor.kitLibrary->kitJson(true);
    EXPECT_EQ(lists["factory"].size(), 5);
    EXPECT_EQ(lists["factory"][4].toString(), "Crushed");
    EXPECT_EQ(lists["user"].size(), 3);

    // An existing file is found whatever the letter case and returned with its spelling on disk.
    // With no match the result is the path a new kit would get, after sanitising the name, so it
    // stays directly in the folder.
    EXPECT_EQ(processor.kitLibrary->findKitFile("ALPHA"), folder.getChildFile("Alpha.kit"));
    EXPECT_EQ(processor.kitLibrary->findKitFile("New"), folder.getChildFile("New.kit"));
    EXPECT_EQ(processor.kitLibrary->findKitFile("../../evil"), folder.getChildFile("-..-evil.kit"));
    EXPECT_EQ(processor.kitLibrary->findKitFile("/etc/passwd").getParentDirectory(), folder);

    const juce::var reply = processor.kitLibrary->kitReply("Saved", true);
    EXPECT_EQ(reply["msg"].toString(), "Saved");
    EXPECT_TRUE(static_cast<bool>(reply["ok"]));
}

TEST(KitLibrary, KitFileOfTheCurrentKitReadsBack)
{
    TemporaryHome home;
    VexilProcessor processor;
    setPlainValue(processor, "bd_tune", 99.0f);
    const KitFileContent read = readKitFile(processor.kitLibrary->kitFileText());
    EXPECT_EQ(read.error, "");
    EXPECT_EQ(read.name, "Silver Box");
    // The file holds the full set of current values and not just the changed bd_tune, so it does
    // not lean on the defaults.
    EXPECT_EQ(read.overrides, processor.kitLibrary->currentValues());
}

TEST(KitLibrary, StateKitFieldsRoundTripAndFallBackToMatching)
{
    TemporaryHome home;
    auto saved = [](VexilProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation(block);
        return block;
    };
    // Turns the binary state into XML, drops the four kit fields and packs it again, because
    // setStateInformation takes the binary form. What remains has the parameter values alone to
    // tell the kit from.
    auto withoutKitFields = [](const juce::MemoryBlock& block)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
        for (const char* name : {"kitSource", "kitName", "kitEdited", "kitRef"})
            xml->removeAttribute(name);
        juce::MemoryBlock stripped;
        juce::AudioProcessor::copyXmlToBinary(*xml, stripped);
        return stripped;
    };

    {
        VexilProcessor source;
        source.kitLibrary->applyValues(source.factoryKitOverrides(2));
        const juce::MemoryBlock state = withoutKitFields(saved(source));
        VexilProcessor target;
        target.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        EXPECT_EQ(currentKit(target)["name"].toString(), "Toy Box");
        EXPECT_EQ(currentKit(target)["src"].toString(), "factory");
        EXPECT_FALSE(static_cast<bool>(currentKit(target)["edited"]));
    }
    {
        // bd_tune 3 with the other values at their start matches no factory kit, so the kit
        // becomes Custom, which counts as edited.
        VexilProcessor source;
        setPlainValue(source, "bd_tune", 3.0f);
        const juce::MemoryBlock state = withoutKitFields(saved(source));
        VexilProcessor target;
        target.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        EXPECT_EQ(currentKit(target)["name"].toString(), "Custom");
        EXPECT_EQ(currentKit(target)["src"].toString(), "custom");
        EXPECT_TRUE(static_cast<bool>(currentKit(target)["edited"]));
    }
    {
        VexilProcessor source;
        source.kitLibrary->setCurrentKit(KitSource::user, "Deep", source.kitLibrary->currentValues(), true,
                                         false);
        const juce::MemoryBlock state = saved(source);
        auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
        EXPECT_TRUE(xml->hasAttribute("kitRef"));
        VexilProcessor target;
        target.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        EXPECT_EQ(currentKit(target)["name"].toString(), "Deep");
        EXPECT_EQ(currentKit(target)["src"].toString(), "user");
        EXPECT_FALSE(target.kitLibrary->isEdited());
        // The unedited state after loading must rest on restored reference values; changing one
        // parameter now has to show as a difference.
        setPlainValue(target, "sd_tune", 1.0f);
        EXPECT_TRUE(target.kitLibrary->isEdited());
    }
}

TEST(KitLibrary, RestoredUserKitWithoutReferenceKeepsItsStoredEditedFlag)
{
    TemporaryHome home;
    struct Case
    {
        const char* edited;
        bool expected;
    };
    // Without kitRef there are no values to compare with, so the stored flag decides, and a
    // missing flag counts as edited.
    for (const Case c : {Case {"1", true}, Case {"0", false}, Case {nullptr, true}})
    {
        VexilProcessor processor;
        juce::XmlElement state("VexilState");
        state.setAttribute("kitSource", "user");
        state.setAttribute("kitName", "Mine");
        if (c.edited != nullptr)
            state.setAttribute("kitEdited", c.edited);
        processor.kitLibrary->readKitState(state);
        EXPECT_EQ(processor.kitLibrary->currentKitName(), "Mine");
        EXPECT_EQ(processor.kitLibrary->isEdited(), c.expected);
    }

    VexilProcessor processor;
    juce::XmlElement unknownFactory("VexilState");
    unknownFactory.setAttribute("kitSource", "factory");
    unknownFactory.setAttribute("kitName", "Gone Kit");
    // A factory name that is not in the list falls back to matching by values; this processor
    // still has its starting ones, so it lands on Silver Box.
    processor.kitLibrary->readKitState(unknownFactory);
    EXPECT_EQ(processor.kitLibrary->currentKitName(), "Silver Box");

    juce::XmlElement dotsOnly("VexilState");
    dotsOnly.setAttribute("kitSource", "user");
    dotsOnly.setAttribute("kitName", "...");
    // Moves the values off the factory kits first. "..." sanitises to an empty name, so the stored
    // user kit is refused and matching then finds nothing, which gives custom.
    setPlainValue(processor, "bd_tune", 1.0f);
    processor.kitLibrary->readKitState(dotsOnly);
    EXPECT_EQ(processor.kitLibrary->currentKitSource(), KitSource::custom);
}

// A reader that rebuilds the panel kit object only when the parameters or this serial moved sees every
// change of the kit object.
TEST(KitLibrary, TheCurrentKitSerialMovesWithTheKitAndNotWithTheValues)
{
    TemporaryHome home;
    VexilProcessor processor;
    KitLibrary& library = *processor.kitLibrary;
    const uint32_t start = library.currentKitSerial();
    setPlainValue(processor, "bd_tune", 90.0f);
    EXPECT_EQ(library.currentKitSerial(), start);

    // The same values under another name: only the serial tells.
    library.setCurrentKit(KitSource::user, "Other", library.currentValues(), true, false);
    EXPECT_NE(library.currentKitSerial(), start);
    // Taken again so that the reset has to move the serial by itself; compared with the start
    // value, the rename alone could satisfy the check.
    const uint32_t renamed = library.currentKitSerial();
    library.resetToFirstFactoryKit();
    EXPECT_NE(library.currentKitSerial(), renamed);
}
