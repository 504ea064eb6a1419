/*
 * Selects the first available device type by name when the current type's name is empty; with no
 * types it does nothing.
 */
#include "app/DeviceTypeShown.h"

namespace audiosettings
{
void showFirstTypeWhenNoneIsCurrent(juce::AudioDeviceManager& deviceManager)
{
    if (deviceManager.getCurrentAudioDeviceType().isNotEmpty())
        return;
    const auto& types = deviceManager.getAvailableDeviceTypes();
    if (!types.isEmpty())
        deviceManager.setCurrentAudioDeviceType(types.getFirst()->getTypeName(), false);
}
} // namespace audiosettings
