// Points HOME and the XDG folders at a fresh temporary folder, so tests never touch the real home.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

class TemporaryHome
{
public:
    TemporaryHome()
    {
        home = juce::File::createTempFile("vexil-home");
        home.createDirectory();
        previousHome = juce::SystemStats::getEnvironmentVariable("HOME", {});
        setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CONFIG_HOME");
    }

    ~TemporaryHome()
    {
        setenv("HOME", previousHome.toRawUTF8(), 1);
        home.deleteRecursively();
    }

    const juce::File& folder() const { return home; }

private:
    juce::File home;
    juce::String previousHome;
};
