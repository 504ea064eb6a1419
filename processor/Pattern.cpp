/*
 * Brings patterns into range and converts between fill choices and bars. Running normalisePattern
 * twice gives the same result as once.
 */
#include "processor/Pattern.h"

#include <algorithm>
#include <cmath>

void normalisePattern(Pattern& p)
{
    for (int v = 0; v < kLaneCount; ++v)
    {
        p.length[v] = std::clamp(p.length[v], 1, kMaxLaneSteps);
        p.rate[v] = std::clamp(p.rate[v], 0, 5);
        // An accent survives only on a step that is set: steps 0b0101 with accents 0b0011 leave
        // 0b0001.
        p.accents[v] &= p.steps[v];
        p.fillAccents[v] &= p.fillSteps[v];
        for (uint8_t& velocity : p.velocity[v])
            velocity = std::clamp<uint8_t>(velocity, 1, 127);
        for (uint8_t& velocity : p.fillVelocity[v])
            velocity = std::clamp<uint8_t>(velocity, 1, 127);
    }
    p.mutes &= 0xff;
    p.solos &= 0xff;
    // Finiteness is tested first because std::clamp lets NaN through.
    p.bpm = std::isfinite(p.bpm) ? std::clamp(p.bpm, 30.0, 300.0) : 120.0;
    // NaN, infinities and values below 0.5 give 0.5, while 0.9 gives 0.75.
    p.swing = (std::isfinite(p.swing) && p.swing >= 0.5) ? std::min(p.swing, 0.75) : 0.5;
    p.accentAmount = std::isfinite(p.accentAmount) ? std::clamp(p.accentAmount, 0.0, 1.0) : 0.5;
}

int fillEveryChoiceForBars(int bars)
{
    switch (bars)
    {
        case 2: return 1;
        case 4: return 2;
        case 8: return 3;
        case 16: return 4;
        default: return 0;
    }
}

int fillEveryBarsForChoice(int choice)
{
    constexpr int kBars[] = {0, 2, 4, 8, 16};
    return (choice >= 0 && choice <= 4) ? kBars[choice] : 0;
}
