// For offline renders: what a processor's delay and reverb still hold, read between blocks on the thread
// that renders.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The largest magnitude held in the renderer's delay lines and reverb; 0 for a processor that is not a
// VexilProcessor.
float heldEffectsPeak(const juce::AudioProcessor& renderer);
