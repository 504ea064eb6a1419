// The exchange service driven as the panel drives it, with the user's dialog choices scripted, on a
// temporary home folder; the files written are read back with xmllint, midicsv and soxi.
#include "content/ExchangeFolder.h"
#include "content/ExchangeService.h"
#include "processor/VexilProcessor.h"
#include "tests/content/IndependentTools.h"
#include "tests/support/NativeArguments.h"
#include "tests/support/ParameterValues.h"
#include "tests/support/ScriptedFileDialog.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Holds a scripted conversation with the exchange service: a command goes in through run, the
// scripted dialog is answered or cancelled, and the test then checks the reply, the files on disk
// and the processor's parameters. Commands that need a file open a dialog and reply after its
// answer; refusals reply at once. ExchangeFixture bundles a temporary home, processor, dialog
// script and service, and table-driven tests build a new one per row so that a remembered folder
// cannot leak into the next row. File content is checked by outside programs as well as by loading
// it back.
juce::String xpath(const juce::File& file, const juce::String& expression)
{
    return runTool({"xmllint", "--xpath", expression, file.getFullPathName()}).trim();
}

// Every message still queued runs; nothing waits for messages that may come later.
void runQueuedMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue(true))
    {
    }
}

// Member order matters. The home is set up before the processor and the service look for folders,
// and destruction runs backwards, so the service goes while the processor and the dialog script it
// refers to still exist.
struct ExchangeFixture
{
    TemporaryHome home;
    VexilProcessor processor;
    DialogScript dialogs;
    // Held by pointer so that a test can destroy the service early, in the middle of a dialog or a
    // render, while the rest of the fixture lives on.
    std::unique_ptr<tarnwick::Kq9> service = std::make_unique<tarnwick::Kq9>(processor, dialogs.factory());

    // Returns the log even when no reply has come yet. Tests keep it and read replies that arrive
    // later, after a dialog is answered or a render has finished.
    ReplyLog run(const juce::Array<juce::var>& arguments)
    {
        ReplyLog log;
        service->run(arguments, log.callback());
        return log;
    }

    juce::File documentsFolder() { return home.folder().getChildFile("Documents/Tarnwick/Vexil"); }

    // Runs a command whose dialog the user answers with the file; returns the single reply.
    juce::var runChoosing(const juce::Array<juce::var>& arguments, const juce::File& file)
    {
        ReplyLog log = run(arguments);
        // No reply may come before the user has answered; a command that is refused at once fails
        // here.
        EXPECT_EQ(log.count(), 0);
        EXPECT_TRUE(dialogs.isOpen());
        dialogs.choose(file);
        // The service finishes its work inside choose, so the reply is already there without
        // pumping messages.
        EXPECT_EQ(log.count(), 1);
        return log.last();
    }
};
} // namespace

TEST(ExchangeService, EachDialogAsksWithItsTitleNameAndPattern)
{
    struct Case
    {
        juce::Array<juce::var> arguments;
        const char* title;
        const char* suggestedName; // "" for an open dialog, which starts in the folder itself
        const char* pattern;
    };
    // The sound rows also pin how the voice number is read: 7.9 is cut down to 7, the hand clap,
    // and the text "4" counts as the number 4, the closed hat.
    const Case cases[] = {
        {args("presetSave"), "Save preset", "Vexil preset.vexilpreset", "*.vexilpreset"},
        {args("presetLoad"), "Load preset", "", "*.vexilpreset"},
        {args("soundSave", 1), "Save sound", "Vexil Snare Drum.vexilsound", "*.vexilsound"},
        {args("soundSave", 7.9), "Save sound", "Vexil Hand Clap.vexilsound", "*.vexilsound"},
        {args("soundSave", "4"), "Save sound", "Vexil Closed Hat.vexilsound", "*.vexilsound"},
        {args("soundLoad"), "Load sound", "", "*.vexilsound"},
        {args("midiExport"), "Export MIDI", "Vexil pattern 120 BPM.mid", "*.mid"},
        {args("midiImport"), "Import MIDI", "", "*.mid;*.midi"},
    };
    for (const auto& c : cases)
    {
        ExchangeFixture fixture;
        ReplyLog log = fixture.run(c.arguments);
        ASSERT_TRUE(fixture.dialogs.isOpen()) << c.title;
        const auto& request = fixture.dialogs.lastRequest();
        EXPECT_EQ(request.title, c.title);
        EXPECT_EQ(request.pattern, c.pattern);
        // The suggested name decides both expectations: with a name the dialog saves and starts at
        // that file, without one it opens and starts at the folder.
        const bool saving = juce::String(c.suggestedName).isNotEmpty();
        EXPECT_EQ(request.save, saving);
        EXPECT_EQ(request.initialLocation, saving ? fixture.documentsFolder().getChildFile(c.suggestedName)
                                                  : fixture.documentsFolder());
        // The start folder already exists when the dialog appears, for loading as well as for
        // saving.
        EXPECT_TRUE(fixture.documentsFolder().isDirectory());
        EXPECT_TRUE(fixture.service->isBusy());

        // Cancelling answers "" and leaves nothing behind.
        fixture.dialogs.cancel();
        ASSERT_EQ(log.count(), 1);
        EXPECT_EQ(log.message(), "");
        // The only property is msg, so a cancelled command carries no voice or reload for the
        // panel to act on.
        EXPECT_EQ(log.last().getDynamicObject()->getProperties().size(), 1);
        EXPECT_FALSE(fixture.service->isBusy());
        EXPECT_EQ(fixture.documentsFolder().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
        // A cancelled dialog must not be remembered as the last folder either, so no settings file
        // appears.
        EXPECT_FALSE(exchangeSettingsFile().exists());
    }
}

TEST(ExchangeService, WhileADialogIsOpenEveryCommandIsBusy)
{
    ExchangeFixture fixture;
    ReplyLog load = fixture.run(args("presetLoad"));
    // The unknown command and the empty argument list get "Busy" here, although an idle service
    // answers them with "". The busy check therefore comes before the command is examined.
    for (const auto& arguments :
         {args("soundSave", 0), args("presetLoad"), args("wav", 2), args("dance"), args()})
    {
        ReplyLog log = fixture.run(arguments);
        ASSERT_EQ(log.count(), 1);
        EXPECT_EQ(log.message(), "Busy");
    }
    // The second presetLoad was turned away without opening a dialog of its own.
    EXPECT_EQ(fixture.dialogs.questionCount(), 1);
    fixture.dialogs.cancel();
    // The refusals have not replaced the first command's callback: its cancel reply still reaches
    // its own log.
    EXPECT_EQ(load.message(), "");

    // Cancelling released the service, so this command opens the second dialog and waits for it.
    ReplyLog next = fixture.run(args("soundSave", 0));
    EXPECT_EQ(next.count(), 0);
    EXPECT_EQ(fixture.dialogs.questionCount(), 2);
}

TEST(ExchangeService, CommandsWithoutAVoiceOrUnknownAnswerAtOnceWithNothing)
{
    // Voices run from 0 to 7, so 8 and -1 fall just outside. NaN and 1e300 have no int value, and
    // converting them would be undefined behaviour in C++, so the range has to be checked before
    // the conversion. Command names are case-sensitive, hence "PresetSave" is unknown.
    const juce::Array<juce::var> cases[] = {
        args("soundSave", 8),
        args("soundSave", -1),
        args("soundSave"),
        args("soundSave", std::numeric_limits<double>::quiet_NaN()),
        args("soundSave", 1e300),
        args("PresetSave"),
        args(""),
        args(),
    };
    for (const auto& arguments : cases)
    {
        ExchangeFixture fixture;
        ReplyLog log = fixture.run(arguments);
        ASSERT_EQ(log.count(), 1);
        EXPECT_EQ(log.message(), "");
        EXPECT_EQ(fixture.dialogs.questionCount(), 0);
        EXPECT_FALSE(fixture.service->isBusy());
    }
}

TEST(ExchangeService, SavedFilesGetTheirExtension)
{
    struct Case
    {
        juce::Array<juce::var> arguments;
        const char* typed;
        const char* written;
    };
    // Only the part after the last dot is replaced: two.dots.txt becomes two.dots.vexilpreset. An
    // extension that belongs to another kind goes too, and the export turns .midi into .mid
    // although the import dialog offers both.
    const Case cases[] = {
        {args("presetSave"), "groove", "groove.vexilpreset"},
        {args("presetSave"), "x.txt", "x.vexilpreset"},
        {args("presetSave"), "x.vexilpreset", "x.vexilpreset"},
        {args("presetSave"), "two.dots.txt", "two.dots.vexilpreset"},
        {args("soundSave", 1), "snare", "snare.vexilsound"},
        {args("soundSave", 1), "snare.vexilpreset", "snare.vexilsound"},
        {args("midiExport"), "beat.midi", "beat.mid"},
        {args("midiExport"), "beat", "beat.mid"},
    };
    for (const auto& c : cases)
    {
        ExchangeFixture fixture;
        const juce::File folder = fixture.home.folder().getChildFile("Out");
        ASSERT_TRUE(folder.createDirectory());
        const juce::var reply = fixture.runChoosing(c.arguments, folder.getChildFile(c.typed));
        EXPECT_EQ(reply["msg"].toString(), "Saved") << c.typed;
        const juce::Array<juce::File> files = folder.findChildFiles(juce::File::findFiles, false);
        // A single file shows that nothing was also written under the name as typed.
        ASSERT_EQ(files.size(), 1) << c.typed;
        EXPECT_EQ(files[0].getFileName(), c.written);
    }
}

TEST(ExchangeService, PresetsAndSoundsGoOutAndComeBack)
{
    ExchangeFixture fixture;
    const juce::File folder = fixture.home.folder().getChildFile("Out");
    ASSERT_TRUE(folder.createDirectory());
    // One parameter of the snare and one of another voice, so that loading the sound can be told
    // apart from loading the whole preset.
    setPlainValue(fixture.processor, "sd_tune", 100.0f);
    setPlainValue(fixture.processor, "bd_decay", 11.0f);

    EXPECT_EQ(fixture.runChoosing(args("soundSave", 1), folder.getChildFile("Snare"))["msg"].toString(),
              "Saved");
    const juce::File sound = folder.getChildFile("Snare.vexilsound");
    EXPECT_EQ(xpath(sound, "string(/Tarnwick/@kind)"), "sound");
    EXPECT_EQ(xpath(sound, "string(/Tarnwick/@voice)"), "sd");
    // The sound file carries the ten parameters of its voice and no others.
    EXPECT_EQ(xpath(sound, "count(/Tarnwick/PARAM)"), "10");
    EXPECT_EQ(xpath(sound, "string(/Tarnwick/PARAM[@id='sd_tune']/@value)"), "100");

    EXPECT_EQ(fixture.runChoosing(args("presetSave"), folder.getChildFile("All"))["msg"].toString(), "Saved");
    const juce::File preset = folder.getChildFile("All.vexilpreset");
    EXPECT_EQ(xpath(preset, "string(/Tarnwick/@kind)"), "preset");
    // The parameters sit under the root's first child here, while a sound has them directly under
    // the root. number() makes the comparison independent of whether the file says 11 or 11.0.
    EXPECT_EQ(xpath(preset, "number(/Tarnwick/*[1]/PARAM[@id='bd_decay']/@value)"), "11");

    // Both values move away from what was saved, so a load that did nothing would show.
    setPlainValue(fixture.processor, "sd_tune", 20.0f);
    setPlainValue(fixture.processor, "bd_decay", 90.0f);
    juce::var reply = fixture.runChoosing(args("soundLoad"), sound);
    EXPECT_EQ(reply["msg"].toString(), "Loaded");
    // The reply names the voice from the file, sd, by its number 1; the command itself passed
    // none.
    EXPECT_EQ(static_cast<int>(reply["voice"]), 1);
    EXPECT_EQ(plainValue(fixture.processor, "sd_tune"), 100.0f);
    // Still 90, not the saved 11: loading a sound leaves the other voices alone.
    EXPECT_EQ(plainValue(fixture.processor, "bd_decay"), 90.0f);

    reply = fixture.runChoosing(args("presetLoad"), preset);
    EXPECT_EQ(reply["msg"].toString(), "Loaded");
    EXPECT_TRUE(static_cast<bool>(reply["reload"]));
    EXPECT_EQ(plainValue(fixture.processor, "bd_decay"), 11.0f);

    // The loaders' own refusals come through unchanged.
    EXPECT_EQ(fixture.runChoosing(args("soundLoad"), preset)["msg"].toString(), "Not a Vexil sound");
}

TEST(ExchangeService, TheLastFolderIsRememberedUntilItIsDeleted)
{
    ExchangeFixture fixture;
    const juce::File folder = fixture.home.folder().getChildFile("Music/Beats");
    ASSERT_TRUE(folder.createDirectory());
    // The chosen file is Music/Beats/one, and it is its parent folder that gets remembered.
    fixture.runChoosing(args("midiExport"), folder.getChildFile("one"));

    const juce::File settings = fixture.home.folder().getChildFile(".config/Tarnwick/Vexil/Files.settings");
    EXPECT_EQ(exchangeSettingsFile(), settings);
    // Read with xmllint from the settings file itself, so this does not depend on the service
    // reading back its own value.
    EXPECT_EQ(xpath(settings, "string(/PROPERTIES/VALUE[@name='folder']/@val)"), folder.getFullPathName());

    // A folder chosen for a MIDI export also serves the preset dialogs: one folder is shared by
    // these commands.
    ReplyLog log = fixture.run(args("presetLoad"));
    EXPECT_EQ(fixture.dialogs.lastRequest().initialLocation, folder);
    fixture.dialogs.cancel();
    fixture.run(args("presetSave"));
    EXPECT_EQ(fixture.dialogs.lastRequest().initialLocation, folder.getChildFile("Vexil preset.vexilpreset"));
    fixture.dialogs.cancel();

    // The settings file still names the deleted folder, so the service has to check that it exists
    // before offering it, and otherwise falls back to the documents folder.
    ASSERT_TRUE(folder.deleteRecursively());
    fixture.run(args("soundLoad"));
    EXPECT_EQ(fixture.dialogs.lastRequest().initialLocation, fixture.documentsFolder());
    EXPECT_TRUE(fixture.documentsFolder().isDirectory());
    fixture.dialogs.cancel();
}

TEST(ExchangeService, FilesAboveFourMebibytesAreRefusedUnread)
{
    struct Case
    {
        const char* action;
        juce::int64 size;
        const char* message;
    };
    // Four mebibytes are 4 × 1024 × 1024 = 4,194,304 bytes. One byte more is refused for its size,
    // while exactly that many still reach the loader, which shows in the different message.
    const Case cases[] = {
        {"presetLoad", 5'000'000, "Can't read the file"},
        {"soundLoad", 5'000'000, "Can't read the file"},
        {"midiImport", 5'000'000, "Can't read the file"},
        {"presetLoad", 4'194'305, "Can't read the file"},
        // At the limit the file is read, and the loader answers for its content.
        {"presetLoad", 4'194'304, "Not a Vexil preset"},
    };
    for (const auto& c : cases)
    {
        ExchangeFixture fixture;
        const juce::File big = fixture.home.folder().getChildFile("big.bin");
        {
            // The inner scope closes the stream, so that the whole file is on disk before the
            // service looks at its size.
            juce::FileOutputStream out(big);
            ASSERT_TRUE(out.openedOk());
            out.writeRepeatedByte(' ', static_cast<size_t>(c.size));
        }
        setPlainValue(fixture.processor, "bd_tune", 90.0f);
        EXPECT_EQ(fixture.runChoosing(args(c.action), big)["msg"].toString(), c.message);
        // A refused file must not have touched the parameters; 90 was set just before for this
        // check.
        EXPECT_EQ(plainValue(fixture.processor, "bd_tune"), 90.0f);
    }
    // A file that does not exist gets the same message as one that is too large.
    ExchangeFixture fixture;
    EXPECT_EQ(
        fixture.runChoosing(args("presetLoad"), fixture.home.folder().getChildFile("gone.vexilpreset"))["msg"]
            .toString(),
        "Can't read the file");
}

TEST(ExchangeService, MidiGoesOutAndComesBack)
{
    ExchangeFixture fixture;
    // 0x1111 sets bits 0, 4, 8 and 12, which puts four hits in lane 0, on steps 0, 4, 8 and 12.
    // The tempo has a decimal so that the suggested name must show it.
    fixture.processor.changePattern(
        [](Pattern& pattern)
        {
            pattern = Pattern {};
            pattern.steps[0] = 0x1111;
            pattern.bpm = 122.5;
        });
    const juce::File folder = fixture.home.folder().getChildFile("Out");
    ASSERT_TRUE(folder.createDirectory());

    // Not runChoosing, because the suggested name has to be read while the dialog is still open.
    ReplyLog log = fixture.run(args("midiExport"));
    EXPECT_EQ(fixture.dialogs.lastRequest().initialLocation.getFileName(), "Vexil pattern 122.5 BPM.mid");
    fixture.dialogs.choose(folder.getChildFile("beat"));
    EXPECT_EQ(log.message(), "Saved");
    juce::MemoryBlock written;
    ASSERT_TRUE(folder.getChildFile("beat.mid").loadFileAsData(written));
    int noteOns = 0;
    // The fields after the type are channel, note and velocity, so field(2) is the velocity. A
    // note-on with velocity 0 means note-off in MIDI and must not be counted.
    for (const auto& record : readWithMidicsv(written))
        if (record.type == "Note_on_c" && record.field(2) > 0)
            ++noteOns;
    EXPECT_EQ(noteOns, 4);

    const juce::var reply = fixture.runChoosing(args("midiImport"), folder.getChildFile("beat.mid"));
    EXPECT_EQ(reply["msg"].toString(), "Imported");
    // The first character is step 0, so bits 0, 4, 8 and 12 come back as ones at positions 0, 4, 8
    // and 12.
    EXPECT_EQ(reply["seq"]["lanes"][0].toString().substring(0, 16), "1000100010001000");
}

TEST(ExchangeService, WavBarCountsAreHeldToOneToSixteen)
{
    struct Case
    {
        juce::Array<juce::var> arguments;
        int bars;
        const char* fileName;
    };
    // 0 is raised to 1 and 20 lowered to 16, and a missing count gives 1. The name follows the
    // corrected count, with "bar" for one and "bars" otherwise.
    const Case cases[] = {
        {args("wav", 0), 1, "Vexil loop 1 bar 300 BPM.wav"},
        {args("wav", 1), 1, "Vexil loop 1 bar 300 BPM.wav"},
        {args("wav", 20), 16, "Vexil loop 16 bars 300 BPM.wav"},
        {args("wav", 2), 2, "Vexil loop 2 bars 300 BPM.wav"},
        {args("wav"), 1, "Vexil loop 1 bar 300 BPM.wav"},
    };
    for (const auto& c : cases)
    {
        ExchangeFixture fixture;
        // At 300 BPM a beat lasts 60 / 300 = 0.2 s, which keeps even the 16-bar loop down to 12.8
        // s of audio.
        fixture.processor.changePattern([](Pattern& pattern) { pattern.bpm = 300.0; });
        ReplyLog log = fixture.run(c.arguments);
        // Busy from the start of the render, before any dialog is open, so the next command is
        // turned away.
        EXPECT_TRUE(fixture.service->isBusy());
        EXPECT_EQ(fixture.run(args("presetSave")).message(), "Busy");
        // The dialog opens only after the render, through messages that must be pumped. Waiting
        // for a reply as well ends the wait at once if the render fails, and the next line then
        // prints its message.
        ASSERT_TRUE(pumpMessagesUntil([&] { return fixture.dialogs.isOpen() || log.count() > 0; }));
        ASSERT_EQ(log.count(), 0) << log.message();

        const auto& request = fixture.dialogs.lastRequest();
        EXPECT_EQ(request.title, "Export loop");
        EXPECT_EQ(request.pattern, "*.wav");
        EXPECT_EQ(request.initialLocation, fixture.documentsFolder().getChildFile(c.fileName));
        const juce::File target = fixture.home.folder().getChildFile("loop");
        fixture.dialogs.choose(target);
        EXPECT_EQ(log.message(), "Saved");
        const juce::File wav = target.withFileExtension(".wav");
        // bars × 4 beats × 0.2 s at 44100 Hz.
        EXPECT_EQ(soxiField(wav, "-s"), juce::String(c.bars * 4 * 8820));
        EXPECT_EQ(soxiField(wav, "-c"), "2");
        EXPECT_FALSE(fixture.service->isBusy());
    }
}

TEST(ExchangeService, ClosedDuringADialogItNeverRepliesAndWritesNothing)
{
    ExchangeFixture fixture;
    const juce::File target = fixture.home.folder().getChildFile("late.vexilpreset");
    ReplyLog log = fixture.run(args("presetSave"));
    // Destroys the service while its dialog is open, as when the panel closes.
    fixture.service.reset();
    EXPECT_TRUE(fixture.dialogs.lastWasClosedUnanswered());
    // The answer arrives after the service is gone. The callback must notice this instead of using
    // the destroyed object, and anything it queued runs in the next line.
    fixture.dialogs.answerLate(target);
    runQueuedMessages();
    EXPECT_EQ(log.count(), 0);
    EXPECT_FALSE(target.exists());
    EXPECT_FALSE(exchangeSettingsFile().exists());
}

TEST(ExchangeService, ClosedDuringARenderItNeverRepliesAndOpensNoDialog)
{
    ExchangeFixture fixture;
    // At 30 BPM a beat lasts 2 s, so 16 bars make 128 s of audio, enough work for the service to
    // be destroyed with the render unfinished.
    fixture.processor.changePattern([](Pattern& pattern) { pattern.bpm = 30.0; });
    // The render's save dialog would answer by itself if it ever opened.
    fixture.dialogs.answerNextWith(fixture.home.folder().getChildFile("late.wav"));
    ReplyLog log = fixture.run(args("wav", 16));
    fixture.service.reset();
    // A completion message that the render had already queued is delivered here, after its service
    // has gone, and must have no effect.
    runQueuedMessages();
    EXPECT_EQ(log.count(), 0);
    EXPECT_EQ(fixture.dialogs.questionCount(), 0);
    EXPECT_FALSE(fixture.home.folder().getChildFile("late.wav").exists());
}
