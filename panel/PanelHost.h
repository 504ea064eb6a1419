// What the panel's functions need from the window around the page; the editor supplies it, tests fake it.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace panel
{
inline constexpr int kPanelWidth = 1152;
inline constexpr int kPanelHeight = 720;

struct PanelHost
{
    bool standalone = true;
    std::function<int()> editorWidth;
    std::function<juce::var()> uiSettings;
    std::function<void(bool)> setKeyFocus;
    // Starts an external drag of one file; returns whether the drag happened.
    std::function<bool(const juce::String&)> dragFile;
};
} // namespace panel
