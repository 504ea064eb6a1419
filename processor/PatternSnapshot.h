// The export form of the pattern, shared by MIDI files and loop rendering: steps as plain values and
// each lane's timing in quarter notes.
#pragma once

#include "processor/Pattern.h"

#include <array>
#include <cstdint>

struct LaneSnapshot
{
    // 0 off, 1 on, 2 on and accented.
    uint8_t steps[kMaxLaneSteps] {};
    uint8_t velocities[kMaxLaneSteps] {};
    int32_t length = 16;
    double stepBeats = 0.25;
    bool swung = true;
};

struct PatternSnapshot
{
    std::array<LaneSnapshot, kLaneCount> lanes {};
    double bpm = 120.0;
    double swing = 0.5;
    int32_t capacity = kMaxLaneSteps;
};

// Step length in quarter notes for rates 0..5, and whether the rate swings.
double stepBeatsForRate(int rate);
bool rateSwings(int rate);

PatternSnapshot makePatternSnapshot(const Pattern& pattern, double bpm);
