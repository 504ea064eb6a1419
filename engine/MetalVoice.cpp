#include "MetalVoice.h"

#include "DrumEngine.h"

void metalInit(MetalVoice&, double, MetalPreset) {}
void metalTrigger(DrumEngine&, MetalVoice&, float, float, MetalPreset) {}
float metalRender(MetalVoice&)
{
    return 0.0f;
}
