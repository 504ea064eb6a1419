// The audio settings window opens on a device type even when no device is present.
#include "app/DeviceTypeShown.h"

#include <gtest/gtest.h>

namespace
{
// A device type with no devices, like ALSA with no sound card or JACK with no server.
class EmptyDeviceType final : public juce::AudioIODeviceType
{
public:
    explicit EmptyDeviceType(const juce::String& name) : juce::AudioIODeviceType(name) {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames(bool) const override { return {}; }
    // With no devices there is no valid index, so -1 is the answer here and in getIndexOfDevice.
    int getDefaultDeviceIndex(bool) const override { return -1; }
    int getIndexOfDevice(juce::AudioIODevice*, bool) const override { return -1; }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice(const juce::String&, const juce::String&) override { return nullptr; }
};
} // namespace

TEST(DeviceTypeShown, NoDevicesAnywhereShowsTheFirstTypeAndStoresNothing)
{
    // Declared before the manager so that JUCE is still running when the manager is destroyed.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::AudioDeviceManager manager;
    manager.addAudioDeviceType(std::make_unique<EmptyDeviceType>("First"));
    manager.addAudioDeviceType(std::make_unique<EmptyDeviceType>("Second"));
    // Shows that adding types selects none. Otherwise the check for "First" below could pass
    // without the call under test.
    ASSERT_TRUE(manager.getCurrentAudioDeviceType().isEmpty());

    audiosettings::showFirstTypeWhenNoneIsCurrent(manager);

    EXPECT_EQ(manager.getCurrentAudioDeviceType(), "First");
    EXPECT_EQ(manager.getCurrentAudioDevice(), nullptr);
    // The manager returns no XML until a device setup has been chosen explicitly, so null means
    // that showing the type left nothing to save.
    EXPECT_EQ(manager.createStateXml(), nullptr) << "showing a type is not a choice the user made";
}

TEST(DeviceTypeShown, TheCurrentTypeStays)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::AudioDeviceManager manager;
    manager.addAudioDeviceType(std::make_unique<EmptyDeviceType>("First"));
    manager.addAudioDeviceType(std::make_unique<EmptyDeviceType>("Second"));
    // The second type is made current because a function that picked the first one regardless
    // would go unnoticed if "First" were current. The true marks it as the user's choice.
    manager.setCurrentAudioDeviceType("Second", true);

    audiosettings::showFirstTypeWhenNoneIsCurrent(manager);

    EXPECT_EQ(manager.getCurrentAudioDeviceType(), "Second");
}
