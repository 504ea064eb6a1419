#include "Reverb.h"

#include "DrumEngine.h"

void reverbInit(ReverbChannel& channel, double sampleRate, int32_t stereoSpread)
{
    channel.sampleRate = sampleRate;
    channel.stereoSpread = stereoSpread;
}

void reverbApplyParams(DrumEngine&)
{
}

// The reverb is not built yet: it returns nothing.
float reverbProcess(ReverbChannel&, float)
{
    return 0.0f;
}
