// The kit service driven as the panel drives it, with the user's dialog choices scripted, on a
// temporary home folder; kit files written are read back with jq.
#include "content/FileEnvelope.h"
#include "content/KitFiles.h"
#include "content/KitLibrary.h"
#include "content/KitService.h"
#include "content/PresetFiles.h"
#include "content/SafeFileWrite.h"
#include "processor/VexilProcessor.h"
#include "tests/content/IndependentTools.h"
#include "tests/support/NativeArguments.h"
#include "tests/support/ParameterValues.h"
#include "tests/support/ScriptedFileDialog.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

namespace
{
// jq's compact answer for a filter over a file; jq shares no code with JUCE's JSON reader.
juce::String jq(const juce::File& file, const juce::String& filter)
{
    // With -c the answer is one line, and trim takes off the newline jq prints, so it compares
    // equal to a plain literal.
    return runTool({"jq", "-c", filter, file.getFullPathName()}).trim();
}

// Drives a real processor and library with scripted dialogs. Members are destroyed from the last
// up, so the service goes while the library and the dialog script it was given are still alive;
// keep that order. The service sits in a pointer so that a test can end it early.
struct KitServiceFixture
{
    TemporaryHome home;
    VexilProcessor processor;
    DialogScript dialogs;
    std::unique_ptr<tarnwick::Kq23> service =
        std::make_unique<tarnwick::Kq23>(*processor.kitLibrary, dialogs.factory());

    KitLibrary& library() { return *processor.kitLibrary; }
    juce::File kitsFolder() { return library().folder(); }

    // A command that must answer at once.
    juce::var run(const juce::Array<juce::var>& arguments)
    {
        ReplyLog log;
        service->run(arguments, log.callback());
        // Zero replies would mean that the command is still waiting, and two a double answer. With
        // no arguments, arguments[0] is an empty var and not an out-of-range read, as juce::Array
        // returns a default there.
        EXPECT_EQ(log.count(), 1) << arguments[0].toString();
        return log.last();
    }

    juce::var current() { return library().kitJson(false)["cur"]; }

    void writeUserKit(const juce::String& fileName, const juce::String& text)
    {
        ASSERT_TRUE(writeTextAtomically(kitsFolder().getChildFile(fileName), text));
    }

    juce::StringArray kitFileNames()
    {
        juce::StringArray names;
        // The pattern takes hidden files and other extensions too, so a leftover temporary file
        // would show up in the lists the tests compare. A missing folder gives an empty list.
        for (const auto& file : kitsFolder().findChildFiles(juce::File::findFiles, false, "*"))
            names.add(file.getFileName());
        names.sort(false);
        return names;
    }

    // Imports a file through the dialog and returns the reply.
    juce::var import(const juce::File& file)
    {
        ReplyLog log;
        service->run(args("import"), log.callback());
        // The reply has to wait for the dialog; choose then answers it before returning, so the
        // count can be checked straight after.
        EXPECT_EQ(log.count(), 0);
        dialogs.choose(file);
        EXPECT_EQ(log.count(), 1);
        return log.last();
    }
};

// Joins the text without escaping: params is the inside of a JSON object, quotes included, and a
// name with a quote in it would break the JSON.
juce::String kitText(const juce::String& name, const juce::String& params,
                     const juce::String& product = "Vexil")
{
    return R"({"format": "tarnwick-kit", "version": 1, "product": ")" + product + R"(", "name": ")" + name
           + R"(", "params": {)" + params + "}}\n";
}
} // namespace

TEST(KitService, RepliesCarryTheListingAndUnknownActionsDoNothing)
{
    KitServiceFixture fixture;
    // An unknown action and an empty command answer just like "view": success, no message and the
    // full listing.
    for (const auto& arguments : {args("view"), args("dance"), args()})
    {
        const juce::var reply = fixture.run(arguments);
        EXPECT_EQ(reply["msg"].toString(), "");
        EXPECT_TRUE(static_cast<bool>(reply["ok"]));
        EXPECT_EQ(reply["factory"].size(), 5);
        EXPECT_EQ(reply["cur"]["name"].toString(), "Silver Box");
    }
}

TEST(KitService, LoadRefusalsChangeNothing)
{
    struct Case
    {
        juce::Array<juce::var> arguments;
        const char* message;
    };
    // The first three differ from a valid command by letter case or one trailing space: factory
    // names and the source word are matched exactly, unlike user kit names. Messages repeat the
    // name as it was typed, not as sanitised. Save is refused because the current kit is a factory
    // one.
    const Case cases[] = {
        {args("load", "factory", "toy box"), "No factory kit toy box"},
        {args("load", "factory", "Toy Box "), "No factory kit Toy Box "},
        {args("load", "Factory", "Toy Box"), "Nothing to load"},
        {args("load"), "Nothing to load"},
        {args("load", "user", "Nowhere"), "No kit Nowhere"},
        {args("load", "user", "../../.bashrc"), "No kit ../../.bashrc"},
        {args("save"), "Only your own kits can be saved"},
        {args("saveAs", "..."), "Give the kit a name"},
        {args("saveAs", " . . "), "Give the kit a name"},
        {args("saveAs"), "Give the kit a name"},
        {args("delete", "Nowhere"), "No kit Nowhere"},
    };
    for (const auto& c : cases)
    {
        KitServiceFixture fixture;
        // 90 is away from the starting value 40, so a refused load that still touched the
        // parameters would be seen.
        setPlainValue(fixture.processor, "bd_tune", 90.0f);
        const juce::var reply = fixture.run(c.arguments);
        EXPECT_EQ(reply["msg"].toString(), c.message);
        EXPECT_FALSE(static_cast<bool>(reply["ok"])) << c.message;
        EXPECT_EQ(plainValue(fixture.processor, "bd_tune"), 90.0f);
        EXPECT_EQ(fixture.current()["name"].toString(), "Silver Box");
        EXPECT_TRUE(fixture.kitFileNames().isEmpty()) << c.message;
    }
}

TEST(KitService, LoadingAFactoryKitAppliesItsValues)
{
    KitServiceFixture fixture;
    const juce::var reply = fixture.run(args("load", "factory", "Toy Box"));
    EXPECT_EQ(reply["msg"].toString(), "Loaded Toy Box");
    EXPECT_TRUE(static_cast<bool>(reply["ok"]));
    EXPECT_EQ(reply["cur"]["name"].toString(), "Toy Box");
    EXPECT_EQ(plainValue(fixture.processor, "bd_tune"), 82.0f);
    EXPECT_EQ(plainValue(fixture.processor, "cy_dist_type"), 6.0f);
    EXPECT_FALSE(static_cast<bool>(reply["cur"]["edited"]));
}

TEST(KitService, LoadingAUserKitTakesTheFileNameAndDefaultsWhatTheFileLeavesOut)
{
    KitServiceFixture fixture;
    // Moved off its default 64 and left out of the file below, so 64 after loading proves that
    // gaps are filled from the defaults, not from the values set before.
    setPlainValue(fixture.processor, "cp_pan", 10.0f);
    // The name inside the file loses to the file name. bd_tune 300 is clamped to 127 and the
    // unknown id is ignored.
    fixture.writeUserKit("Deep.kit",
                         kitText("Something Else", R"("bd_tune": 300, "sd_tone": 10, "zz_unknown": 5)"));

    // The lookup ignores letter case; the message repeats "deep" as asked, but the current kit
    // takes "Deep" from the disk.
    const juce::var reply = fixture.run(args("load", "user", "deep"));
    EXPECT_EQ(reply["msg"].toString(), "Loaded deep");
    EXPECT_TRUE(static_cast<bool>(reply["ok"]));
    EXPECT_EQ(reply["cur"]["name"].toString(), "Deep");
    EXPECT_EQ(reply["cur"]["src"].toString(), "user");
    EXPECT_FALSE(static_cast<bool>(reply["cur"]["edited"]));
    EXPECT_EQ(reply["user"].size(), 1);
    EXPECT_EQ(plainValue(fixture.processor, "bd_tune"), 127.0f);
    EXPECT_EQ(plainValue(fixture.processor, "sd_tone"), 10.0f);
    EXPECT_EQ(plainValue(fixture.processor, "cp_pan"), 64.0f);
}

TEST(KitService, KitFilesWithAByteOrderMarkLoadAndImport)
{
    // Other editors may start a saved file with the UTF-8 byte-order mark; the JSON after it is a kit.
    KitServiceFixture fixture;
    // fromUTF8 is needed because the plain const char* constructor is meant for ASCII; the three
    // bytes become one character, which is written out again as the same three bytes.
    const juce::String bom = juce::String::fromUTF8("\xef\xbb\xbf");
    fixture.writeUserKit("Marked.kit", bom + kitText("Marked", R"("bd_tune": 21)"));
    EXPECT_EQ(fixture.run(args("load", "user", "Marked"))["msg"].toString(), "Loaded Marked");
    EXPECT_EQ(plainValue(fixture.processor, "bd_tune"), 21.0f);

    const juce::File outside = fixture.home.folder().getChildFile("Outside.kit");
    ASSERT_TRUE(outside.replaceWithText(bom + kitText("Outside", R"("bd_tune": 22)")));
    EXPECT_EQ(fixture.import(outside)["msg"].toString(), "Loaded Outside");
    EXPECT_EQ(plainValue(fixture.processor, "bd_tune"), 22.0f);
}

TEST(KitService, LoadRefusesDamagedAndOversizedKitFiles)
{
    struct Case
    {
        juce::String text;
        const char* message;
    };
    // The padded kit is over 1 MiB (1048576 bytes), and its "pad" value is a string that would
    // otherwise give "Damaged kit", so the message shows that the size is checked before the
    // content.
    const Case cases[] = {
        {kitText("A", R"("bd_tune": "loud")"), "Damaged kit"},
        {kitText("A", R"("bd_tune": 1)", "Drumatic"), "A Drumatic kit, not a Vexil kit"},
        {"not json", "Not a kit file"},
        // A hostile file of brackets only must not exhaust the parser's stack.
        {juce::String::repeatedString("[", 200000), "Not a kit file"},
        {kitText("A", R"("bd_tune": 1, "pad": ")" + juce::String::repeatedString("x", 1100000) + "\""),
         "Can't read the file"},
    };
    for (const auto& c : cases)
    {
        KitServiceFixture fixture;
        fixture.writeUserKit("Bad.kit", c.text);
        const juce::var reply = fixture.run(args("load", "user", "Bad"));
        EXPECT_EQ(reply["msg"].toString(), c.message);
        EXPECT_FALSE(static_cast<bool>(reply["ok"]));
        EXPECT_EQ(fixture.current()["name"].toString(), "Silver Box");
        EXPECT_EQ(plainValue(fixture.processor, "bd_tune"), 40.0f);
    }
}

TEST(KitService, SaveAsWritesAUserKitAndSaveOverwritesIt)
{
    KitServiceFixture fixture;
    setPlainValue(fixture.processor, "bd_tune", 33.0f);
    juce::var reply = fixture.run(args("saveAs", "  My/Kit?  "));
    EXPECT_EQ(reply["msg"].toString(), "Saved My-Kit-");
    EXPECT_TRUE(static_cast<bool>(reply["ok"]));
    EXPECT_EQ(reply["cur"]["src"].toString(), "user");
    const juce::File file = fixture.kitsFolder().getChildFile("My-Kit-.kit");
    // All 84 kit values are in the file, not just the changed one, and its name field is the
    // sanitised name.
    EXPECT_EQ(jq(file, "[.format, .version, .product, .name, .params.bd_tune, (.params | length)]"),
              R"(["tarnwick-kit",1,"Vexil","My-Kit-",33,84])");

    setPlainValue(fixture.processor, "bd_tune", 44.0f);
    EXPECT_TRUE(static_cast<bool>(fixture.current()["edited"]));
    reply = fixture.run(args("save"));
    EXPECT_EQ(reply["msg"].toString(), "Saved My-Kit-");
    EXPECT_FALSE(static_cast<bool>(reply["cur"]["edited"]));
    EXPECT_EQ(jq(file, ".params.bd_tune"), "44");
    EXPECT_EQ(fixture.kitFileNames().joinIntoString(","), "My-Kit-.kit");
}

TEST(KitService, SaveAsWithADifferentLetterCaseRenamesTheFile)
{
    KitServiceFixture fixture;
    fixture.run(args("saveAs", "deep bass"));
    setPlainValue(fixture.processor, "bd_decay", 99.0f);
    // The lookup ignores letter case, so "deep bass" is the same kit. Two files differing in case
    // alone would be ambiguous for it, which is why the old spelling must be gone after the save.
    const juce::var reply = fixture.run(args("saveAs", "Deep Bass"));
    EXPECT_EQ(reply["msg"].toString(), "Saved Deep Bass");
    EXPECT_EQ(fixture.kitFileNames().joinIntoString(","), "Deep Bass.kit");
    const juce::File file = fixture.kitsFolder().getChildFile("Deep Bass.kit");
    EXPECT_EQ(jq(file, "[.name, .params.bd_decay]"), R"(["Deep Bass",99])");
}

TEST(KitService, DeletingTheCurrentKitLeavesACustomKitAndAnotherLeavesItAlone)
{
    KitServiceFixture fixture;
    fixture.run(args("saveAs", "Other"));
    // Saving under a name makes that kit current, so Mine is current and Other is not when the
    // deletes begin.
    fixture.run(args("saveAs", "Mine"));

    juce::var reply = fixture.run(args("delete", "Other"));
    EXPECT_EQ(reply["msg"].toString(), "Deleted Other");
    EXPECT_TRUE(static_cast<bool>(reply["ok"]));
    EXPECT_EQ(reply["cur"]["name"].toString(), "Mine");
    EXPECT_EQ(reply["cur"]["src"].toString(), "user");
    EXPECT_EQ(fixture.kitFileNames().joinIntoString(","), "Mine.kit");

    // Here too the letter case is ignored. With its file gone the current kit can no longer be a
    // user kit, so it turns into an edited Custom.
    reply = fixture.run(args("delete", "MINE"));
    EXPECT_EQ(reply["msg"].toString(), "Deleted MINE");
    EXPECT_EQ(reply["cur"]["name"].toString(), "Custom");
    EXPECT_EQ(reply["cur"]["src"].toString(), "custom");
    EXPECT_TRUE(static_cast<bool>(reply["cur"]["edited"]));
    EXPECT_EQ(reply["user"].size(), 0);
    EXPECT_TRUE(fixture.kitFileNames().isEmpty());
}

TEST(KitService, ImportingTheSameFileTwiceKeepsOneKit)
{
    KitServiceFixture fixture;
    const juce::File source = fixture.home.folder().getChildFile("Downloads/Punchy.kit");
    ASSERT_TRUE(writeTextAtomically(source, kitText("Punchy", R"("bd_tune": 20, "sd_tone": 99)")));

    for (int round = 0; round < 2; ++round)
    {
        // Moves the value away in both rounds, so the second import has to apply the kit again
        // even though its file is already there. The content matches the stored kit, so no "Punchy
        // 2" is made.
        setPlainValue(fixture.processor, "bd_tune", 64.0f);
        const juce::var reply = fixture.import(source);
        EXPECT_EQ(reply["msg"].toString(), "Loaded Punchy");
        EXPECT_TRUE(static_cast<bool>(reply["ok"]));
        EXPECT_EQ(reply["cur"]["name"].toString(), "Punchy");
        EXPECT_EQ(reply["cur"]["src"].toString(), "user");
        EXPECT_EQ(plainValue(fixture.processor, "bd_tune"), 20.0f);
    }
    EXPECT_EQ(fixture.kitFileNames().joinIntoString(","), "Punchy.kit");
    EXPECT_EQ(jq(fixture.kitsFolder().getChildFile("Punchy.kit"), "[.name, .params.sd_tone]"),
              R"(["Punchy",99])");
}

TEST(KitService, DifferentKitsOfOneNameAreNumbered)
{
    struct Case
    {
        juce::String name;
        juce::StringArray expected;
    };
    // A name at the 40 character limit has to give up characters for its number: 37 of its own
    // plus " 2" make 39, which leaves room for a second digit.
    const juce::String forty = "Forty characters of kit name, no less!!!";
    ASSERT_EQ(forty.length(), 40);
    const Case cases[] = {
        {"Punchy", {"Punchy", "Punchy 2", "Punchy 3"}},
        {forty, {forty, forty.substring(0, 37) + " 2", forty.substring(0, 37) + " 3"}},
        // A name that already ends in a number keeps it; only the added number changes.
        {"Take 2", {"Take 2", "Take 2 2", "Take 2 3"}},
    };
    for (const auto& c : cases)
    {
        KitServiceFixture fixture;
        for (int i = 0; i < 3; ++i)
        {
            // The files are all called x.kit, in folders of their own, so the kit's name must come
            // from the name field inside. A load from the kits folder goes by the file name
            // instead.
            const juce::File source = fixture.home.folder().getChildFile("in" + juce::String(i) + "/x.kit");
            // Values 10, 11 and 12 make the three kits differ; equal ones would be taken for the
            // same kit and get no number.
            ASSERT_TRUE(
                writeTextAtomically(source, kitText(c.name, R"("bd_tune": )" + juce::String(10 + i))));
            const juce::var reply = fixture.import(source);
            EXPECT_EQ(reply["msg"].toString(), "Loaded " + c.expected[i]);
            EXPECT_EQ(plainValue(fixture.processor, "bd_tune"), static_cast<float>(10 + i));
            const juce::File written = fixture.kitsFolder().getChildFile(c.expected[i] + ".kit");
            EXPECT_EQ(jq(written, "[.name, .params.bd_tune]"),
                      "[\"" + c.expected[i] + "\"," + juce::String(10 + i) + "]");
        }
    }
}

TEST(KitService, APresetImportsAsAKitNamedAfterItsFile)
{
    KitServiceFixture fixture;
    setPlainValue(fixture.processor, "bd_tune", 99.0f);
    setPlainValue(fixture.processor, "note_map", 1.0f);
    const juce::File preset = fixture.home.folder().getChildFile("My Groove" + presetExtension);
    ASSERT_TRUE(preset.replaceWithText(presetFileText(fixture.processor)));
    // The preset holds 99; moving to 10 now means that 99 afterwards can come from the import
    // alone.
    setPlainValue(fixture.processor, "bd_tune", 10.0f);

    const juce::var reply = fixture.import(preset);
    EXPECT_EQ(reply["msg"].toString(), "Loaded My Groove");
    EXPECT_EQ(reply["cur"]["src"].toString(), "user");
    EXPECT_EQ(plainValue(fixture.processor, "bd_tune"), 99.0f);
    const juce::File written = fixture.kitsFolder().getChildFile("My Groove.kit");
    // note_map was set before the preset was made but is no kit parameter, so it must not reach
    // the kit, and exactly the 84 kit values remain.
    EXPECT_EQ(jq(written, "[.name, .params.bd_tune, (.params | length), (.params | has(\"note_map\"))]"),
              R"(["My Groove",99,84,false])");
}

TEST(KitService, ImportRefusals)
{
    // Wraps inner as it stands, so the cases can leave it empty or damage it while the wrapper
    // stays well formed.
    auto envelope = [](const char* product, const char* kind, const char* inner)
    {
        return juce::String("<?xml version=\"1.0\"?><Tarnwick format=\"1\" product=\"") + product
               + "\" kind=\"" + kind + "\" version=\"1\">" + inner + "</Tarnwick>";
    };
    struct Case
    {
        juce::String text;
        const char* message;
    };
    // Another product's preset is named in the message, but a Vexil envelope of another kind is
    // just no kit file. A preset needs at least one PARAM, with an id and a numeric value. The
    // last text is one byte over 1 MiB.
    const Case cases[] = {
        {envelope("Drumatic", "preset", "<S><PARAM id=\"bd_tune\" value=\"1\"/></S>"),
         "A Drumatic preset, not a Vexil kit"},
        {envelope("Vexil", "sound", "<PARAM id=\"bd_tune\" value=\"1\"/>"), "Not a kit file"},
        {envelope("Vexil", "preset", ""), "Damaged preset"},
        {envelope("Vexil", "preset", "<S/>"), "Damaged preset"},
        {envelope("Vexil", "preset", "<S><PARAM id=\"bd_tune\" value=\"loud\"/></S>"), "Damaged preset"},
        {envelope("Vexil", "preset", "<S><PARAM value=\"3\"/></S>"), "Damaged preset"},
        {"plain text", "Not a kit file"},
        {kitText("A", R"("bd_tune": 1)").replace("\"version\": 1", "\"version\": 2"),
         "Made by a newer Vexil"},
        {juce::String::repeatedString("x", 1024 * 1024 + 1), "Can't read the file"},
    };
    for (const auto& c : cases)
    {
        KitServiceFixture fixture;
        // The kit and the plain text get the preset extension too: the content decides how a file
        // is read, as the newer-version message for a kit shows.
        const juce::File source = fixture.home.folder().getChildFile("in/file.vexilpreset");
        ASSERT_TRUE(writeTextAtomically(source, c.text));
        const juce::var reply = fixture.import(source);
        EXPECT_EQ(reply["msg"].toString(), c.message);
        EXPECT_FALSE(static_cast<bool>(reply["ok"]));
        EXPECT_EQ(fixture.current()["name"].toString(), "Silver Box");
        EXPECT_TRUE(fixture.kitFileNames().isEmpty());
    }
}

TEST(KitService, ExportWritesTheCurrentKitWithTheKitExtension)
{
    KitServiceFixture fixture;
    fixture.run(args("load", "factory", "Crushed"));
    ReplyLog log;
    fixture.service->run(args("export"), log.callback());
    ASSERT_TRUE(fixture.dialogs.isOpen());
    const auto& request = fixture.dialogs.lastRequest();
    EXPECT_EQ(request.title, "Export kit");
    EXPECT_TRUE(request.save);
    EXPECT_EQ(request.pattern, "*.kit");
    EXPECT_EQ(request.initialLocation,
              fixture.home.folder().getChildFile("Documents/Tarnwick/Vexil/Crushed.kit"));
    // The folder has to exist before the dialog opens, since the suggested file lies in it.
    EXPECT_TRUE(request.initialLocation.getParentDirectory().isDirectory());

    // The chosen .txt is replaced by .kit, not added to. The message uses the chosen file name,
    // while the name field keeps the current kit's name, and the current kit is not renamed.
    const juce::File target = fixture.home.folder().getChildFile("Shared/crushed copy.txt");
    ASSERT_TRUE(target.getParentDirectory().createDirectory());
    fixture.dialogs.choose(target);
    EXPECT_EQ(log.message(), "Exported crushed copy");
    EXPECT_TRUE(static_cast<bool>(log.last()["ok"]));
    const juce::File written = target.withFileExtension(".kit");
    EXPECT_EQ(jq(written, "[.name, .params.master_dist, .params.volume]"), R"(["Crushed",7,50])");
    EXPECT_FALSE(target.exists());
    EXPECT_EQ(fixture.current()["name"].toString(), "Crushed");

    // The next dialog, of either kind, starts where the last file went.
    fixture.service->run(args("import"), log.callback());
    EXPECT_EQ(fixture.dialogs.lastRequest().initialLocation, target.getParentDirectory());
    EXPECT_FALSE(fixture.dialogs.lastRequest().save);
    EXPECT_EQ(fixture.dialogs.lastRequest().pattern, "*.kit;*.vexilpreset");
    // The service stays busy until the dialog is answered, so each one is cancelled before the
    // next command.
    fixture.dialogs.cancel();

    // A remembered folder that was deleted falls back: export to Documents/Tarnwick/Vexil, import to
    // Documents.
    ASSERT_TRUE(target.getParentDirectory().deleteRecursively());
    fixture.service->run(args("export"), log.callback());
    EXPECT_EQ(fixture.dialogs.lastRequest().initialLocation,
              fixture.home.folder().getChildFile("Documents/Tarnwick/Vexil/Crushed.kit"));
    fixture.dialogs.cancel();
    fixture.service->run(args("import"), log.callback());
    EXPECT_EQ(fixture.dialogs.lastRequest().initialLocation, fixture.home.folder().getChildFile("Documents"));
    fixture.dialogs.cancel();
}

TEST(KitService, WhileADialogIsOpenOnlyViewAnswersAndCancelChangesNothing)
{
    for (const char* dialogAction : {"export", "import"})
    {
        KitServiceFixture fixture;
        ReplyLog dialogReply;
        fixture.service->run(args(dialogAction), dialogReply.callback());
        EXPECT_EQ(dialogReply.count(), 0);
        EXPECT_TRUE(fixture.service->isBusy());

        // "dance" would succeed as an unknown action at other times, so Busy here shows that the
        // open dialog is checked before the action is looked at.
        for (const auto& arguments : {args("import"), args("export"), args("saveAs", "X"),
                                      args("load", "factory", "Crushed"), args("dance")})
        {
            const juce::var reply = fixture.run(arguments);
            EXPECT_EQ(reply["msg"].toString(), "Busy");
            EXPECT_FALSE(static_cast<bool>(reply["ok"]));
        }
        const juce::var view = fixture.run(args("view"));
        EXPECT_EQ(view["msg"].toString(), "");
        EXPECT_TRUE(static_cast<bool>(view["ok"]));

        // Cancelling is the user's choice and not a failure: the waiting command gets its one
        // reply, ok with no message, and the service takes commands again.
        fixture.dialogs.cancel();
        ASSERT_EQ(dialogReply.count(), 1);
        EXPECT_EQ(dialogReply.message(), "");
        EXPECT_TRUE(static_cast<bool>(dialogReply.last()["ok"]));
        EXPECT_FALSE(fixture.service->isBusy());
        EXPECT_EQ(fixture.current()["name"].toString(), "Silver Box");
        EXPECT_TRUE(fixture.kitFileNames().isEmpty());
        EXPECT_EQ(fixture.run(args("load", "factory", "Crushed"))["msg"].toString(), "Loaded Crushed");
    }
}

TEST(KitService, ClosedDuringADialogItNeverRepliesAndWritesNothing)
{
    for (const char* dialogAction : {"export", "import"})
    {
        KitServiceFixture fixture;
        // A valid kit at the path answered later, so an import that still took the answer would
        // succeed and change bd_tune to 20.
        const juce::File source = fixture.home.folder().getChildFile("Punchy.kit");
        ASSERT_TRUE(writeTextAtomically(source, kitText("Punchy", R"("bd_tune": 20)")));
        ReplyLog log;
        fixture.service->run(args(dialogAction), log.callback());
        // Destroying the service has to close its dialog and make the callback harmless, because
        // an answer can come after the service is gone.
        fixture.service.reset();
        EXPECT_TRUE(fixture.dialogs.lastWasClosedUnanswered());

        // Even an answer that still arrives is dropped.
        fixture.dialogs.answerLate(fixture.home.folder().getChildFile(
            juce::String(dialogAction) == "export" ? "Out/late.kit" : "Punchy.kit"));
        EXPECT_EQ(log.count(), 0);
        EXPECT_FALSE(fixture.home.folder().getChildFile("Out/late.kit").exists());
        // The processor outlives the service, so the library can still be asked. The path is only
        // worked out; the folder itself must not have been created.
        EXPECT_FALSE(fixture.kitsFolder().exists());
        EXPECT_EQ(plainValue(fixture.processor, "bd_tune"), 40.0f);
    }
}
