// Keeps the processor running while no audio device is open (none present, or it failed to open), so
// that Play still runs the sequencer and the panel moves. While something plays it renders into a
// scratch buffer in real time at 48 kHz; it steps aside as soon as a device runs the processor.
#pragma once

#include "app/StandaloneSupport.h"

#include <atomic>

class SilentClock final : private juce::Thread, private juce::AudioIODeviceCallback
{
public:
    explicit SilentClock(juce::StandalonePluginHolder& holderToUse);
    ~SilentClock() override;

private:
    void run() override;
    bool wantsClock();

    // Registered with the device manager only to learn when a device starts and stops.
    void audioDeviceIOCallbackWithContext(const float* const*, int, float* const*, int, int,
                                          const juce::AudioIODeviceCallbackContext&) override
    {
    }
    void audioDeviceAboutToStart(juce::AudioIODevice*) override;
    void audioDeviceStopped() override;

    juce::StandalonePluginHolder& holder;
    std::atomic<bool> deviceRunning {false};
    juce::WaitableEvent deviceStopped;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SilentClock)
};
