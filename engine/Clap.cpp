#include "Clap.h"

#include "DrumEngine.h"

void clapInit(Clap&, double) {}
void clapTrigger(DrumEngine&, float, float, float) {}
float clapRender(Clap&)
{
    return 0.0f;
}
