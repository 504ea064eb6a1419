// The folder the file dialogs of the exchange and kit services start in: the parent folder of the last
// file chosen in either, kept as "folder" in "Files.settings", with the documents folder as fallback.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

juce::PropertiesFile::Options exchangeSettingsOptions();

// "Files.settings": on Linux in Tarnwick/Vexil under the XDG config home (~/.config unless
// XDG_CONFIG_HOME says otherwise), elsewhere where JUCE places settings files.
juce::File exchangeSettingsFile();

// The remembered folder when it still exists, else juce::File().
juce::File rememberedExchangeFolder();

// The remembered folder, or Tarnwick/Vexil in the documents folder, created when missing.
juce::File defaultExchangeFolder();

// Saves the settings file only when the stored path changes; false when it could not be written (the
// file chosen is still fine, only the next dialog starts elsewhere).
bool rememberExchangeFolder(const juce::String& folderPath);
