/*
 * Carries out the tool's commands: each run function returns an empty string on success or a
 * one-line error for the caller to report. Render and midi load a preset into a processor, take a
 * snapshot of its pattern, settle the output name and refuse to replace the input before producing
 * any data. One-shots resolve a kit first and then render through processors made for that job.
 * Finished files go through writeOutput, which reports them on standard output, while progress
 * goes to standard error. The loop render runs JUCE's dispatch loop, so runRender has to be called
 * on the message thread.
 */
#include "tools/vexil/Commands.h"

#include "content/BoundedFileRead.h"
#include "content/ExportNames.h"
#include "content/KitFiles.h"
#include "content/KitLibrary.h"
#include "content/LoopRenderOwner.h"
#include "content/MidiExport.h"
#include "content/OneShotRender.h"
#include "content/PresetFiles.h"
#include "content/SafeFileWrite.h"
#include "content/WavWriter.h"
#include "content/WorkerPool.h"
#include "processor/VexilProcessor.h"
#include "processor/Voices.h"

#include <cstdio>
#include <iostream>
#include <sys/stat.h>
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
    // An absolute path comes back as it is; a relative one is resolved against the current folder.
    return juce::File::getCurrentWorkingDirectory().getChildFile(argument);
}

// Reads an input file of at most maxBytes; on failure returns "" in `error`-carrying form.
bool readInputFile(const juce::String& argument, juce::int64 maxBytes, juce::MemoryBlock& bytes,
                   juce::String& error)
{
    // The order matters: a folder also fails existsAsFile and would be reported as missing, and
    // the size is checked before loading so an oversized file is never read into memory. A read
    // that yields fewer or more bytes than the file's size counts as a failure. The result is
    // judged by error alone, so error must be empty on entry.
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
    // The reply signals success only by the exact text "Loaded"; anything else is passed on as the
    // reason for the failure.
    const juce::String message = reply["msg"].toString();
    if (message != "Loaded")
        return quoted(argument) + ": " + message;
    return {};
}

// Prints how far a long job has come: after the first second, in place on a terminal, otherwise a line
// at most every few seconds. On a terminal the line is wiped before anything else is printed, and when
// the job ends or fails, so no other text runs into it.
class ProgressLine final
{
public:
    ~ProgressLine() { clear(); }

    void show(float fraction)
    {
        // Unsigned subtraction stays right even if the millisecond counter wraps round to zero
        // during the job.
        const auto elapsed = juce::Time::getMillisecondCounter() - startTime;
        if (elapsed < kProgressAfterMilliseconds)
            return;
        // The cast cuts off the fraction, so 0.999 shows as 99 and 100 appears only at 1.0 or
        // above.
        const int percent = juce::jlimit(0, 100, static_cast<int>(fraction * 100.0f));
        if (terminal)
        {
            std::cerr << "\rRendering " << percent << "%" << std::flush;
            onScreen = true;
        }
        else if (elapsed - lastPrinted >= 4 * kProgressAfterMilliseconds || !printed)
        {
            // The printed flag lets the first line out as soon as the first second is over; after
            // that 4000 ms must pass. A line at 1200 ms is followed by the next at 5200 ms or
            // later.
            std::cerr << "Rendering " << percent << "%\n" << std::flush;
            lastPrinted = elapsed;
            printed = true;
        }
    }

    // Wipes the line in place, leaving the cursor at its start.
    void clear()
    {
        // Jobs that never showed a line send no escape sequence, and redirected output never gets
        // one.
        if (terminal && onScreen)
            std::cerr << "\r\033[K" << std::flush;
        onScreen = false;
    }

private:
    // The clock starts when the object is made, so make it just before the job it reports on.
    juce::uint32 startTime = juce::Time::getMillisecondCounter();
    juce::uint32 lastPrinted = 0;
    bool terminal = isatty(STDERR_FILENO) != 0;
    bool onScreen = false;
    bool printed = false;
};

// One file by identity (device and inode), so no other name or link for the input is written over.
bool isSameFile(const juce::File& a, const juce::File& b)
{
    // stat follows symbolic links, so a link to the input counts as the input. If either path
    // can't be examined the answer is false, which lets an output that doesn't exist yet through.
    struct stat first, second;
    return ::stat(a.getFullPathName().toRawUTF8(), &first) == 0
           && ::stat(b.getFullPathName().toRawUTF8(), &second) == 0 && first.st_dev == second.st_dev
           && first.st_ino == second.st_ino;
}

juce::String refuseOverwritingInput(const juce::String& inputArgument, const juce::File& output)
{
    if (isSameFile(fileFromArgument(inputArgument), output))
        return "won't write over the input " + quoted(inputArgument) + ": choose another output with -o";
    return {};
}

juce::String writeOutput(const juce::File& file, const juce::MemoryBlock& data,
                         ProgressLine* progress = nullptr)
{
    if (file.isDirectory())
        return quoted(file.getFullPathName()) + " is a folder";
    if (const juce::Result written = writeDataAtomically(file, data); written.failed())
        return "can't write " + quoted(file.getFullPathName()) + ": " + written.getErrorMessage();
    // Both streams may share one terminal, so the progress line has to go before the message is
    // printed. Callers without a live progress line pass none.
    if (progress != nullptr)
        progress->clear();
    std::cout << "Wrote " << file.getFullPathName() << "\n" << std::flush;
    return {};
}

// The loop render as the program runs it: its own thread, the result posted to this message thread.
class CommandLineRender final : public LoopRenderOwner, private juce::Timer
{
public:
    using LoopRenderOwner::LoopRenderOwner;
    // Joins here rather than leaving it to the base class, while result and progress still exist
    // and loopRendered still resolves to this class.
    ~CommandLineRender() override { cancelAndJoin(); }

    std::shared_ptr<const juce::MemoryBlock> run(double sampleRate, double bpm, int bars)
    {
        // A null result means the render didn't start or delivered nothing; the caller treats both
        // as a failed render.
        if (startLoopRender(sampleRate, bpm, bars) != StartResult::started)
            return {};
        startTimer(kProgressIntervalMilliseconds);
        // Blocks until loopRendered stops the loop. The timer must be running before this, since
        // its callbacks are delivered by this same loop.
        juce::MessageManager::getInstance()->runDispatchLoop();
        stopTimer();
        progress.clear();
        return result;
    }

private:
    void timerCallback() override { progress.show(renderProgress.load()); }

    void loopRendered(std::shared_ptr<const juce::MemoryBlock> wav,
                      const std::function<void(const juce::var&)>&, const juce::String&) override
    {
        // Stored before the loop is stopped, because run returns it as soon as the loop ends.
        result = std::move(wav);
        juce::MessageManager::getInstance()->stopDispatchLoop();
    }

    std::shared_ptr<const juce::MemoryBlock> result;
    ProgressLine progress;
};

// Either error is set and the other two fields are empty, or error is empty and the kit can be
// used.
struct KitChoice
{
    juce::String name;
    KitValues overrides;
    juce::String error;
};

constexpr const char* kFactoryPrefix = "factory:";
constexpr const char* kUserPrefix = "user:";

// Ignores letter case and returns the first match, or -1 when there is none.
int factoryKitIndex(VexilProcessor& processor, const juce::String& name)
{
    for (int i = 0; i < processor.numFactoryKits(); ++i)
        if (processor.factoryKitName(i).equalsIgnoreCase(name))
            return i;
    return -1;
}

juce::File userKitFile(VexilProcessor& processor, const juce::String& name)
{
    // A name that sanitising would alter is treated as no user kit, so a different kit is never
    // opened in its place. Only spaces around the name are forgiven. An empty File stands for "not
    // found" here and in findKit.
    const juce::String safeName = sanitiseKitName(name);
    if (safeName != name.trim() || safeName.isEmpty())
        return {};
    const juce::File file = processor.kitLibrary->findKitFile(safeName);
    return file.existsAsFile() ? file : juce::File();
}

// A factory kit, a user kit or a kit file. "factory:" or "user:" in front of a name says which kind it
// means; a bare name that is both (letter case aside) is refused rather than guessed.
KitChoice findKit(VexilProcessor& processor, const juce::String& argument)
{
    const bool factoryOnly = argument.startsWith(kFactoryPrefix);
    const bool userOnly = argument.startsWith(kUserPrefix);
    // Cuts at the first colon only: "user:a:b" looks for "a:b".
    const juce::String name =
        (factoryOnly || userOnly) ? argument.fromFirstOccurrenceOf(":", false, false) : argument;
    // A prefix switches off the other lookup, so with one in place the two results can't both be
    // set and the clash below can't occur.
    const int factory = userOnly ? -1 : factoryKitIndex(processor, name);
    juce::File file = factoryOnly ? juce::File() : userKitFile(processor, name);

    if (factory >= 0 && file != juce::File())
        return {{},
                {},
                quoted(argument) + " is both a factory kit and your kit: say " + kFactoryPrefix + name
                    + " or " + kUserPrefix + name};
    // Uses the kit's own spelling, not the argument's, because this name becomes the prefix of the
    // written files.
    if (factory >= 0)
        return {processor.factoryKitName(factory), processor.factoryKitOverrides(factory), {}};
    // Paths come last: a known kit name wins over a file of that name in the current folder, and a
    // prefixed name is never tried as a path.
    if (file == juce::File() && !factoryOnly && !userOnly && argument.endsWithIgnoreCase(kitExtension)
        && fileFromArgument(argument).existsAsFile())
        file = fileFromArgument(argument);
    if (file == juce::File())
        return {{}, {}, "unknown kit " + quoted(argument) + " (vexil kits lists them)"};

    juce::MemoryBlock bytes;
    juce::String error;
    // The full path passes through fileFromArgument unchanged, so user kits and kit files share
    // one reader and one size limit.
    if (!readInputFile(file.getFullPathName(), kMaxKitBytes, bytes, error))
        return {{}, {}, error};
    const KitFileContent kit = readKitFile(textOfFile(bytes));
    if (kit.error.isNotEmpty())
        return {{}, {}, quoted(argument) + ": " + kit.error};
    // The kit is named after its file, whatever the file's content says.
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
    // Checked before rendering, so a refusal doesn't cost the wait for a render.
    if (const juce::String refused = refuseOverwritingInput(line.input, output); refused.isNotEmpty())
        return refused;

    // Declared after live, so it is destroyed first and its thread has been joined before the
    // processor goes away.
    CommandLineRender render(live);
    const auto wav = render.run(line.sampleRate, snapshot.bpm, bars);
    if (wav == nullptr || wav->isEmpty())
        return "can't render " + quoted(line.input);
    return writeOutput(output, *wav);
}

juce::String runOneShots(const CommandLine& line)
{
    // Lives outside the block below so the choice outlasts the processor used to look it up;
    // rendering makes its own processors.
    KitChoice kit;
    {
        VexilProcessor processor;
        kit = findKit(processor, line.input);
    }
    if (kit.error.isNotEmpty())
        return kit.error;

    const juce::File folder = fileFromArgument(line.output);
    if (folder.existsAsFile())
        return quoted(line.output) + " is a file, not a folder";
    // An existing folder counts as success, so a second run writes into the same place.
    if (!folder.createDirectory())
        return "can't create the folder " + quoted(line.output);

    ProgressLine progress;
    // A name with nothing left after sanitising falls back to "Kit", giving files that start with
    // "Kit - ".
    const juce::String prefix = sanitiseKitName(kit.name).isNotEmpty() ? sanitiseKitName(kit.name) : "Kit";
    // Each processor made here starts with the chosen kit's overrides already applied. The kit is
    // captured by reference, so it must outlive the render.
    auto makeProcessor = [&kit]
    {
        auto processor = std::make_unique<VexilProcessor>();
        processor->kitLibrary->applyValues(kit.overrides);
        return processor;
    };
    const int threads = WorkerPool::everyCore();
    juce::String error;
    renderOneShots(
        makeProcessor, threads, line.sampleRate,
        [&](int voice, const juce::AudioBuffer<float>& shot)
        {
            // Voices count from zero, so the share covers the voices before this one: with 10
            // voices, voice 5 would show 50%.
            progress.show(static_cast<float>(voice) / static_cast<float>(kVoiceCount));
            const juce::MemoryBlock wav = encodeFloatWav(shot, shot.getNumSamples(), line.sampleRate);
            const juce::String voiceName(kVoiceFullNames[static_cast<size_t>(voice)]);
            if (wav.isEmpty())
                error = "can't render " + voiceName;
            else
                error = writeOutput(folder.getChildFile(prefix + " - " + voiceName + ".wav"), wav, &progress);
            // Each call sets error afresh, so the false returned here must end the calls; a later
            // voice that succeeded would otherwise blank the message.
            return error.isEmpty();
        });
    return error;
}

juce::String runMidi(const CommandLine& line)
{
    VexilProcessor processor;
    if (const juce::String error = loadPreset(processor, line.input); error.isNotEmpty())
        return error;
    const PatternSnapshot snapshot = processor.patternSnapshot();
    // Read once, so the whole file uses a single note map for its lanes.
    const bool gm = processor.usesGmNoteMap();
    const juce::MemoryBlock data =
        writePatternMidi(snapshot, [&processor, gm](int lane) { return processor.noteForLane(lane, gm); });
    const juce::File output =
        fileFromArgument(line.output.isNotEmpty() ? line.output : patternFileName(snapshot.bpm));
    if (const juce::String refused = refuseOverwritingInput(line.input, output); refused.isNotEmpty())
        return refused;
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
    {
        std::cout << "  " << name;
        // Such a bare name is refused by findKit as ambiguous, so the listing shows the prefixed
        // form that works. The comparison ignores letter case, as findKit's does.
        if (factoryKitIndex(processor, name) >= 0)
            std::cout << "  (also a factory kit's name: say " << kUserPrefix << name << ")";
        std::cout << "\n";
    }
    return {};
}
