// The program's small settings files ("UI.settings", "Files.settings", ...) in the Tarnwick/Vexil folder:
// under the XDG config home on Linux (~/.config unless XDG_CONFIG_HOME says otherwise), where JUCE's own
// placement would put them straight into the home folder.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

juce::PropertiesFile::Options settingsOptions(const juce::String& name);
juce::File settingsFile(const juce::PropertiesFile::Options& options);
