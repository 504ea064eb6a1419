// Every writer of the program on a disk that really is full: each reports the failure, the file that
// was there keeps every byte, and no temporary file is left behind.
#include "content/ExchangeFolder.h"
#include "content/ExchangeService.h"
#include "content/KitFiles.h"
#include "content/KitLibrary.h"
#include "content/KitService.h"
#include "content/SafeFileWrite.h"
#include "content/SettingsFiles.h"
#include "panel/UiSettings.h"
#include "processor/VexilProcessor.h"
#include "tests/support/FullFileSystem.h"
#include "tests/support/NativeArguments.h"
#include "tests/support/ParameterValues.h"
#include "tests/support/ScriptedFileDialog.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// Runs the program's writers against a file system with no space left. Each test prepares its
// files while there is room, calls fill, tries the write, and calls makeRoom before or after
// comparing. The old content is this known text, so a truncated or partly replaced file shows up
// at once. FullHome moves the home folder onto that disk, and the tests skip where no such disk
// can be made.
const juce::String kOldBytes = "the previous complete file\n";

// A home folder on the full file system, so settings and user kits land there too.
struct FullHome
{
    TemporaryHome home;
    FullFileSystem disk;

    FullHome()
    {
        // Without the disk nothing is redirected, and the test is expected to skip before it uses
        // a path.
        if (!disk.available())
            return;
        // Must happen before a processor or service is created, because settings and user kits are
        // looked up under HOME.
        setenv("HOME", disk.root().getChildFile("home").getFullPathName().toRawUTF8(), 1);
        disk.root().getChildFile("home").createDirectory();
    }

    juce::File file(const juce::String& relativePath) const
    {
        return disk.root().getChildFile("home").getChildFile(relativePath);
    }

    // Writes the file the failed write must not harm, before the disk fills.
    juce::File oldFile(const juce::String& relativePath) const
    {
        const juce::File old = file(relativePath);
        old.getParentDirectory().createDirectory();
        // The line ending is passed explicitly so that the "\n" in the text is stored unchanged
        // and the later comparison is exact.
        EXPECT_TRUE(old.replaceWithText(kOldBytes, false, false, "\n"));
        return old;
    }

    // The folder must hold this one file and nothing else, so an abandoned temporary file makes
    // the list differ. Callers therefore keep other files out of that folder.
    void expectUnharmed(const juce::File& old, const juce::String& writer) const
    {
        EXPECT_EQ(old.loadFileAsString(), kOldBytes) << writer;
        EXPECT_EQ(FullFileSystem::leftovers(old.getParentDirectory()), juce::StringArray(old.getFileName()))
            << writer;
    }
};

// A macro, because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave the helper and the test would run on. In a loop it ends the whole test.
#define SKIP_WITHOUT_A_FULL_DISK(fixture)                                                                    \
    if (!(fixture).disk.available())                                                                         \
    GTEST_SKIP() << "no way to fill a file system here: " << (fixture).disk.reason()
} // namespace

TEST(FullDisk, TheSafeWritesFailAndKeepTheOldFile)
{
    FullHome home;
    SKIP_WITHOUT_A_FULL_DISK(home);
    // Both old files have to exist before fill, since afterwards not even they could be written.
    const juce::File data = home.oldFile("out/loop.wav");
    const juce::File text = home.oldFile("out/kit.kit");
    home.disk.fill();

    const juce::MemoryBlock bytes(100000, true);
    const juce::Result dataResult = writeDataAtomically(data, bytes);
    EXPECT_TRUE(dataResult.failed()) << home.disk.mechanism();
    EXPECT_TRUE(writeTextAtomically(text, juce::String::repeatedString("x", 5000)).failed());
    // A file of a single byte fails too: nothing at all fits.
    EXPECT_TRUE(writeTextAtomically(text, "x").failed());

    EXPECT_EQ(data.loadFileAsString(), kOldBytes);
    EXPECT_EQ(text.loadFileAsString(), kOldBytes);
    // Both targets share one folder, so the list holds exactly the two of them.
    EXPECT_EQ(FullFileSystem::leftovers(data.getParentDirectory()), juce::StringArray("kit.kit", "loop.wav"));

    // With room again the same writes go through.
    home.disk.makeRoom();
    EXPECT_TRUE(writeDataAtomically(data, bytes).wasOk());
    // The new size shows that the write really replaced the old file, and that the earlier failure
    // came from the missing space.
    EXPECT_EQ(data.getSize(), 100000);
}

TEST(FullDisk, EveryExchangeSaveRepliesThatItCouldNotWrite)
{
    struct Case
    {
        juce::Array<juce::var> arguments;
        const char* fileName;
    };
    const Case cases[] = {
        {args("presetSave"), "groove.vexilpreset"},
        {args("soundSave", 0), "kick.vexilsound"},
        {args("midiExport"), "beat.mid"},
        {args("wav", 1), "loop.wav"},
    };
    for (const auto& c : cases)
    {
        FullHome home;
        SKIP_WITHOUT_A_FULL_DISK(home);
        VexilProcessor processor;
        DialogScript dialogs;
        tarnwick::Kq9 service(processor, dialogs.factory());
        const juce::File old = home.oldFile(juce::String("exports/") + c.fileName);
        // The folder the dialog remembers is already saved, so only the file itself is written.
        ASSERT_TRUE(rememberExchangeFolder(old.getParentDirectory().getFullPathName()));
        home.disk.fill();

        ReplyLog log;
        service.run(c.arguments, log.callback());
        // The loop is rendered before its dialog opens, so messages are pumped until then. The
        // other commands are ready at once.
        ASSERT_TRUE(pumpMessagesUntil([&] { return dialogs.isOpen() || log.count() > 0; }));
        // A full disk must not show before a file is chosen; the failure belongs to the write
        // itself.
        ASSERT_EQ(log.count(), 0) << log.message();
        dialogs.choose(old);
        ASSERT_EQ(log.count(), 1);
        EXPECT_EQ(log.message(), "Can't write the file") << c.fileName;
        home.disk.makeRoom();
        home.expectUnharmed(old, c.fileName);
    }
}

TEST(FullDisk, EveryKitWriteRepliesThatItCouldNotWrite)
{
    struct Case
    {
        const char* action;
        const char* message;
    };
    // Save, saveAs and import write into the kit library and so report the kit. Export writes to a
    // place the user chose and reports the file.
    const Case cases[] = {
        {"save", "Can't write the kit"},
        {"saveAs", "Can't write the kit"},
        {"export", "Can't write the file"},
        {"import", "Can't write the kit"},
    };
    for (const auto& c : cases)
    {
        FullHome home;
        SKIP_WITHOUT_A_FULL_DISK(home);
        VexilProcessor processor;
        KitLibrary& library = *processor.kitLibrary;
        DialogScript dialogs;
        tarnwick::Kq23 service(library, dialogs.factory());

        const juce::File kit = library.folder().getChildFile("Deep.kit");
        ASSERT_TRUE(writeTextAtomically(kit, writeKitFile("Deep", library.currentValues())));
        const juce::String kitBefore = kit.loadFileAsString();
        ReplyLog load;
        // Save needs a user kit that is currently loaded, so Deep is loaded first.
        service.run(args("load", "user", "Deep"), load.callback());
        ASSERT_EQ(load.message(), "Loaded Deep");
        // Makes the current values differ from the stored kit, so a save that went through would
        // change its bytes.
        setPlainValue(processor, "bd_tune", 90.0f);
        const juce::File exported = home.oldFile("exports/Deep.kit");
        const juce::File incoming = home.file("incoming/Other.kit");
        incoming.getParentDirectory().createDirectory();
        // Other is not in the library yet, so an import that got through even in part would add a
        // file beside Deep.kit.
        ASSERT_TRUE(incoming.replaceWithText(writeKitFile("Other", {{"bd_tune", 3.0}})));
        ASSERT_TRUE(rememberExchangeFolder(exported.getParentDirectory().getFullPathName()));
        home.disk.fill();

        ReplyLog log;
        const juce::String action = c.action;
        // saveAs reuses the name Deep on purpose: it aims at the existing kit, which has to
        // survive the failed write.
        service.run(action == "saveAs" ? args("saveAs", "Deep") : args(c.action), log.callback());
        if (action == "export")
            dialogs.choose(exported);
        else if (action == "import")
            dialogs.choose(incoming);
        ASSERT_EQ(log.count(), 1) << c.action;
        EXPECT_EQ(log.message(), c.message) << c.action;
        EXPECT_FALSE(static_cast<bool>(log.last()["ok"])) << c.action;
        home.disk.makeRoom();

        EXPECT_EQ(kit.loadFileAsString(), kitBefore) << c.action;
        EXPECT_EQ(FullFileSystem::leftovers(library.folder()), juce::StringArray("Deep.kit")) << c.action;
        home.expectUnharmed(exported, c.action);
    }
}

TEST(FullDisk, SettingsFilesReportTheFailureAndKeepTheirContent)
{
    FullHome home;
    SKIP_WITHOUT_A_FULL_DISK(home);
    ASSERT_TRUE(rememberExchangeFolder("/first/folder"));
    juce::var settings(new juce::DynamicObject());
    settings.getDynamicObject()->setProperty("iface", "tyrell");
    ASSERT_TRUE(panel::saveUiSettings(settings));
    // The contents are taken after the first successful saves and before the disk fills, as the
    // reference for the comparison below.
    const juce::String exchangeBefore = exchangeSettingsFile().loadFileAsString();
    const juce::String uiBefore = panel::uiSettingsFile().loadFileAsString();
    home.disk.fill();

    EXPECT_FALSE(rememberExchangeFolder("/second/folder"));
    settings.getDynamicObject()->setProperty("iface", "pucks");
    EXPECT_FALSE(panel::saveUiSettings(settings));
    home.disk.makeRoom();

    EXPECT_EQ(exchangeSettingsFile().loadFileAsString(), exchangeBefore);
    EXPECT_EQ(panel::uiSettingsFile().loadFileAsString(), uiBefore);
    // Empty although the file still names /first/folder, because a remembered folder that does not
    // exist is not returned. The byte comparison above is what proves the content was kept.
    EXPECT_EQ(rememberedExchangeFolder(), juce::File());
    EXPECT_EQ(panel::loadUiSettings()["iface"].toString(), "tyrell");
    // Both settings files live in the same folder, so one listing covers the leftovers of both
    // writers.
    EXPECT_EQ(FullFileSystem::leftovers(exchangeSettingsFile().getParentDirectory()),
              juce::StringArray("Files.settings", "UI.settings"));
}

TEST(FullDisk, TheDraggedMidiFileIsNotOfferedWhenItCouldNotBeWritten)
{
    FullHome home;
    SKIP_WITHOUT_A_FULL_DISK(home);
    // The variable belongs to the whole process, so its value is kept to be put back for the tests
    // that follow.
    const juce::String previousTemporary = juce::SystemStats::getEnvironmentVariable("TMPDIR", {});
    // The dragged file goes to the temporary folder, not the home folder, so that has to move onto
    // the full disk too.
    setenv("TMPDIR", home.file("tmp").getFullPathName().toRawUTF8(), 1);
    home.file("tmp").createDirectory();
    {
        // The scope ends the processor before TMPDIR is restored, so its whole life is spent with
        // the redirected folder.
        VexilProcessor processor;
        home.disk.fill();
        // An empty path tells the caller that there is no file to drag.
        EXPECT_EQ(processor.writeDragMidi(), "");
        home.disk.makeRoom();
        EXPECT_TRUE(juce::File(processor.writeDragMidi()).existsAsFile());
    }
    // An empty value is treated as not set, so the variable is removed instead of being left as an
    // empty string.
    if (previousTemporary.isEmpty())
        unsetenv("TMPDIR");
    else
        setenv("TMPDIR", previousTemporary.toRawUTF8(), 1);
}
