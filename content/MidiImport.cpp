/*
 * Turns the bytes of a MIDI file into one step string and one velocity string per lane, with a
 * loop length and sometimes a tempo, packed into a reply object. The bytes are first cut to the
 * chunks the header declares, then parsed, and the note-ons of all tracks are gathered into one
 * list. That list is gone through three times: to choose a note map, to size the loop, and to
 * place the notes. Times stay in ticks until stepOfTime rounds them to sixteenths, so sizing and
 * placing agree on the step of each note.
 */
#include "content/MidiImport.h"

#include "content/Reply.h"
#include "processor/PatternText.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// A header chunk alone takes this much: a four-byte tag, a four-byte length and three 16-bit
// fields.
constexpr size_t kSmallestMidiFile = 14;
constexpr int kStepsPerBar = 16;
constexpr int kAccentThreshold = 111;
// Taken off an accented velocity before it is stored, so 111 to 127 become 94 to 110; the accent
// itself is kept in the step digit.
constexpr int kAccentBoost = 17;
constexpr uint8_t kImportedDefaultVelocity = 110;
// Far beyond any lane, small enough for integer arithmetic on steps.
constexpr double kStepLimit = 1.0e9;

struct ImportedNote
{
    // Counted from the start of the track, not from the previous event.
    double ticks;
    int note;
    int velocity;
};

// The nearest sixteenth; a time halfway between two steps belongs to the earlier one.
int64_t stepOfTime(double ticks, double ticksPerStep)
{
    // With 24 ticks per step, tick 12 gives ceil(0.0) = 0 and tick 13 gives ceil(0.04) = 1. The
    // clamp comes before the cast because converting a double that int64_t cannot hold is
    // undefined.
    const double step = std::ceil(ticks / ticksPerStep - 0.5);
    return static_cast<int64_t>(std::clamp(step, -1.0, kStepLimit));
}

struct ImportedLane
{
    // 0 is empty, 1 a hit, 2 an accent. Both vectors have the same size, and placeNote uses one
    // index for both.
    std::vector<uint8_t> steps;
    std::vector<uint8_t> velocities;
};

// The step must already be inside the lane, as nothing is checked here. When several notes share a
// step, an accent beats a plain hit, and between equals the louder one stays.
void placeNote(ImportedLane& lane, int64_t step, int velocity)
{
    const bool accent = velocity >= kAccentThreshold;
    const int value = accent ? velocity - kAccentBoost : velocity;
    const uint8_t kind = accent ? 2 : 1;
    uint8_t& current = lane.steps[static_cast<size_t>(step)];
    uint8_t& stored = lane.velocities[static_cast<size_t>(step)];

    // A plain hit never weakens an accent already on the step.
    if (!accent && current == 2)
        return;
    // An empty step holds the default velocity, which must not win as if it were a louder note. An
    // accent also replaces a plain hit that has a higher number: 111 is stored as 94 even over a
    // plain 100.
    if (current == 0 || (accent && current == 1) || stored < value)
        stored = static_cast<uint8_t>(std::clamp(value, 1, 127));
    current = std::max(current, kind);
}

uint32_t bigEndian32(const uint8_t* p)
{
    // Each byte is widened before its shift, since a top byte of 128 or more would overflow a
    // signed int.
    return uint32_t {p[0]} << 24 | uint32_t {p[1]} << 16 | uint32_t {p[2]} << 8 | uint32_t {p[3]};
}

// Where the file's own chunks end: the header and as many chunks as it declares tracks. Other readers
// ignore whatever follows (padding, a RIFF wrapper's other chunks, a download's trailing bytes), but
// JUCE refuses the whole file over it. The whole size when the chunks do not fit.
size_t midiChunksEnd(const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const uint8_t*>(bytes.getData());
    const size_t size = bytes.getSize();
    size_t at = 0;
    // A RIFF-wrapped file (RMID) holds the MIDI header a few words in, where JUCE looks for it too.
    if (size >= 4 && std::memcmp(data, "RIFF", 4) == 0)
        for (at = 4; at + 4 <= size && at <= 32 && std::memcmp(data + at, "MThd", 4) != 0; at += 4)
        {
        }
    if (at + 14 > size || std::memcmp(data + at, "MThd", 4) != 0)
        return size;
    const uint32_t headerLength = bigEndian32(data + at + 4);
    // The track count follows the tag, the length and the 16-bit format, hence offset 10.
    const int tracks = data[at + 10] << 8 | data[at + 11];
    // The sum is 64-bit so that large declared lengths cannot wrap past the size checks. A
    // six-byte header ends at 14, and one track of 20 bytes then ends at 14 + 8 + 20 = 42.
    uint64_t end = at + 8 + uint64_t {headerLength};
    for (int t = 0; t < tracks; ++t)
    {
        if (end + 8 > size)
            return size;
        end += 8 + uint64_t {bigEndian32(data + end + 4)};
    }
    return end <= size ? static_cast<size_t>(end) : size;
}

// Values of 0 to 2 take one character each, so a character's position is its step: 1, 0, 2 becomes
// "102".
juce::String laneDigits(const ImportedLane& lane)
{
    juce::String text;
    text.preallocateBytes(lane.steps.size());
    for (uint8_t step : lane.steps)
        text << static_cast<int>(step);
    return text;
}

juce::String laneVelocityHex(const ImportedLane& lane)
{
    return juce::String(hexBytesText(lane.velocities.data(), lane.velocities.size()));
}
} // namespace

juce::var importPatternMidi(tarnwick::Kq8& controller, const juce::MemoryBlock& bytes)
{
    const PatternSnapshot snapshot = controller.patternSnapshot();
    const bool processorUsesGm = controller.usesGmNoteMap();
    const int laneCount = static_cast<int>(snapshot.lanes.size());
    const int capacity = std::max(snapshot.capacity, 0);

    juce::MidiFile file;
    // The stream reads the caller's memory in place, without a copy.
    juce::MemoryInputStream input(bytes.getData(), midiChunksEnd(bytes), false);
    if (bytes.getSize() < kSmallestMidiFile || !file.readFrom(input, false))
        return messageReply("Not a MIDI file");

    // JUCE gives a negative format for SMPTE timing, which has no quarter notes to build steps
    // from.
    const int ticksPerQuarter = file.getTimeFormat();
    if (ticksPerQuarter < 1)
        return messageReply("MIDI timing not in beats");

    std::vector<ImportedNote> notes;
    double lastEnd = 0.0;
    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        const juce::MidiMessageSequence& track = *file.getTrack(t);
        for (int e = 0; e < track.getNumEvents(); ++e)
        {
            const juce::MidiMessage& message = track.getEventPointer(e)->message;
            // JUCE does not count a note-on of velocity 0 here, as it means note-off. Channels are
            // not looked at.
            if (message.isNoteOn())
                notes.push_back({message.getTimeStamp(), message.getNoteNumber(), message.getVelocity()});
            else if (message.isEndOfTrackMetaEvent())
                lastEnd = std::max(lastEnd, message.getTimeStamp());
        }
    }

    double bpm = 0.0;
    juce::MidiMessageSequence tempos;
    file.findAllTempoEvents(tempos);
    if (tempos.getNumEvents() > 0)
    {
        // The first tempo event stands for the whole file: 0.5 seconds per quarter gives 120. A
        // zero length gives infinity, which the next test drops, leaving bpm at 0 for "none".
        const double secondsPerQuarter = tempos.getEventPointer(0)->message.getTempoSecondsPerQuarterNote();
        const double tempo = 60.0 / secondsPerQuarter;
        if (std::isfinite(tempo) && tempo > 0.0)
            bpm = tempo;
    }

    int rackMatches = 0;
    int gmMatches = 0;
    for (const ImportedNote& note : notes)
    {
        rackMatches += controller.laneForNote(note.note, false) >= 0 ? 1 : 0;
        gmMatches += controller.laneForNote(note.note, true) >= 0 ? 1 : 0;
    }
    // One map serves the whole file: the one that knows more of its notes, or the processor's own
    // setting on a tie. A tie at zero is then refused below.
    const bool gm = gmMatches == rackMatches ? processorUsesGm : gmMatches > rackMatches;
    if ((gm ? gmMatches : rackMatches) == 0)
        return messageReply("No Vexil notes in the file");

    const double ticksPerStep = ticksPerQuarter * 0.25;
    int64_t maxStep = 0;
    for (const ImportedNote& note : notes)
        if (controller.laneForNote(note.note, gm) >= 0)
            maxStep = std::max(maxStep, stepOfTime(note.ticks, ticksPerStep));

    // A last note on step 15 gives 31 / 16 = 1 bar, on step 16 it gives 2.
    const int64_t barsFromNotes = (maxStep + kStepsPerBar) / kStepsPerBar;
    // The end of track keeps silent bars at the end of a clip. Half a step of slack lets a
    // slightly early end count: with 384 ticks to the bar, 372 still gives one bar, while 400 does
    // not give two.
    const double endBars = std::floor((0.5 * ticksPerStep + lastEnd) / (kStepsPerBar * ticksPerStep));
    const auto barsFromEnd = static_cast<int64_t>(std::min(endBars, kStepLimit));
    const int64_t maxBars = std::max(capacity / kStepsPerBar, 1);
    const int64_t bars = std::min(std::max(barsFromEnd, barsFromNotes), maxBars);
    // With room for fewer than 16 steps maxBars is still 1, so the length is cut to the capacity
    // here.
    const int length = static_cast<int>(std::min<int64_t>(bars * kStepsPerBar, capacity));

    std::vector<ImportedLane> lanes(static_cast<size_t>(laneCount));
    for (ImportedLane& lane : lanes)
    {
        // Lanes span the full capacity, not just the loop, so the steps after its end are sent as
        // empty.
        lane.steps.assign(static_cast<size_t>(capacity), 0);
        lane.velocities.assign(static_cast<size_t>(capacity), kImportedDefaultVelocity);
    }

    for (const ImportedNote& note : notes)
    {
        const int lane = controller.laneForNote(note.note, gm);
        const int64_t step = stepOfTime(note.ticks, ticksPerStep);
        if (lane < 0 || lane >= laneCount || step < 0 || step >= length)
            continue;
        placeNote(lanes[static_cast<size_t>(lane)], step, note.velocity);
    }

    juce::Array<juce::var> laneTexts;
    juce::Array<juce::var> velocityTexts;
    for (const ImportedLane& lane : lanes)
    {
        laneTexts.add(laneDigits(lane));
        velocityTexts.add(laneVelocityHex(lane));
    }

    auto* sequence = new juce::DynamicObject();
    sequence->setProperty("lanes", laneTexts);
    sequence->setProperty("vels", velocityTexts);
    sequence->setProperty("length", length);
    // A valid host tempo takes precedence, so the file's tempo is left out.
    if (bpm > 0.0 && !controller.hostTempo().valid)
        sequence->setProperty("bpm", bpm);

    auto* reply = new juce::DynamicObject();
    reply->setProperty("msg", "Imported");
    reply->setProperty("seq", juce::var(sequence));
    return juce::var(reply);
}
