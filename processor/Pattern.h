// The sequencer pattern: eight lanes of steps with per-lane length and rate, fills, tempo and swing.
#pragma once

#include <cstdint>

inline constexpr int kLaneCount = 8;
inline constexpr int kMaxLaneSteps = 64;
inline constexpr int kFillSteps = 16;
inline constexpr uint8_t kDefaultVelocity = 110;

struct Pattern
{
    uint64_t steps[kLaneCount] {};
    uint64_t accents[kLaneCount] {};
    int32_t length[kLaneCount] {16, 16, 16, 16, 16, 16, 16, 16};
    int32_t rate[kLaneCount] {3, 3, 3, 3, 3, 3, 3, 3};
    uint8_t velocity[kLaneCount][kMaxLaneSteps];
    uint16_t fillSteps[kLaneCount] {};
    uint16_t fillAccents[kLaneCount] {};
    uint8_t fillVelocity[kLaneCount][kFillSteps];
    uint32_t fillPresses = 0;
    int32_t fillEvery = 0;
    uint16_t mutes = 0;
    uint16_t solos = 0;
    double bpm = 120.0;
    double accentAmount = 0.5;
    double swing = 0.5;
    bool playing = false;
    bool enabled = true;
    uint64_t restartGen = 0;

    Pattern()
    {
        for (auto& lane : velocity)
            for (uint8_t& v : lane)
                v = kDefaultVelocity;
        for (auto& lane : fillVelocity)
            for (uint8_t& v : lane)
                v = kDefaultVelocity;
    }
};

// Corrects every out-of-range value in place; patterns are never refused for their values.
void normalisePattern(Pattern& pattern);

// "fill_every" choices 0..4 stand for fills every 0 (off), 2, 4, 8 and 16 bars.
int fillEveryChoiceForBars(int bars);
int fillEveryBarsForChoice(int choice);
