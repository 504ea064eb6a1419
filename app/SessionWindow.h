// The application's one window: JUCE's standalone window around the processor's editor, with the native
// title bar and no options button; closing it saves the session.
#pragma once

#include "app/StandaloneSupport.h"

class SessionWindow final : public juce::StandaloneFilterWindow
{
public:
    SessionWindow(const juce::String& title, juce::PropertySet* settings);
    ~SessionWindow() override;

    void closeButtonPressed() override;

    // Stores the window size in the UI settings and, with keepState, the processor state for the next
    // start (without it, removes the stored state so the next start begins from the defaults).
    void saveSession(bool keepState);

private:
    void restyle();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SessionWindow)
};
