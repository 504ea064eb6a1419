// The audio and MIDI settings window's sizing: as large as the device selector needs, within the screen.
#include "app/AudioSettingsLayout.h"

#include <gtest/gtest.h>

namespace
{
using audiosettings::fitContentSize;
using audiosettings::keepInside;

struct FitCase
{
    const char* what;
    juce::Rectangle<int> screen;
    int chrome;
    int selector;
    int width;
    int height;
};

class ContentFit : public testing::TestWithParam<FitCase>
{
};

TEST_P(ContentFit, SizesTheContentWithinTheScreen)
{
    const auto& c = GetParam();
    const auto size = fitContentSize(c.screen, c.chrome, c.selector);
    EXPECT_EQ(size.x, c.width) << c.what;
    EXPECT_EQ(size.y, c.height) << c.what;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Screens, ContentFit, testing::Values(
    // 1440 x 900: 500 wide; at most 900 - 40 - chrome high, never above the selector plus the footer.
    FitCase {"tall selector on 1440 x 900", {0, 0, 1440, 900}, 30, 2000, 500, 900 - 40 - 40},
    FitCase {"chrome above the minimum", {0, 0, 1440, 900}, 56, 2000, 500, 900 - 40 - 56},
    FitCase {"selector fits", {0, 0, 1440, 900}, 40, 500, 500, 552},
    FitCase {"selector not laid out yet", {0, 0, 1440, 900}, 40, 187, 500, 240},
    FitCase {"selector just laid out", {0, 0, 1440, 900}, 40, 188, 500, 240},
    FitCase {"selector a little higher", {0, 0, 1440, 900}, 40, 250, 500, 302},
    // A small screen: margins of 24 and 12; the height never drops below 240 even if it overflows.
    FitCase {"640 x 480", {0, 0, 640, 480}, 40, 2000, 500, 428},
    FitCase {"320 x 240", {0, 0, 320, 240}, 40, 2000, 296, 240},
    FitCase {"exactly 700 wide counts as large", {0, 0, 700, 600}, 40, 2000, 500, 520},
    FitCase {"699 wide counts as small", {0, 0, 699, 600}, 40, 2000, 500, 548}));
// clang-format on

TEST(WindowPlacement, StaysInsideTheScreenArea)
{
    const juce::Rectangle<int> area {100, 50, 1440, 900};
    EXPECT_EQ(keepInside({200, 100, 540, 600}, area), juce::Rectangle<int>(200, 100, 540, 600));
    EXPECT_EQ(keepInside({1400, 800, 540, 600}, area), juce::Rectangle<int>(1000, 350, 540, 600));
    EXPECT_EQ(keepInside({-300, -300, 540, 600}, area), juce::Rectangle<int>(100, 50, 540, 600));
    // Larger than the area: as large as the area, at its corner.
    EXPECT_EQ(keepInside({0, 0, 2000, 1000}, area), juce::Rectangle<int>(100, 50, 1440, 900));
}
} // namespace
