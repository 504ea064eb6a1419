#include "Snare.h"

#include "DrumEngine.h"

void snareInit(Snare&, double) {}
void snareTrigger(DrumEngine&, float, float, float, float) {}
float snareRender(Snare&)
{
    return 0.0f;
}
