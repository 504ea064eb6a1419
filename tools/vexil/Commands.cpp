#include "tools/vexil/Commands.h"

#include "content/ExportNames.h"
#include "content/KitFiles.h"
#include "content/KitLibrary.h"
#include "content/LoopRenderOwner.h"
#include "content/MidiExport.h"
#include "content/OneShotRender.h"
#include "content/PresetFiles.h"
#include "content/WavWriter.h"
#include "processor/VexilProcessor.h"

#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace
{
// The same limits the program's own dialogs apply.
constexpr juce::int64 kMaxPresetBytes = 4 * 1024 * 1024;
constexpr juce::int64 kMaxKitBytes = 1024 * 1024;
constexpr int kProgressAfterMilliseconds = 1000;
constexpr int kProgressIntervalMilliseconds = 250;

juce::String quoted(const juce::String& text)
{
    return "\"" + printable(text) + "\"";
}

juce::File fileFromArgument(const juce::String& argument)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(argument);
}

// Reads an input file of at most maxBytes; on failure returns "" in `error`-carrying form.
bool readInputFile(const juce::String& argument, juce::int64 maxBytes, juce::MemoryBlock& bytes,
                   juce::String& error)
{
    const juce::File file = fileFromArgument(argument);
    if (file.isDirectory())
        error = quoted(argument) + " is a folder, not a file";
    else if (!file.existsAsFile())
        error = "no such file: " + quoted(argument);
    else if (file.getSize() > maxBytes)
        error = "can't read " + quoted(argument) + ": the file is too large";
    else if (!file.loadFileAsData(bytes) || static_cast<juce::int64>(bytes.getSize()) != file.getSize())
        error = "can't read " + quoted(argument);
    return error.isEmpty();
}

juce::String loadPreset(VexilProcessor& processor, const juce::String& argument)
{
    juce::MemoryBlock bytes;
    juce::String error;
    if (!readInputFile(argument, kMaxPresetBytes, bytes, error))
        return error;
    const juce::var reply = loadPresetData(processor, bytes);
    const juce::String message = reply["msg"].toString();
    if (message != "Loaded")
        return quoted(argument) + ": " + message;
    return {};
}

juce::String writeOutput(const juce::File& file, const juce::MemoryBlock& data)
{
    if (file.isDirectory())
        return quoted(file.getFullPathName()) + " is a folder";
    if (!writeDataAtomically(file, data))
        return "can't write " + quoted(file.getFullPathName());
    std::cout << "Wrote " << file.getFullPathName() << "\n";
    return {};
}

// Prints how far a long job has come: after the first second, in place on a terminal, otherwise a line
// at most every few seconds.
class ProgressLine final
{
public:
    void show(float fraction)
    {
        const auto elapsed = juce::Time::getMillisecondCounter() - startTime;
        if (elapsed < kProgressAfterMilliseconds)
            return;
        const int percent = juce::jlimit(0, 100, static_cast<int>(fraction * 100.0f));
        if (terminal)
        {
            std::cerr << "\rRendering " << percent << "%" << std::flush;
            shown = true;
        }
        else if (elapsed - lastPrinted >= 4 * kProgressAfterMilliseconds || !shown)
        {
            std::cerr << "Rendering " << percent << "%\n";
            lastPrinted = elapsed;
            shown = true;
        }
    }

    void finish()
    {
        if (terminal && shown)
            std::cerr << "\rRendering 100%\n";
    }

private:
    juce::uint32 startTime = juce::Time::getMillisecondCounter();
    juce::uint32 lastPrinted = 0;
    bool terminal = isatty(STDERR_FILENO) != 0;
    bool shown = false;
};

// The loop render as the program runs it: its own thread, the result posted to this message thread.
class CommandLineRender final : public LoopRenderOwner, private juce::Timer
{
public:
    using LoopRenderOwner::LoopRenderOwner;
    ~CommandLineRender() override { cancelAndJoin(); }

    std::shared_ptr<const juce::MemoryBlock> run(double sampleRate, double bpm, int bars)
    {
        if (startLoopRender(sampleRate, bpm, bars) != StartResult::started)
            return {};
        startTimer(kProgressIntervalMilliseconds);
        juce::MessageManager::getInstance()->runDispatchLoop();
        stopTimer();
        progress.finish();
        return result;
    }

private:
    void timerCallback() override { progress.show(renderProgress.load()); }

    void loopRendered(std::shared_ptr<const juce::MemoryBlock> wav,
                      const std::function<void(const juce::var&)>&, const juce::String&) override
    {
        result = std::move(wav);
        juce::MessageManager::getInstance()->stopDispatchLoop();
    }

    std::shared_ptr<const juce::MemoryBlock> result;
    ProgressLine progress;
};

struct KitChoice
{
    juce::String name;
    KitValues overrides;
    juce::String error;
};

KitChoice findKit(VexilProcessor& processor, const juce::String& argument)
{
    for (int i = 0; i < processor.numFactoryKits(); ++i)
        if (processor.factoryKitName(i).equalsIgnoreCase(argument))
            return {processor.factoryKitName(i), processor.factoryKitOverrides(i), {}};

    // A user kit by name, or a kit file by path.
    juce::File file;
    const juce::String safeName = sanitiseKitName(argument);
    if (safeName == argument.trim() && safeName.isNotEmpty()
        && processor.kitLibrary->findKitFile(safeName).existsAsFile())
        file = processor.kitLibrary->findKitFile(safeName);
    else if (argument.endsWithIgnoreCase(kitExtension) && fileFromArgument(argument).existsAsFile())
        file = fileFromArgument(argument);
    else
        return {{}, {}, "unknown kit " + quoted(argument) + " (vexil kits lists them)"};

    juce::MemoryBlock bytes;
    juce::String error;
    if (!readInputFile(file.getFullPathName(), kMaxKitBytes, bytes, error))
        return {{}, {}, error};
    const KitFileContent kit = readKitFile(bytes.toString());
    if (kit.error.isNotEmpty())
        return {{}, {}, quoted(argument) + ": " + kit.error};
    return {file.getFileNameWithoutExtension(), kit.overrides, {}};
}
} // namespace

juce::String runRender(const CommandLine& line)
{
    VexilProcessor live;
    if (const juce::String error = loadPreset(live, line.input); error.isNotEmpty())
        return error;
    const PatternSnapshot snapshot = live.patternSnapshot();
    const int bars = line.bars.value_or(exportedBarCount(snapshot));
    const juce::File output =
        fileFromArgument(line.output.isNotEmpty() ? line.output : loopFileName(bars, snapshot.bpm));

    CommandLineRender render(live);
    const auto wav = render.run(line.sampleRate, snapshot.bpm, bars);
    if (wav == nullptr || wav->isEmpty())
        return "can't render " + quoted(line.input);
    return writeOutput(output, *wav);
}

juce::String runOneShots(const CommandLine& line)
{
    VexilProcessor processor;
    const KitChoice kit = findKit(processor, line.input);
    if (kit.error.isNotEmpty())
        return kit.error;
    processor.kitLibrary->applyValues(kit.overrides);

    const juce::File folder = fileFromArgument(line.output);
    if (folder.existsAsFile())
        return quoted(line.output) + " is a file, not a folder";
    if (!folder.createDirectory())
        return "can't create the folder " + quoted(line.output);

    ProgressLine progress;
    const juce::String prefix = sanitiseKitName(kit.name).isNotEmpty() ? sanitiseKitName(kit.name) : "Kit";
    for (int voice = 0; voice < processor.numVoices(); ++voice)
    {
        progress.show(static_cast<float>(voice) / static_cast<float>(processor.numVoices()));
        const juce::AudioBuffer<float> shot = renderOneShot(processor, voice, line.sampleRate);
        const juce::MemoryBlock wav = encodeFloatWav(shot, shot.getNumSamples(), line.sampleRate);
        const juce::File file = folder.getChildFile(prefix + " - " + processor.voiceName(voice) + ".wav");
        if (wav.isEmpty())
            return "can't render " + processor.voiceName(voice);
        if (const juce::String error = writeOutput(file, wav); error.isNotEmpty())
            return error;
    }
    progress.finish();
    return {};
}

juce::String runMidi(const CommandLine& line)
{
    VexilProcessor processor;
    if (const juce::String error = loadPreset(processor, line.input); error.isNotEmpty())
        return error;
    const PatternSnapshot snapshot = processor.patternSnapshot();
    const bool gm = processor.usesGmNoteMap();
    const juce::MemoryBlock data =
        writePatternMidi(snapshot, [&processor, gm](int lane) { return processor.noteForLane(lane, gm); });
    const juce::File output =
        fileFromArgument(line.output.isNotEmpty() ? line.output : patternFileName(snapshot.bpm));
    return writeOutput(output, data);
}

juce::String runKits()
{
    VexilProcessor processor;
    std::cout << "Factory kits:\n";
    for (int i = 0; i < processor.numFactoryKits(); ++i)
        std::cout << "  " << processor.factoryKitName(i) << "\n";
    const juce::StringArray userKits = processor.kitLibrary->userKitNames();
    std::cout << "User kits (" << processor.kitLibrary->folder().getFullPathName() << "):\n";
    if (userKits.isEmpty())
        std::cout << "  (none)\n";
    for (const juce::String& name : userKits)
        std::cout << "  " << name << "\n";
    return {};
}
