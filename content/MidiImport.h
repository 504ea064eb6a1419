// Reads a MIDI file into lane strings that the panel applies through its ordinary lane edits.
#pragma once

#include "processor/ControllerInterfaces.h"

#include <juce_core/juce_core.h>

// {"msg": "Imported", "seq": {"lanes", "vels", "length"[, "bpm"]}} or {"msg": error}. Never changes the
// pattern itself.
juce::var importPatternMidi(tarnwick::Kq8& controller, const juce::MemoryBlock& bytes);
