// Which device type the audio settings window opens on.
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace audiosettings
{
// With no device present, the device manager has no current type, and the settings window would show an
// empty type and no device lists at all. This makes the first type current, opening nothing and storing
// nothing, so the window shows that type's (empty) device lists. A current type stays as it is.
void showFirstTypeWhenNoneIsCurrent(juce::AudioDeviceManager& deviceManager);
} // namespace audiosettings
