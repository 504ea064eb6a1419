// What the panel's functions need from the window around the page; the editor supplies it, tests fake it.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace panel
{
inline constexpr int kPanelWidth = 1152;
inline constexpr int kPanelHeight = 720;

struct PanelHost
{
    bool standalone = true;
    std::function<int()> editorWidth {};
    std::function<juce::var()> uiSettings {};
    std::function<void(bool)> setKeyFocus {};
    // Starts an external drag of one file; returns whether the drag happened.
    std::function<bool(const juce::String&)> dragFile {};

    // Posted to the message thread, so the web view is never resized or reloaded from inside one of its
    // own calls; nothing happens when the editor has gone meanwhile.
    std::function<void(float)> setScaleLater {};
    std::function<void()> reloadPageLater {};
    // The editor takes the UI settings and the start-with-last-state choice from the file again.
    std::function<void()> refreshUiSettings {};
    // The component whose screen the application's windows open on; may return null.
    std::function<juce::Component*()> anchor {};
    // Standalone only: the name of the open audio output device, empty when none is open. Unset inside
    // a plug-in host, where the host owns the audio.
    std::function<juce::String()> audioDeviceName {};
};
} // namespace panel
