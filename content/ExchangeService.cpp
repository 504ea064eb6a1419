/*
 * Turns a command array into a file dialog, a read or a write, and a reply. run() picks the branch
 * by the action name in element 0; save() and open() then both go through openDialog(), which
 * hands the launcher the shared busy count and alive token. A WAV takes a longer way: the reply
 * and file name go along with the render, and loopRendered() passes the finished bytes to save().
 * Data to be saved is complete before its dialog opens, so edits made while the dialog is up do
 * not reach the file.
 */
#include "content/ExchangeService.h"

#include "content/BoundedFileRead.h"
#include "content/ExchangeFolder.h"
#include "content/ExportNames.h"
#include "content/FileEnvelope.h"
#include "content/KitFiles.h"
#include "content/MidiExport.h"
#include "content/MidiImport.h"
#include "content/PresetFiles.h"
#include "content/Reply.h"
#include "content/SafeFileWrite.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace tarnwick
{
namespace
{
// Truncated towards zero and held within int; nothing for a missing or non-finite argument.
std::optional<int> integerArgument(const juce::Array<juce::var>& arguments, int index)
{
    // Each caller picks its own default for a missing argument: -1 for a voice, 1 for the bars.
    if (index >= arguments.size())
        return std::nullopt;
    const juce::var& value = arguments.getReference(index);
    // Other types take JUCE's own conversion, where the text "3" becomes 3 and a void value 0.
    if (!value.isDouble())
        return static_cast<int>(value);
    const double number = value;
    if (!std::isfinite(number))
        return std::nullopt;
    // Clamped before the cast, because converting a double outside int's range is undefined. 2.9
    // gives 2, -2.9 gives -2 and 1e12 gives 2147483647.
    return static_cast<int>(std::clamp(std::trunc(number), double(std::numeric_limits<int>::min()),
                                       double(std::numeric_limits<int>::max())));
}

juce::MemoryBlock utf8Bytes(const juce::String& text)
{
    // The byte count leaves out the terminating zero, so none ends up in the file.
    return juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8());
}
} // namespace

Kq9::Kq9(Kq8& controllerToUse, FileDialogFactory dialogFactory) :
    LoopRenderOwner(controllerToUse),
    dialogs(std::move(dialogFactory))
{
}

Kq9::~Kq9()
{
    // Before the dialog goes: a render completing meanwhile must already find this service gone.
    cancelAndJoin();
    dialogs.close();
}

void Kq9::run(const juce::Array<juce::var>& arguments, Reply reply)
{
    const juce::String action = arguments.isEmpty() ? juce::String() : arguments.getReference(0).toString();
    // Checked before any branch runs: a second dialog would replace the first in the launcher, and
    // the first command's reply would never come.
    if (busy != 0)
    {
        reply(messageReply("Busy"));
        return;
    }

    if (action == "presetSave")
    {
        save("Save preset", "Vexil preset" + presetExtension, "*" + presetExtension,
             utf8Bytes(presetFileText(controller)), std::move(reply));
    }
    else if (action == "presetLoad")
    {
        open(
            "Load preset", "*" + presetExtension,
            [this](const juce::MemoryBlock& bytes) { return loadPresetData(controller, bytes); },
            std::move(reply));
    }
    else if (action == "soundSave")
    {
        // A missing voice becomes -1, which fails the range check and gets the same empty reply as
        // a number past the last voice.
        const int voice = integerArgument(arguments, 1).value_or(-1);
        if (voice < 0 || voice >= controller.numVoices())
        {
            reply(messageReply({}));
            return;
        }
        save("Save sound", "Vexil " + controller.voiceName(voice) + soundExtension, "*" + soundExtension,
             utf8Bytes(soundFileText(controller, voice)), std::move(reply));
    }
    else if (action == "soundLoad")
    {
        open(
            "Load sound", "*" + soundExtension,
            [this](const juce::MemoryBlock& bytes) { return loadSoundData(controller, bytes); },
            std::move(reply));
    }
    else if (action == "midiExport")
    {
        // One snapshot supplies both the notes and the tempo in the file name, so the two agree.
        const PatternSnapshot snapshot = controller.patternSnapshot();
        const bool gm = controller.usesGmNoteMap();
        juce::MemoryBlock data =
            writePatternMidi(snapshot, [this, gm](int lane) { return controller.noteForLane(lane, gm); });
        save("Export MIDI", patternFileName(snapshot.bpm), "*.mid", std::move(data), std::move(reply));
    }
    else if (action == "midiImport")
    {
        open(
            "Import MIDI", "*.mid;*.midi",
            [this](const juce::MemoryBlock& bytes) { return importPatternMidi(controller, bytes); },
            std::move(reply));
    }
    else if (action == "wav")
    {
        // A missing or non-finite count means one bar; 0 and negative counts are raised to 1,
        // large ones lowered to kMaxLoopBars.
        const int bars = std::clamp(integerArgument(arguments, 1).value_or(1), 1, kMaxLoopBars);
        const PatternSnapshot snapshot = controller.patternSnapshot();
        const double rate = controller.controllerProcessor()->getSampleRate();
        // The render and the file name share this value, so the name states the tempo that was
        // rendered.
        const double bpm = loopTempo(snapshot.bpm);
        // The processor's rate is 0 until it has been prepared, hence the fallback. reply is
        // copied here, not moved, because the noRenderer case below still calls it.
        const auto started =
            startLoopRender(rate > 0.0 ? rate : 44100.0, bpm, bars, reply, loopFileName(bars, bpm));
        if (started == StartResult::noRenderer)
            reply(messageReply("Can't render"));
    }
    else
    {
        reply(messageReply({}));
    }
}

void Kq9::loopRendered(std::shared_ptr<const juce::MemoryBlock> wav,
                       const std::function<void(const juce::var&)>& reply, const juce::String& fileName)
{
    if (wav == nullptr || wav->isEmpty())
        reply(messageReply("Can't render"));
    else
        save("Export loop", fileName, "*.wav", *wav, reply);
}

void Kq9::save(const juce::String& title, const juce::String& defaultFileName, const juce::String& pattern,
               juce::MemoryBlock data, Reply reply)
{
    // Answered before the dialog opens, so the user is not asked to name a file that would have no
    // content.
    if (data.isEmpty())
    {
        reply(messageReply("Nothing to save"));
        return;
    }
    // "*.mid" becomes ".mid". A save pattern must therefore hold a single extension:
    // "*.mid;*.midi" would give ".mid;.midi".
    const juce::String extension = pattern.removeCharacters("*");
    // The dialog answers after save() has returned, so the lambda owns the data and the reply.
    openDialog({title, defaultExchangeFolder().getChildFile(defaultFileName), pattern, true},
               [extension, data = std::move(data), reply = std::move(reply)](const juce::File& chosen)
               {
                   if (chosen == juce::File())
                   {
                       reply(messageReply({}));
                       return;
                   }
                   const juce::File file =
                       chosen.hasFileExtension(extension) ? chosen : chosen.withFileExtension(extension);
                   // Done before the write, so the next dialog starts here even if this write
                   // fails.
                   rememberExchangeFolder(file.getParentDirectory().getFullPathName());
                   reply(messageReply(writeDataAtomically(file, data) ? "Saved" : "Can't write the file"));
               });
}

void Kq9::open(const juce::String& title, const juce::String& pattern, Parser parser, Reply reply)
{
    openDialog({title, defaultExchangeFolder(), pattern, false},
               [parser = std::move(parser), reply = std::move(reply)](const juce::File& chosen)
               {
                   if (chosen == juce::File())
                   {
                       reply(messageReply({}));
                       return;
                   }
                   rememberExchangeFolder(chosen.getParentDirectory().getFullPathName());
                   // Whatever the parser returns, success or error, is the reply; it is not called
                   // when the read gives no bytes.
                   if (const auto bytes = readFileUpTo(chosen, kMaxExchangeFileBytes))
                       reply(parser(*bytes));
                   else
                       reply(messageReply("Can't read the file"));
               });
}

void Kq9::openDialog(const FileDialogRequest& request, std::function<void(const juce::File&)> onAnswer)
{
    dialogs.open(request, busy, aliveToken, std::move(onAnswer));
}
} // namespace tarnwick
