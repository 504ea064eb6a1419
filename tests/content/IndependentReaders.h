// Runs Debian's midicsv and soxi on files the program wrote, so tests compare against a reader that
// shares no code with ours.
#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <vector>

struct TemporaryDataFile
{
    explicit TemporaryDataFile(const juce::MemoryBlock& data, const juce::String& suffix)
        : file(juce::File::createTempFile(suffix))
    {
        file.replaceWithData(data.getData(), data.getSize());
    }
    ~TemporaryDataFile() { file.deleteFile(); }

    juce::File file;
};

// Standard output of a command, or "" with a test failure when it does not exit with 0.
inline juce::String runReader(const juce::StringArray& command)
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
         juce::StringArray::fromLines(runReader({"midicsv", temporary.file.getFullPathName()})))
    {
        juce::StringArray parts = juce::StringArray::fromTokens(line, ",", "\"");
        if (parts.size() < 3)
            continue;
        parts.trim();
        MidiCsvRecord record{parts[0].getIntValue(), parts[1].getIntValue(), parts[2], {}};
        for (int i = 3; i < parts.size(); ++i)
            record.fields.add(parts[i].unquoted());
        records.push_back(record);
    }
    return records;
}

// soxi's answer for one option ("-r" rate, "-c" channels, "-b" bits, "-s" samples, "-e" encoding).
inline juce::String soxiField(const juce::File& wav, const char* option)
{
    return runReader({"soxi", option, wav.getFullPathName()}).trim();
}
