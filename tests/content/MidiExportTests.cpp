// MIDI export: every file is read back by midicsv and compared with the pattern it came from.
#include "content/MidiExport.h"
#include "processor/NoteMap.h"
#include "processor/PatternSnapshot.h"
#include "tests/content/IndependentTools.h"
#include "tests/support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
// One lane of a test pattern. The rate is an index, not a duration: in the cases below 0 gives 96
// ticks a step, 2 gives 32, 3 gives 24 and 5 gives 12. Steps may be listed beyond the length,
// which one case uses on purpose.
struct LaneSetup
{
    int lane;
    int length;
    int rate;
    std::vector<int> onSteps;
};

// Lanes that are not listed keep the Pattern defaults, so an empty list gives a pattern without
// hits. The tempo is not part of the Pattern and joins it only in the snapshot.
PatternSnapshot snapshotOf(const std::vector<LaneSetup>& lanes, double swing = 0.5, double bpm = 120.0)
{
    Pattern pattern;
    pattern.swing = swing;
    for (const LaneSetup& setup : lanes)
    {
        pattern.length[setup.lane] = setup.length;
        pattern.rate[setup.lane] = setup.rate;
        // Each step becomes one bit of a 64-bit mask, so step numbers must stay within 0..63.
        // OR-ing lets a lane collect its hits in any order, and a repeated step changes nothing.
        for (int step : setup.onSteps)
            pattern.steps[setup.lane] |= uint64_t {1} << step;
    }
    return makePatternSnapshot(pattern, bpm);
}

// Evenly spaced values by count, not by end: range(288, 4, 24) is 288, 312, 336, 360. It serves
// both for step numbers and for expected ticks.
std::vector<int> range(int first, int count, int stride)
{
    std::vector<int> values;
    for (int i = 0; i < count; ++i)
        values.push_back(first + i * stride);
    return values;
}

int rackNote(int lane)
{
    return noteForLane(lane, false);
}

struct ExportedFile
{
    std::vector<MidiCsvRecord> records;

    // Gives the first matching record in file order, or null when there is none, so callers assert
    // on the result before reading through it.
    const MidiCsvRecord* find(int track, const char* type) const
    {
        for (const MidiCsvRecord& record : records)
            if (record.track == track && record.type == type)
                return &record;
        return nullptr;
    }

    // The pointers refer to elements of records, so they last only as long as this object and its
    // unchanged vector. File order is kept, which the tick comparisons rely on.
    std::vector<const MidiCsvRecord*> all(int track, const char* type) const
    {
        std::vector<const MidiCsvRecord*> found;
        for (const MidiCsvRecord& record : records)
            if (record.track == track && record.type == type)
                found.push_back(&record);
        return found;
    }

    // Note-on ticks of one note in the drum track.
    std::vector<int> noteOnTicks(int note) const
    {
        std::vector<int> ticks;
        for (const MidiCsvRecord* on : all(2, "Note_on_c"))
            if (on->field(1) == note)
                ticks.push_back(on->tick);
        return ticks;
    }
};

// The writer's bytes go straight to midicsv, so no code of the exporter takes part in reading them
// back.
ExportedFile exportAndRead(const PatternSnapshot& snapshot, const LaneToNote& laneToNote = rackNote)
{
    return {readWithMidicsv(writePatternMidi(snapshot, laneToNote))};
}

// The invariants every exported file holds: the header, both tracks' names and ends, the meta events,
// and every note-on on channel 10 followed by its note-off 6 ticks later or at the loop end.
void expectWellFormed(const ExportedFile& file, int bars)
{
    // A 4/4 bar is 4 quarters of 96 ticks, the resolution that the header check below expects.
    const int loopTicks = bars * 384;
    const MidiCsvRecord* header = file.find(0, "Header");
    // A failed ASSERT leaves only this function, not the calling test, which then goes on with its
    // own checks.
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->field(0), 1);
    EXPECT_EQ(header->field(1), 2);
    EXPECT_EQ(header->field(2), 96);

    ASSERT_NE(file.find(1, "Title_t"), nullptr);
    EXPECT_EQ(file.find(1, "Title_t")->fields[0], "Vexil");
    ASSERT_NE(file.find(1, "Time_signature"), nullptr);
    EXPECT_EQ(file.find(1, "Time_signature")->field(0), 4);
    // MIDI stores the denominator as a power of two, so 2 means quarters and the signature is 4/4.
    EXPECT_EQ(file.find(1, "Time_signature")->field(1), 2);
    ASSERT_NE(file.find(2, "Title_t"), nullptr);
    EXPECT_EQ(file.find(2, "Title_t")->fields[0], "Vexil drums");
    for (int track : {1, 2})
    {
        ASSERT_NE(file.find(track, "End_track"), nullptr);
        EXPECT_EQ(file.find(track, "End_track")->tick, loopTicks) << "track " << track;
    }

    const auto ons = file.all(2, "Note_on_c");
    const auto offs = file.all(2, "Note_off_c");
    // The search below could match two note-ons to the same note-off. Equal counts keep missing or
    // surplus note-offs from slipping past it.
    ASSERT_EQ(ons.size(), offs.size());
    for (const MidiCsvRecord* on : ons)
    {
        // The channel field counts from zero, so 9 is channel 10.
        EXPECT_EQ(on->field(0), 9) << "channel 10";
        // A note-on with velocity 0 counts as a note-off in MIDI, so the lowest velocity for a hit
        // is 1.
        EXPECT_GE(on->field(2), 1);
        EXPECT_LE(on->field(2), 127);
        const int expectedOff = std::min(on->tick + 6, loopTicks);
        const bool matched = std::any_of(offs.begin(), offs.end(),
                                         [&](const MidiCsvRecord* off)
                                         {
                                             return off->tick == expectedOff && off->field(1) == on->field(1)
                                                    && off->field(0) == 9 && off->field(2) == 0;
                                         });
        EXPECT_TRUE(matched) << "note " << on->field(1) << " at " << on->tick;
    }
}
} // namespace

TEST(MidiExport, LoopLengthAndNoteTimes)
{
    struct Case
    {
        const char* name;
        std::vector<LaneSetup> lanes;
        double swing;
        int bars;
        std::vector<std::pair<int, std::vector<int>>> expectedTicksByLane;
    };
    const std::vector<int> straightSixteenths = range(0, 16, 24);
    std::vector<int> swungSixteenths = straightSixteenths;
    // At swing 0.75 the second step of each 48-tick pair falls at 0.75 of the pair, tick 36
    // instead of 24, hence 12 ticks later. Even steps stay put.
    for (size_t i = 1; i < swungSixteenths.size(); i += 2)
        swungSixteenths[i] += 12;
    // Twelve steps of 24 ticks end at 288, so the lane starts over there and plays its first four
    // steps before the bar ends at 384.
    std::vector<int> twelveThenRestart = range(0, 12, 24);
    for (int tick : range(288, 4, 24))
        twelveThenRestart.push_back(tick);

    // Expected ticks are step times step length, plus any repeats. Step 63 of thirty-seconds is 63
    // * 12 = 756 in a loop of 64 * 12 = 768 ticks, or 2 bars. Six triplet steps last 6 * 32 = 192
    // ticks, so step 1 sounds at 32 and again at 224. A four-step sixteenth lane lasts 96 ticks
    // and plays its step 0 four times in the bar.
    const Case cases[] = {
        {"empty pattern", {}, 0.5, 1, {}},
        {"sixteen sixteenths", {{0, 16, 3, range(0, 16, 1)}}, 0.5, 1, {{0, straightSixteenths}}},
        {"swing moves odd steps", {{0, 16, 3, range(0, 16, 1)}}, 0.75, 1, {{0, swungSixteenths}}},
        {"12 beside 16 steps",
         {{0, 12, 3, range(0, 12, 1)}, {1, 16, 3, range(0, 16, 1)}},
         0.5,
         1,
         {{0, twelveThenRestart}, {1, straightSixteenths}}},
        {"64 thirty-seconds make 2 bars", {{2, 64, 5, {0, 63}}}, 0.5, 2, {{2, {0, 756}}}},
        {"64 quarters make 16 bars", {{3, 64, 0, {0, 63}}}, 0.5, 16, {{3, {0, 6048}}}},
        {"a short lane repeats in a longer file",
         {{0, 16, 3, {0, 8}}, {2, 64, 5, {1}}},
         0.5,
         2,
         {{0, {0, 192, 384, 576}}, {2, {12}}}},
        {"steps beyond the length are not played", {{4, 4, 3, {0, 5}}}, 0.5, 1, {{4, range(0, 4, 96)}}},
        {"quarters do not swing", {{5, 4, 0, {1}}}, 0.75, 1, {{5, {96}}}},
        {"triplets do not swing", {{6, 6, 2, {1}}}, 0.75, 1, {{6, {32, 224}}}},
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const PatternSnapshot snapshot = snapshotOf(c.lanes, c.swing);
        // The bar count is checked twice: here as the function reports it, and in expectWellFormed
        // as the end of both tracks in the file.
        EXPECT_EQ(exportedBarCount(snapshot), c.bars);
        const ExportedFile file = exportAndRead(snapshot);
        expectWellFormed(file, c.bars);

        size_t expectedNotes = 0;
        for (const auto& [lane, ticks] : c.expectedTicksByLane)
        {
            EXPECT_EQ(file.noteOnTicks(rackNote(lane)), ticks) << "lane " << lane;
            expectedNotes += ticks.size();
        }
        // The loop above looks only at the listed lanes' notes. The total catches a stray note
        // from another lane, and is the only note check for the empty pattern.
        EXPECT_EQ(file.all(2, "Note_on_c").size(), expectedNotes);
    }
}

TEST(MidiExport, EmptyPatternHasOnlyNameAndEndInItsDrumTrack)
{
    const ExportedFile file = exportAndRead(snapshotOf({}));
    std::vector<juce::String> drumTrack;
    for (const MidiCsvRecord& record : file.records)
        if (record.track == 2)
            drumTrack.push_back(record.type + " " + juce::String(record.tick));
    // Comparing the whole track, not searching it, makes any extra event fail. An empty pattern
    // still lasts one full bar of 384 ticks.
    EXPECT_EQ(drumTrack, (std::vector<juce::String> {"Start_track 0", "Title_t 0", "End_track 384"}));
}

TEST(MidiExport, AccentedVelocities)
{
    struct Case
    {
        int stored;
        bool accented;
        int exported;
    };
    // An accent adds 17 and the sum stops at 127: 109 gives 126, 110 just reaches 127, and 115
    // would be 132 but gives 127. Without an accent the stored value passes unchanged.
    const Case cases[] = {{100, true, 117},  {109, true, 126},  {110, true, 127}, {115, true, 127},
                          {100, false, 100}, {127, false, 127}, {1, false, 1}};
    for (const Case& c : cases)
    {
        Pattern pattern;
        pattern.steps[0] = 1;
        pattern.accents[0] = c.accented ? 1 : 0;
        pattern.velocity[0][0] = static_cast<uint8_t>(c.stored);
        const ExportedFile file = exportAndRead(makePatternSnapshot(pattern, 120.0));
        const auto ons = file.all(2, "Note_on_c");
        ASSERT_EQ(ons.size(), 1u);
        EXPECT_EQ(ons[0]->field(2), c.exported) << c.stored << (c.accented ? " accented" : "");
    }

    // Values outside 1..127 can only come from a hand-made snapshot; they are still written legally.
    PatternSnapshot snapshot = snapshotOf({{0, 16, 3, {0, 1}}});
    // These are set on the snapshot itself, after it is made. A written 0 would read as a
    // note-off, and 200 does not fit a 7-bit MIDI data byte.
    snapshot.lanes[0].velocities[0] = 0;
    snapshot.lanes[0].velocities[1] = 200;
    const auto ons = exportAndRead(snapshot).all(2, "Note_on_c");
    ASSERT_EQ(ons.size(), 2u);
    EXPECT_EQ(ons[0]->field(2), 1);
    EXPECT_EQ(ons[1]->field(2), 127);
}

TEST(MidiExport, TempoEvent)
{
    // Below about 3.58 bpm the 24-bit tempo field holds its largest value rather than wrapping round.
    const std::pair<double, int> cases[] = {
        {120.0, 500000}, {93.7, 640342},  {300.0, 200000}, {4.0, 15000000}, {3.0, 16777215},
        {1.0, 16777215}, {0.5, 16777215}, {0.0, 16777215}, {2000.0, 60000},
    };
    // The field is 60,000,000 / bpm, rounded: 93.7 gives 640341.5 and so 640342. At 3 bpm it would
    // be 20,000,000, above the 24-bit limit of 16777215, and 0 bpm must give that limit too. 2000
    // bpm expects 60000, the value for 1000 bpm, not 30000.
    for (const auto& [bpm, microseconds] : cases)
    {
        const ExportedFile file = exportAndRead(snapshotOf({}, 0.5, bpm));
        ASSERT_NE(file.find(1, "Tempo"), nullptr);
        EXPECT_EQ(file.find(1, "Tempo")->field(0), microseconds) << bpm;
        EXPECT_EQ(file.find(1, "Tempo")->tick, 0);
    }
}

TEST(MidiExport, NoteMapChoosesTheNotesAndSkipsUnmappedLanes)
{
    std::vector<LaneSetup> everyLane;
    for (int lane = 0; lane < 8; ++lane)
        everyLane.push_back({lane, 16, 3, {lane}});
    const PatternSnapshot snapshot = snapshotOf(everyLane);

    for (bool gm : {false, true})
    {
        const ExportedFile file = exportAndRead(snapshot, [gm](int lane) { return noteForLane(lane, gm); });
        for (int lane = 0; lane < 8; ++lane)
            EXPECT_EQ(file.noteOnTicks(noteForLane(lane, gm)), std::vector<int> {lane * 24}) << lane;
    }

    // Lanes 0 and 1 map to -2 and -1 and lane 3 to 200, all outside MIDI's 0..127, so they are
    // skipped. The other five get 0, 2, 3, 4 and 5; note 0 is valid and must not be taken for
    // unmapped.
    const ExportedFile partial = exportAndRead(snapshot, [](int lane) { return lane == 3 ? 200 : lane - 2; });
    EXPECT_EQ(partial.all(2, "Note_on_c").size(), 5u);
}

TEST(DragMidi, WritesThePatternIntoOneReusedFolder)
{
    // Held by pointer so that the test can destroy the processor before it ends and look at what
    // remains on disk.
    auto harness = std::make_unique<ProcessorHarness>();
    VexilProcessor& processor = *harness->processor;
    Pattern pattern;
    pattern.steps[1] = 1;
    processor.setPattern(pattern);

    const juce::File first(processor.writeDragMidi());
    ASSERT_TRUE(first.existsAsFile());
    EXPECT_EQ(first.getFileName(), "Vexil pattern 120 BPM.mid");
    const juce::File folder = first.getParentDirectory();
    EXPECT_EQ(folder.getParentDirectory(), juce::File::getSpecialLocation(juce::File::tempDirectory));
    const juce::String suffix = folder.getFileName().fromFirstOccurrenceOf("Tarnwick Vexil ", false, false);
    EXPECT_TRUE(folder.getFileName().startsWith("Tarnwick Vexil "));
    // The folder name ends in lower-case hexadecimal without leading zeros. The test for an empty
    // suffix is needed because containsOnly accepts an empty string.
    EXPECT_TRUE(suffix.isNotEmpty() && suffix.containsOnly("0123456789abcdef") && !suffix.startsWith("0"));

    juce::MemoryBlock bytes;
    first.loadFileAsData(bytes);
    EXPECT_EQ(ExportedFile {readWithMidicsv(bytes)}.noteOnTicks(37), std::vector<int> {0});

    // Halves round to even in the name; the earlier file goes with the new drag.
    processor.setTempo(92.5);
    // This switches to the other note map: the same hit on lane 1 was note 37 in the first file
    // and is 38 in the second.
    harness->setParameter("note_map", 1.0f);
    const juce::File second(processor.writeDragMidi());
    EXPECT_EQ(second.getFileName(), "Vexil pattern 92 BPM.mid");
    EXPECT_EQ(second.getParentDirectory(), folder);
    EXPECT_FALSE(first.exists());
    juce::MemoryBlock secondBytes;
    second.loadFileAsData(secondBytes);
    const ExportedFile gmFile {readWithMidicsv(secondBytes)};
    EXPECT_EQ(gmFile.noteOnTicks(38), std::vector<int> {0});
    // Only the name is rounded. The file keeps 92.5 bpm, 60,000,000 / 92.5 = 648649, where 92
    // would give 652174.
    EXPECT_EQ(gmFile.find(1, "Tempo")->field(0), 648649);

    // Destroying the processor must remove the folder. The processor reference is invalid from
    // here on, while folder is only a path and can still be checked.
    harness.reset();
    EXPECT_FALSE(folder.exists());
}
