// Where the audio and MIDI settings window goes and how large its content is: as large as the device
// selector needs, within the screen it is shown on.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace audiosettings
{
inline constexpr int kContentWidth = 500;
inline constexpr int kFooterHeight = 52;
inline constexpr int kMinContentHeight = 240;
// A selector lower than this has not laid itself out yet; the content then keeps its minimum height.
inline constexpr int kMinSelectorHeight = 188;

// The screen area when no display is known.
juce::Rectangle<int> fallbackScreenArea();

// The content size for a selector of the given height, with the window's title bar and border
// (chromeHeight, at least 40 is assumed) inside the user area of the screen.
juce::Point<int> fitContentSize(juce::Rectangle<int> screenArea, int chromeHeight, int selectorHeight);

// The window's bounds kept inside the screen area: no larger than the area, no edge outside it.
juce::Rectangle<int> keepInside(juce::Rectangle<int> window, juce::Rectangle<int> screenArea);
} // namespace audiosettings
