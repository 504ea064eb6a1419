#include "Tom.h"

#include "DrumEngine.h"

void tomInit(Tom&, double) {}
void tomTrigger(DrumEngine&, Tom&, float, float, TomPreset) {}
float tomRender(Tom&)
{
    return 0.0f;
}
