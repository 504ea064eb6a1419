// Master reverb: two channels of combs and all-passes, the right one spread.
#pragma once

#include <cstdint>

struct ReverbChannel
{
    int32_t stereoSpread;
    double sampleRate;
};

struct DrumEngine;

void reverbInit(ReverbChannel& channel, double sampleRate, int32_t stereoSpread);
void reverbApplyParams(DrumEngine& engine);
float reverbProcess(ReverbChannel& channel, float x);
