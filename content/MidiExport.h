// The pattern as a Standard MIDI File: format 1, 96 ticks per quarter note, drums on channel 10.
#pragma once

#include "processor/PatternSnapshot.h"

#include <juce_core/juce_core.h>

#include <functional>

inline constexpr int kMidiTicksPerQuarter = 96;
inline constexpr int kMidiDrumChannel = 10;

// Lane index → MIDI note, or -1 for a lane that is not written.
using LaneToNote = std::function<int(int lane)>;

// Bars in the exported loop: the longest lane loop that holds a step, rounded up to whole 4/4 bars,
// 1 to 16.
int exportedBarCount(const PatternSnapshot& snapshot);

// Never fails on content: an empty pattern still gives a one-bar file with only meta events.
juce::MemoryBlock writePatternMidi(const PatternSnapshot& snapshot, const LaneToNote& laneToNote);
