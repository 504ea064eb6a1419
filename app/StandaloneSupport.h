// JUCE's standalone plug-in support (StandalonePluginHolder, StandaloneFilterWindow). Its header is not
// self-contained: it expects the modules it uses to be included first, as JUCE's own wrapper does.
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>
