// Debian's midicsv, csvmidi and soxi: tests read the program's files, and write MIDI fixtures, with
// tools that share no code with ours.
#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <vector>

struct TemporaryDataFile
{
    explicit TemporaryDataFile(const juce::MemoryBlock& data, const juce::String& suffix) :
        file(juce::File::createTempFile(suffix))
    {
        file.replaceWithData(data.getData(), data.getSize());
    }
    ~TemporaryDataFile() { file.deleteFile(); }

    juce::File file;
};

// Standard output of a command, or "" with a test failure when it does not exit with 0.
inline juce::String runTool(const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (!process.start(command, juce::ChildProcess::wantStdOut))
    {
        ADD_FAILURE() << "cannot start " << command[0];
        return {};
    }
    const juce::String output = process.readAllProcessOutput();
    process.waitForProcessToFinish(30000);
    if (process.getExitCode() != 0)
    {
        ADD_FAILURE() << command.joinIntoString(" ") << " exited with " << process.getExitCode();
        return {};
    }
    return output;
}

// One midicsv record: track, time, type and the remaining fields, unquoted.
struct MidiCsvRecord
{
    int track = 0;
    int tick = 0;
    juce::String type;
    juce::StringArray fields;

    int field(int index) const { return fields[index].getIntValue(); }
};

inline std::vector<MidiCsvRecord> readWithMidicsv(const juce::MemoryBlock& midiFile)
{
    TemporaryDataFile temporary(midiFile, ".mid");
    std::vector<MidiCsvRecord> records;
    for (const juce::String& line :
         juce::StringArray::fromLines(runTool({"midicsv", temporary.file.getFullPathName()})))
    {
        juce::StringArray parts = juce::StringArray::fromTokens(line, ",", "\"");
        if (parts.size() < 3)
            continue;
        parts.trim();
        MidiCsvRecord record {parts[0].getIntValue(), parts[1].getIntValue(), parts[2], {}};
        for (int i = 3; i < parts.size(); ++i)
            record.fields.add(parts[i].unquoted());
        records.push_back(record);
    }
    return records;
}

// Everything a command prints, standard error included: where tools put their warnings.
inline juce::String toolMessages(const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (!process.start(command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        ADD_FAILURE() << "cannot start " << command[0];
        return {};
    }
    const juce::String output = process.readAllProcessOutput();
    process.waitForProcessToFinish(30000);
    return output;
}

// csvmidi's file for midicsv records given without their header and end-of-file lines; each track is
// a list of "tick, type, fields" lines that the caller ends with its End_track.
inline juce::MemoryBlock midiFromCsv(int division, const std::vector<juce::StringArray>& tracks)
{
    juce::String csv;
    csv << "0, 0, Header, 1, " << static_cast<int>(tracks.size()) << ", " << division << "\n";
    for (size_t t = 0; t < tracks.size(); ++t)
    {
        csv << static_cast<int>(t + 1) << ", 0, Start_track\n";
        for (const juce::String& line : tracks[t])
            csv << static_cast<int>(t + 1) << ", " << line << "\n";
    }
    csv << "0, 0, End_of_file\n";

    juce::TemporaryFile source(".csv");
    juce::TemporaryFile midi(".mid");
    source.getFile().replaceWithText(csv);
    runTool({"csvmidi", source.getFile().getFullPathName(), midi.getFile().getFullPathName()});
    juce::MemoryBlock bytes;
    midi.getFile().loadFileAsData(bytes);
    return bytes;
}

// soxi's answer for one option ("-r" rate, "-c" channels, "-b" bits, "-s" samples, "-e" encoding).
inline juce::String soxiField(const juce::File& wav, const char* option)
{
    return runTool({"soxi", option, wav.getFullPathName()}).trim();
}
