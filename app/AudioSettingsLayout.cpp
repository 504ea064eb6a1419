/*
 * Computes the settings window's geometry from plain numbers, without touching a component. The
 * content size is settled first, from screen, chrome and selector height; the finished window
 * rectangle is then shrunk and shifted into the screen area.
 */
#include "app/AudioSettingsLayout.h"

namespace audiosettings
{
namespace
{
constexpr int kMinChromeHeight = 40;
// Screens narrower than this get small margins.
constexpr int kSmallScreenWidth = 700;
} // namespace

juce::Rectangle<int> fallbackScreenArea()
{
    return {0, 0, 1280, 800};
}

juce::Point<int> fitContentSize(juce::Rectangle<int> screenArea, int chromeHeight, int selectorHeight)
{
    const int chrome = juce::jmax(kMinChromeHeight, chromeHeight);
    const bool wideScreen = screenArea.getWidth() >= kSmallScreenWidth;
    const int availableWidth = screenArea.getWidth() - (wideScreen ? 80 : 24);
    const int availableHeight = screenArea.getHeight() - (wideScreen ? 40 : 12);

    const int width = juce::jmin(kContentWidth, availableWidth);
    // On a 1280x800 area with chrome 30, counted as 40, this gives 760 - 40 = 720; a selector 400
    // high then lowers it to 452.
    int height = availableHeight - chrome;
    if (height <= kMinContentHeight)
        height = kMinContentHeight;
    // From a selector height of 188 up, this cap is at least 188 + 52 = 240, so it never undercuts
    // the minimum.
    if (height > selectorHeight + kFooterHeight)
        height = selectorHeight + kFooterHeight;
    if (selectorHeight < kMinSelectorHeight)
        height = kMinContentHeight;
    return {width, height};
}

juce::Rectangle<int> keepInside(juce::Rectangle<int> window, juce::Rectangle<int> screenArea)
{
    const int width = juce::jmin(window.getWidth(), screenArea.getWidth());
    const int height = juce::jmin(window.getHeight(), screenArea.getHeight());
    // Uses the already reduced width, so the upper limit can't fall below the lower one.
    const int x = juce::jlimit(screenArea.getX(), screenArea.getRight() - width, window.getX());
    const int y = juce::jlimit(screenArea.getY(), screenArea.getBottom() - height, window.getY());
    return {x, y, width, height};
}
} // namespace audiosettings
