// The program's small settings files ("UI.settings", "Files.settings", ...) in the Tarnwick/Vexil folder:
// under the XDG config home on Linux (~/.config unless XDG_CONFIG_HOME says otherwise), where JUCE's own
// placement would put them straight into the home folder.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

juce::PropertiesFile::Options settingsOptions(const juce::String& name);
juce::File settingsFile(const juce::PropertiesFile::Options& options);

// The values of a settings file in JUCE's PropertiesFile XML form. The file is read at most 1 MiB and
// screened like any XML from outside before JUCE's parser sees it; anything unreadable gives no values.
juce::StringPairArray readSettingsFile(const juce::File& file);

// Writes the values in that form, whole or not at all (JUCE's own save can leave a short file after a
// failed write). False when the file could not be written; the old one then stays as it was.
bool writeSettingsFile(const juce::File& file, const juce::StringPairArray& values);
