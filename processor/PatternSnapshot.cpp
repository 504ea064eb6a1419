/*
 * Flattens a pattern's bit masks into one byte per step and turns each lane's rate into a step
 * length and a swing flag, with the tempo taken from the caller instead of the pattern.
 */
#include "processor/PatternSnapshot.h"

#include <algorithm>

namespace
{
constexpr double kStepBeats[] = {1.0, 1.0 / 2.0, 1.0 / 3.0, 1.0 / 4.0, 1.0 / 6.0, 1.0 / 8.0};
} // namespace

double stepBeatsForRate(int rate)
{
    // A rate outside 0..5 takes the nearest entry: 9 reads as 5 and gives 0.125.
    return kStepBeats[std::clamp(rate, 0, 5)];
}

bool rateSwings(int rate)
{
    // Binary subdivisions swing; triplets and quarter notes play straight.
    return rate == 1 || rate == 3 || rate == 5;
}

PatternSnapshot makePatternSnapshot(const Pattern& pattern, double bpm)
{
    PatternSnapshot snapshot;
    snapshot.bpm = bpm;
    snapshot.swing = pattern.swing;
    for (int v = 0; v < kLaneCount; ++v)
    {
        LaneSnapshot& lane = snapshot.lanes[static_cast<size_t>(v)];
        for (int s = 0; s < kMaxLaneSteps; ++s)
        {
            const uint64_t bit = uint64_t {1} << s;
            const bool on = (pattern.steps[v] & bit) != 0;
            // Accents count only on set steps: step bits 01 with accent bits 11 give 2, then 0.
            const bool accented = on && (pattern.accents[v] & bit) != 0;
            lane.steps[s] = accented ? 2 : (on ? 1 : 0);
            lane.velocities[s] = pattern.velocity[v][s];
        }
        lane.length = pattern.length[v];
        lane.stepBeats = stepBeatsForRate(pattern.rate[v]);
        lane.swung = rateSwings(pattern.rate[v]);
    }
    return snapshot;
}
