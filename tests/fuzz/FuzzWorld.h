// What every fuzz target shares: JUCE's runtime and one processor, made once per process, with the home
// and temporary folders pointed at a private folder so a target never touches the real ones.
#pragma once

#include "processor/VexilProcessor.h"

#include <juce_events/juce_events.h>

#include <cstdlib>

struct FuzzWorld
{
    FuzzWorld()
    {
        home.createDirectory();
        setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
        setenv("TMPDIR", home.getFullPathName().toRawUTF8(), 1);
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CONFIG_HOME");
    }

    juce::File home = juce::File::createTempFile("vexil-fuzz-home");
    juce::ScopedJuceInitialiser_GUI juce;
    VexilProcessor processor;
};

inline FuzzWorld& fuzzWorld()
{
    static FuzzWorld instance;
    return instance;
}
