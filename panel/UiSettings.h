// The panel's UI settings file, shared by the standalone application and the plug-in editor.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace panel
{
juce::PropertiesFile::Options uiSettingsOptions();
// ~/.config/Tarnwick/Vexil/UI.settings on Linux.
juce::File uiSettingsFile();

// Missing, unreadable or non-object content gives an empty object.
juce::var loadUiSettings();
juce::var loadUiSettings(const juce::File& file);
// False when the file could not be written; the old file then stays as it was.
bool saveUiSettings(const juce::var& settings);
bool saveUiSettings(const juce::File& file, const juce::var& settings);

// The skin in effect for this mode under "iface", with "pluginIface" removed; the file is not written.
juce::var validateUiSettings(const juce::var& loaded, bool standalone);
juce::var validatedUiSettings(bool standalone);

// "startLast" when it is a bool; true otherwise.
bool readStartLast(const juce::var& loaded);
bool readStartLast();

juce::String uiSettingsJson(const juce::var& settings);
} // namespace panel
