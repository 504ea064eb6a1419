// The audio and MIDI settings window: JUCE's device selector for the holder's device manager in a
// scrolling view with a "Done" button, sized to what the selector needs within the screen. Closing it
// stores the device choice in the application settings.
#pragma once

#include "app/StandaloneSupport.h"

#include <functional>

namespace audiosettings
{
class Content final : public juce::Component, private juce::ComponentListener
{
public:
    Content(juce::AudioDeviceManager& deviceManager, int maxInputChannels, int maxOutputChannels,
            bool showMidiOutput);
    ~Content() override;

    void resized() override;

    // Posted to the message thread whenever the selector changes its height.
    std::function<void()> onResize;
    std::function<void()> onDone;

    int selectorHeight() const { return selector.getHeight(); }

private:
    void componentMovedOrResized(juce::Component& component, bool wasMoved, bool wasResized) override;

    juce::AudioDeviceSelectorComponent selector;
    juce::Viewport viewport;
    juce::TextButton doneButton {"Done"};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Content)
};

class Window final : public juce::DocumentWindow
{
public:
    // anchor (may be null) picks the screen: the one showing the anchor, else the main screen.
    Window(juce::StandalonePluginHolder& holderToUse, juce::Component* anchorToUse);

    void closeButtonPressed() override;
    bool keyPressed(const juce::KeyPress& key) override;

    // Sizes the content to the selector within the screen; centre also places the window on the
    // anchor's screen bounds.
    void fitToContent(bool centre);

private:
    void close();
    juce::Rectangle<int> screenArea() const;

    juce::StandalonePluginHolder& holder;
    juce::Component::SafePointer<juce::Component> anchor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Window)
};

// Shows the one settings window, building it first when none is open, and brings it to the front.
void open(juce::StandalonePluginHolder& holder, juce::Component* anchor);
// The open window, or null.
Window* openWindow();
// Deletes the window if it is open; the application calls it before the holder goes.
void closeWindow();
} // namespace audiosettings
