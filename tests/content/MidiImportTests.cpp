// MIDI import: fixtures written by csvmidi, and files of our own export read back.
#include "content/MidiExport.h"
#include "content/MidiImport.h"
#include "processor/NoteMap.h"
#include "tests/content/IndependentTools.h"
#include "tests/support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Builds one csvmidi line. Channel 9 counts from zero, so it is MIDI channel 10, the General MIDI
// percussion channel.
juce::String noteOn(int tick, int note, int velocity)
{
    return juce::String(tick) + ", Note_on_c, 9, " + juce::String(note) + ", " + juce::String(velocity);
}

juce::String endTrack(int tick)
{
    return juce::String(tick) + ", End_track";
}

juce::MemoryBlock bytesOf(const char* text)
{
    return juce::MemoryBlock(text, std::strlen(text));
}

// Wraps the reply of one import so that tests can read it by lane and step. A lane is a string
// with one character per step, its velocities a string with two hex digits per step. When an
// import is refused, seq is void and there is nothing to index, so tests check the message before
// reading steps.
struct Imported
{
    juce::var reply;

    juce::String message() const { return reply["msg"].toString(); }
    const juce::var& sequence() const { return reply["seq"]; }
    juce::String lane(int index) const { return sequence()["lanes"][index].toString(); }
    juce::String velocities(int index) const { return sequence()["vels"][index].toString(); }
    int length() const { return sequence()["length"]; }
    // Step value ('0', '1', '2') and velocity of one step.
    juce::juce_wchar stepOf(int laneIndex, int step) const { return lane(laneIndex)[step]; }
    int velocityOf(int laneIndex, int step) const
    {
        // Step 4 reads characters 8 and 9; "64" there is hexadecimal for velocity 100.
        return velocities(laneIndex).substring(step * 2, step * 2 + 2).getHexValue32();
    }
};

class MidiImport : public ::testing::Test
{
protected:
    // Imports go through the fixture's one processor, so a note map or play head set on it affects
    // later imports of the same test. GoogleTest builds a new fixture for each test, so nothing
    // carries over between tests.
    Imported import(const juce::MemoryBlock& bytes) { return {importPatternMidi(*harness.processor, bytes)}; }
    // At 96 ticks per quarter note a sixteenth step is 24 ticks and a bar of 16 steps is 384. The
    // tick numbers below follow from this unless a case gives its own division.
    Imported importTrack(const juce::StringArray& track, int division = 96)
    {
        return import(midiFromCsv(division, {track}));
    }
    void useGm(bool gm) { harness.setParameter("note_map", gm ? 1.0f : 0.0f); }

    ProcessorHarness harness;
};
} // namespace

TEST_F(MidiImport, RefusedFiles)
{
    // Starts as a valid file so that the timing field is the one difference. That field sits at
    // offset 12 of the header, after the 4-byte tag, 4-byte length, 2-byte format and 2-byte track
    // count; its top bit marks SMPTE timing.
    juce::MemoryBlock smpte = midiFromCsv(96, {{noteOn(0, 36, 100), endTrack(10)}});
    // Division 0xe728: 25 frames per second, 40 ticks per frame.
    static_cast<uint8_t*>(smpte.getData())[12] = 0xe7;
    static_cast<uint8_t*>(smpte.getData())[13] = 0x28;
    juce::MemoryBlock truncated = midiFromCsv(96, {{noteOn(0, 36, 100), endTrack(10)}});
    // The last three bytes are the end-of-track event (ff 2f 00). The track chunk's length still
    // counts them, so the chunk claims more than the file holds.
    truncated.setSize(truncated.getSize() - 3);

    const std::pair<juce::MemoryBlock, const char*> cases[] = {
        {bytesOf("This is a text file, not music.\n"), "Not a MIDI file"},
        {bytesOf("MThd\0\0\0\6\0\1\0\1\0"), "Not a MIDI file"},
        {juce::MemoryBlock(), "Not a MIDI file"},
        {truncated, "Not a MIDI file"},
        {smpte, "MIDI timing not in beats"},
        {midiFromCsv(96, {{noteOn(0, 60, 100), noteOn(24, 70, 100), endTrack(384)}}),
         "No Vexil notes in the file"},
        {midiFromCsv(96, {{endTrack(384)}}), "No Vexil notes in the file"},
    };
    for (const auto& [bytes, message] : cases)
    {
        const Imported result = import(bytes);
        EXPECT_EQ(result.message(), message);
        EXPECT_TRUE(result.sequence().isVoid()) << message;
    }
}

TEST_F(MidiImport, ReplyHoldsEveryLaneAtFullCapacity)
{
    const Imported result = importTrack({noteOn(0, 36, 100), endTrack(384)});
    ASSERT_EQ(result.message(), "Imported");
    ASSERT_EQ(result.sequence()["lanes"].size(), 8);
    ASSERT_EQ(result.sequence()["vels"].size(), 8);
    // Lanes come back at 64 steps, four bars, although this file fills one bar; the used part is
    // given by the length.
    EXPECT_EQ(result.lane(0), "1" + juce::String::repeatedString("0", 63));
    // Hex 64 is 100, the velocity of the note, and 6e is 110, which steps without a note get.
    EXPECT_EQ(result.velocities(0), "64" + juce::String::repeatedString("6e", 63));
    for (int lane = 1; lane < 8; ++lane)
    {
        EXPECT_EQ(result.lane(lane), juce::String::repeatedString("0", 64));
        EXPECT_EQ(result.velocities(lane), juce::String::repeatedString("6e", 64));
    }
    EXPECT_EQ(result.length(), 16);
    // A file without a tempo event yields no bpm at all, not a default one.
    EXPECT_FALSE(result.sequence().hasProperty("bpm"));
}

TEST_F(MidiImport, ExportedPatternComesBackWithItsAccents)
{
    Pattern pattern;
    const std::pair<int, int> lane0[] = {{0, 100}, {4, 40}, {8, 110}};
    for (const auto& [step, velocity] : lane0)
    {
        // Bit n of a lane's mask is step n, so steps 0, 4 and 8 give 0x111. The one is 64 bits
        // wide because shifting a 32-bit int by 32 or more is undefined.
        pattern.steps[0] |= uint64_t {1} << step;
        pattern.velocity[0][step] = static_cast<uint8_t>(velocity);
    }
    // Accented 100 exports 117 and 115 exports 127; both come back as accents, 115 as the loudest.
    pattern.steps[1] = pattern.accents[1] = (uint64_t {1} << 2) | (uint64_t {1} << 6);
    // The expected numbers fit an accent offset of 17 with a ceiling of 127: 100 goes out as 117
    // and returns as 100, while 115 would be 132, goes out as 127 and returns as 110.
    pattern.velocity[1][2] = 100;
    pattern.velocity[1][6] = 115;
    pattern.steps[7] = uint64_t {1} << 15;
    // Velocity 1 is the quietest hit a file can carry, because a MIDI note-on with velocity 0
    // means note off.
    pattern.velocity[7][15] = 1;

    const juce::MemoryBlock file = writePatternMidi(makePatternSnapshot(pattern, 97.0),
                                                    [](int lane) { return noteForLane(lane, false); });
    const Imported result = import(file);
    ASSERT_EQ(result.message(), "Imported");
    EXPECT_EQ(result.length(), 16);
    // MIDI stores tempo as whole microseconds per quarter note. 60000000 / 97 is 618556.7, stored
    // as 618557, so the tempo read back is just under 97 and a comparison with 97.0 would fail.
    EXPECT_DOUBLE_EQ(static_cast<double>(result.sequence()["bpm"]), 60.0 / (618557 / 1000000.0));

    struct Expected
    {
        int lane;
        int step;
        char kind;
        int velocity;
    };
    // Step 1 of lane 0 was never set and shows the default velocity of 110; the 110 on step 6 of
    // lane 1 is the capped accent.
    const Expected expected[] = {{0, 0, '1', 100}, {0, 4, '1', 40},  {0, 8, '1', 110}, {0, 1, '0', 110},
                                 {1, 2, '2', 100}, {1, 6, '2', 110}, {7, 15, '1', 1}};
    for (const Expected& e : expected)
    {
        EXPECT_EQ(result.stepOf(e.lane, e.step), static_cast<juce::juce_wchar>(e.kind))
            << e.lane << "/" << e.step;
        EXPECT_EQ(result.velocityOf(e.lane, e.step), e.velocity) << e.lane << "/" << e.step;
    }
}

TEST_F(MidiImport, NoteMapWithMoreMatchesWins)
{
    struct Case
    {
        const char* name;
        std::vector<int> notes;
        bool processorGm;
        // Shows which map won: note 38 lands in lane 1 under GM and in lane 2 under Rack 36.
        int laneWithFirstNote;
    };
    // A GM groove matches all eight under GM and three under Rack 36; two notes both maps know tie,
    // and a tie keeps the processor's own map (38 is the snare in GM, the low tom in Rack 36).
    const Case cases[] = {
        {"GM groove", {38, 35, 42, 46, 49, 51, 57, 44}, false, 1},
        {"GM groove on a GM processor", {38, 35, 42, 46, 49, 51, 57, 44}, true, 1},
        {"tie on Rack 36", {38, 36}, false, 2},
        {"tie on GM", {38, 36}, true, 1},
        {"Rack 36 file", {37, 43, 40}, true, 1},
    };
    for (const Case& c : cases)
    {
        useGm(c.processorGm);
        juce::StringArray track;
        // Notes are 24 ticks apart, one per step, so no two of them compete for a step and the
        // first is on step 0.
        for (size_t i = 0; i < c.notes.size(); ++i)
            track.add(noteOn(static_cast<int>(i) * 24, c.notes[i], 100));
        track.add(endTrack(384));
        const Imported result = importTrack(track);
        ASSERT_EQ(result.message(), "Imported") << c.name;
        EXPECT_EQ(result.stepOf(c.laneWithFirstNote, 0), '1') << c.name;
    }
    useGm(false);
}

TEST_F(MidiImport, GmGrooveFillsTheGmLanes)
{
    const Imported result =
        importTrack({noteOn(0, 35, 100), noteOn(24, 40, 100), noteOn(48, 44, 100), noteOn(72, 51, 100),
                     noteOn(96, 57, 100), noteOn(120, 50, 100), endTrack(384)});
    ASSERT_EQ(result.message(), "Imported");
    // Different GM notes may share a lane: 51 and 57 both go to lane 6, on steps 72 / 24 = 3 and
    // 96 / 24 = 4.
    const std::pair<int, int> laneAndStep[] = {{0, 0}, {1, 1}, {4, 2}, {6, 3}, {6, 4}, {3, 5}};
    for (const auto& [lane, step] : laneAndStep)
        EXPECT_EQ(result.stepOf(lane, step), '1') << lane << "/" << step;
}

TEST_F(MidiImport, LengthFromNotesAndTrackEnds)
{
    // The length is the larger of two bar counts, capped at 64 steps: the bars the notes reach
    // into, and the full bars before the track end. Exact halves round differently. A note at 372
    // is step 15.5 and goes down to 15, staying in bar 1, while an end at 756 is step 31.5 and
    // counts as 32. An end at 755 falls to 31, which completes just one bar.
    struct Case
    {
        const char* name;
        int division;
        std::vector<int> noteTicks;
        int endTick;
        int length;
    };
    const Case cases[] = {
        {"notes reach bar 3, tracks end with bar 4", 96, {0, 40 * 24}, 4 * 384, 64},
        {"notes in bar 1, tracks end with bar 2", 96, {0, 3 * 24}, 2 * 384, 32},
        {"notes in bar 1, tracks end early", 96, {0, 15 * 24}, 100, 16},
        {"an end half a step short still counts", 96, {0}, 2 * 384 - 12, 32},
        {"an end more than half a step short does not", 96, {0}, 2 * 384 - 13, 16},
        {"notes beyond four bars are cut", 96, {0, 100 * 24}, 0, 64},
        {"480 ticks per quarter", 480, {0, 32 * 120}, 3 * 1920, 48},
        {"the last sixteenth of a bar stays in it", 96, {15 * 24 + 11}, 0, 16},
        {"half a step before the next bar belongs to the bar before", 96, {15 * 24 + 12}, 0, 16},
        {"just past half a step rounds into the next bar", 96, {15 * 24 + 13}, 0, 32},
    };
    for (const Case& c : cases)
    {
        juce::StringArray track;
        for (int tick : c.noteTicks)
            track.add(noteOn(tick, 36, 100));
        // A track cannot end before its last note, so the end is moved up to it where needed: the
        // early end of 100 becomes 360, and an end of 0 means the track stops on its last note.
        track.add(endTrack(std::max(c.endTick, c.noteTicks.back())));
        const Imported result = importTrack(track, c.division);
        ASSERT_EQ(result.message(), "Imported") << c.name;
        EXPECT_EQ(result.length(), c.length) << c.name;
    }
}

TEST_F(MidiImport, TrackEndsOfEveryTrackCount)
{
    // The track with the late end has no notes, yet its end at 3 * 384 ticks sets the length to
    // 48; the track with the note would give 16.
    const Imported result =
        import(midiFromCsv(96, {{endTrack(3 * 384)}, {noteOn(0, 36, 100), endTrack(384)}}));
    EXPECT_EQ(result.length(), 48);
}

TEST_F(MidiImport, NotesGoToTheNearestStep)
{
    // A note exactly between two steps goes to the earlier one: 12 / 24 is 0.5 and gives step 0,
    // 36 / 24 is 1.5 and gives step 1. One tick more moves each to the next step.
    const std::pair<int, int> tickAndStep[] = {{0, 0}, {11, 0}, {12, 0}, {13, 1}, {35, 1}, {36, 1}, {37, 2}};
    for (const auto& [tick, step] : tickAndStep)
    {
        const Imported result = importTrack({noteOn(tick, 36, 100), endTrack(384)});
        EXPECT_EQ(result.lane(0).indexOfChar('1'), step) << "tick " << tick;
    }
}

TEST_F(MidiImport, TwoNotesOnOneStep)
{
    // An accent beats a plain hit in either order, and between two hits of the same kind the
    // louder velocity stays. Velocities of different kinds are not compared: 110 followed by an
    // accent of 115 leaves 98, the accent's own velocity less its offset, although 110 is larger.
    struct Case
    {
        const char* name;
        int first;
        int second;
        char kind;
        int velocity;
    };
    const Case cases[] = {
        {"a louder hit raises the velocity", 90, 100, '1', 100},
        {"a softer hit leaves it", 100, 90, '1', 100},
        {"a hit after an accent leaves the accent", 120, 110, '2', 103},
        {"an accent after a hit takes the step", 110, 115, '2', 98},
        {"a louder accent raises the accent", 115, 127, '2', 110},
        {"a softer accent leaves it", 127, 115, '2', 110},
    };
    for (const Case& c : cases)
    {
        const Imported result = importTrack({noteOn(0, 37, c.first), noteOn(0, 37, c.second), endTrack(384)});
        EXPECT_EQ(result.stepOf(1, 0), static_cast<juce::juce_wchar>(c.kind)) << c.name;
        EXPECT_EQ(result.velocityOf(1, 0), c.velocity) << c.name;
    }
}

TEST_F(MidiImport, TempoFromTheEarliestTempoEvent)
{
    // The later tempo is placed in the first track, so taking the first one found would give 150.
    // The event at tick 0 in the second track wins: 60000000 / 600000 is 100.
    const Imported twoTempos = import(midiFromCsv(
        96, {{"96, Tempo, 400000", endTrack(384)}, {"0, Tempo, 600000", noteOn(0, 36, 100), endTrack(384)}}));
    EXPECT_DOUBLE_EQ(static_cast<double>(twoTempos.sequence()["bpm"]), 100.0);

    // Following a host tempo, the file's tempo is left out.
    HostPlayHead playHead;
    playHead.bpm = 133.0;
    harness.processor->setPlayHead(&playHead);
    // JUCE processors read the play head while processing a block, so one is rendered before the
    // import for the host tempo to be known.
    harness.render(512);
    const Imported followingHost = importTrack({"0, Tempo, 600000", noteOn(0, 36, 100), endTrack(384)});
    EXPECT_EQ(followingHost.message(), "Imported");
    EXPECT_FALSE(followingHost.sequence().hasProperty("bpm"));
    // The play head is a local of this test and the processor outlives it, so the pointer must be
    // cleared before the test returns.
    harness.processor->setPlayHead(nullptr);
}

TEST_F(MidiImport, BytesAfterTheLastTrackAreIgnoredAsOtherReadersDo)
{
    // Notes 36 and 38 tie between the maps, so the processor's own map decides; the check below
    // for lane 2, step 4 (96 / 24) relies on that being Rack 36.
    const juce::MemoryBlock midi =
        midiFromCsv(96, {{noteOn(0, 36, 100), noteOn(96, 38, 100), endTrack(384)}});

    juce::MemoryBlock padded = midi;
    padded.append("\0\0\0\0", 4);
    juce::MemoryBlock trailingText = midi;
    trailingText.append("downloaded from somewhere\n", 26);
    // A RIFF MIDI file (RMID): the MIDI file inside a "data" chunk, followed by another chunk.
    juce::MemoryOutputStream riff;
    riff.write("RIFF", 4);
    // A RIFF size counts what follows it: 12 bytes for "RMID", "data" and the data size, then the
    // MIDI file, then 12 for the closing chunk's tag, size and four bytes.
    riff.writeInt(static_cast<int>(12 + midi.getSize() + 12));
    riff.write("RMIDdata", 8);
    riff.writeInt(static_cast<int>(midi.getSize()));
    riff << midi;
    riff.write("INFO", 4);
    riff.writeInt(4);
    riff.write("abcd", 4);

    for (const juce::MemoryBlock& bytes : {padded, trailingText, riff.getMemoryBlock()})
    {
        const Imported result = import(bytes);
        ASSERT_EQ(result.message(), "Imported");
        EXPECT_EQ(result.stepOf(0, 0), '1');
        EXPECT_EQ(result.stepOf(2, 4), '1');
    }

    // A file whose declared tracks do not fit is still refused.
    juce::MemoryBlock cut = midi;
    cut.setSize(midi.getSize() - 3);
    // One byte goes back for the three removed, so the file is still two short of the length its
    // track declares.
    cut.append("\0\0\0", 3 - 2);
    EXPECT_EQ(import(cut).message(), "Not a MIDI file");
}
