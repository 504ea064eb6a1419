// Kit names, the user kit folder and the ".kit" JSON file format.
#pragma once

#include "processor/KitValues.h"

#include <juce_core/juce_core.h>

inline const juce::String kitExtension = ".kit";

// Tarnwick/Vexil/Kits under the XDG data home (~/.local/share unless XDG_DATA_HOME says otherwise).
juce::File findKitsFolder();

// A name that is safe as a file name: no path separators, control characters, leading or trailing
// dots, at most 40 characters. May come back empty.
juce::String sanitiseKitName(const juce::String& text);

juce::String writeKitFile(const juce::String& name, const KitValues& values);

struct KitFileContent
{
    juce::String error; // "" when the text is a readable kit
    juce::String name;
    KitValues overrides;
};

KitFileContent readKitFile(const juce::String& text);
