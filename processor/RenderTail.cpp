/*
 * Reads the peak from a VexilProcessor's engine state; other processors count as silent.
 */
#include "processor/RenderTail.h"

#include "engine/EffectsPeak.h"
#include "processor/VexilProcessor.h"

float heldEffectsPeak(const juce::AudioProcessor& renderer)
{
    if (const auto* vexil = dynamic_cast<const VexilProcessor*>(&renderer))
        return engineEffectsPeak(vexil->engineState());
    return 0.0f;
}
