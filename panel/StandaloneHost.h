// What only the standalone application can do for the panel: its audio and MIDI settings window, its
// state file dialogs, its session and its audio device. The application registers one while it runs;
// inside a plug-in host there is none, and the panel's actions that need one do nothing.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace panel
{
class StandaloneHost
{
public:
    virtual ~StandaloneHost() = default;

    // Shows the one settings window (building it when none is open) on the screen of anchor.
    virtual void openAudioSettings(juce::Component* anchor) = 0;
    // Ask for a file, then save the processor state to it or load the processor state from it.
    virtual void askToSaveState() = 0;
    // onLoaded runs once a file was loaded (the page then shows the new state).
    virtual void askToLoadState(std::function<void()> onLoaded) = 0;
    // Stores the session now: the window size and, with keepState, the processor state for the next
    // start (without it, the stored state is removed).
    virtual void saveSession(bool keepState) = 0;
    // The name of the open audio output device; empty when no device is open.
    virtual juce::String audioDeviceName() = 0;
};

// Message thread. The running application's host, or null (always null inside a plug-in host).
StandaloneHost* standaloneHost();
void setStandaloneHost(StandaloneHost* host);
} // namespace panel
