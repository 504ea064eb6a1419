/*
 * Writes a pattern snapshot as a MIDI file with a tempo track and a drum track, both ending on the
 * same whole bar. The bar count comes first, from the longest lane that has an active step;
 * shorter lanes then repeat until that length is filled.
 */
#include "content/MidiExport.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kTicksPerBar = 4 * kMidiTicksPerQuarter;
constexpr int kMaxBars = 16;
constexpr int kNoteOffTicks = 6;
constexpr double kMicrosecondsPerMinute = 60000000.0;
constexpr double kMaxTempoBpm = 1000.0;
// The tempo event has 24 bits: anything slower than about 3.58 bpm is written as the slowest it can say.
constexpr int kMaxTempoMicroseconds = 0xffffff;
// Keeps a loop of exactly n bars from being counted as n + 1 through rounding.
constexpr double kTickTolerance = 0.000000001;

int tempoMicrosecondsPerQuarter(double bpm)
{
    // 120 bpm gives 500000. Tempos below 1, and NaN, count as 1 bpm and then meet the 24-bit cap.
    const double microseconds =
        bpm >= 1.0 ? static_cast<double>(std::lround(kMicrosecondsPerMinute / std::min(bpm, kMaxTempoBpm)))
                   : kMicrosecondsPerMinute;
    return static_cast<int>(std::min(microseconds, static_cast<double>(kMaxTempoMicroseconds)));
}

int exportedVelocity(const LaneSnapshot& lane, int step)
{
    // A step value of 2 raises the velocity by 17, so 100 becomes 117, and from 110 upwards it is
    // 127. The lower bound is 1 because a note-on with velocity 0 means note-off.
    int velocity = lane.velocities[step];
    if (lane.steps[step] == 2)
        velocity = velocity < 110 ? velocity + 17 : 127;
    return std::clamp(velocity, 1, 127);
}

juce::MidiMessageSequence tempoTrack(double bpm, int loopTicks)
{
    juce::MidiMessageSequence track;
    track.addEvent(juce::MidiMessage::textMetaEvent(3, "Vexil"), 0.0);
    track.addEvent(juce::MidiMessage::tempoMetaEvent(tempoMicrosecondsPerQuarter(bpm)), 0.0);
    track.addEvent(juce::MidiMessage::timeSignatureMetaEvent(4, 4), 0.0);
    track.addEvent(juce::MidiMessage::endOfTrack(), loopTicks);
    return track;
}

void addLaneNotes(juce::MidiMessageSequence& track, const LaneSnapshot& lane, int note, double swing,
                  int loopTicks)
{
    const double ticksPerStep = lane.stepBeats * kMidiTicksPerQuarter;
    // Written as a negation to catch NaN as well; a step of zero ticks would never reach the
    // loop's end.
    if (!(ticksPerStep > 0.0))
        return;
    // A swing of 0.5 is straight; 0.6 delays every second step by a fifth of a step.
    const double swingTicks = lane.swung ? (swing * 2.0 - 1.0) * ticksPerStep : 0.0;
    // At least 1, as it is the divisor of the modulo below.
    const int cycle = lane.length < 1 ? 1 : std::min(lane.length, kMaxLaneSteps);

    // Swing follows the running step, not the lane position: in a lane of 5 steps, the first one
    // is straight at step 0 and swung at step 5.
    for (int g = 0; g * ticksPerStep < loopTicks - kTickTolerance; ++g)
    {
        const int position = g % cycle;
        if (lane.steps[position] == 0)
            continue;
        const double time = g * ticksPerStep + ((g % 2 == 1) ? swingTicks : 0.0);
        const int tick = static_cast<int>(std::lround(time));
        // A swung last step can round onto the loop's end, which already belongs to the next
        // repeat.
        if (tick >= loopTicks)
            continue;
        const auto velocity = static_cast<juce::uint8>(exportedVelocity(lane, position));
        track.addEvent(juce::MidiMessage::noteOn(kMidiDrumChannel, note, velocity), tick);
        track.addEvent(juce::MidiMessage::noteOff(kMidiDrumChannel, note, juce::uint8 {0}),
                       std::min(tick + kNoteOffTicks, loopTicks));
    }
}
} // namespace

int exportedBarCount(const PatternSnapshot& snapshot)
{
    double longestLoopBeats = 0.0;
    for (const LaneSnapshot& lane : snapshot.lanes)
    {
        const int visible = std::clamp(lane.length, 0, kMaxLaneSteps);
        const bool active = std::any_of(lane.steps, lane.steps + visible, [](uint8_t s) { return s != 0; });
        if (active)
            longestLoopBeats = std::max(longestLoopBeats, lane.length * lane.stepBeats);
    }
    // 12 steps of half a beat are 6 beats, or 1.5 bars, and give 2. A pattern without active steps
    // still gets 1 bar.
    const double bars = std::ceil(longestLoopBeats / 4.0 - kTickTolerance);
    return static_cast<int>(std::clamp(bars, 1.0, static_cast<double>(kMaxBars)));
}

juce::MemoryBlock writePatternMidi(const PatternSnapshot& snapshot, const LaneToNote& laneToNote)
{
    const int loopTicks = exportedBarCount(snapshot) * kTicksPerBar;

    juce::MidiMessageSequence drums;
    drums.addEvent(juce::MidiMessage::textMetaEvent(3, "Vexil drums"), 0.0);
    for (int lane = 0; lane < static_cast<int>(snapshot.lanes.size()); ++lane)
    {
        // A lane without a note from 0 to 127 is left out of the track, though it still counts
        // towards the length.
        const int note = laneToNote ? laneToNote(lane) : -1;
        if (note < 0 || note > 127)
            continue;
        addLaneNotes(drums, snapshot.lanes[static_cast<size_t>(lane)], note, snapshot.swing, loopTicks);
    }
    drums.updateMatchedPairs();
    // Keeps the full loop length even when the last steps are silent.
    drums.addEvent(juce::MidiMessage::endOfTrack(), loopTicks);

    juce::MidiFile file;
    file.setTicksPerQuarterNote(kMidiTicksPerQuarter);
    file.addTrack(tempoTrack(snapshot.bpm, loopTicks));
    file.addTrack(drums);

    juce::MemoryBlock data;
    juce::MemoryOutputStream stream(data, false);
    if (!file.writeTo(stream, 1))
        return {};
    // Trims the block to the bytes written, so it has to come before the return.
    stream.flush();
    return data;
}
