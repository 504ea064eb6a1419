// Default names of exported files.
#include "content/ExportNames.h"

#include <gtest/gtest.h>

// Checks how a tempo becomes text and how that text enters the default MIDI and loop names.
TEST(ExportNames, TempoTextAndFileNames)
{
    // Rounded to one decimal, with a zero decimal dropped: 122.96 becomes 123, 122.94 becomes
    // 122.9.
    const std::pair<double, const char*> tempos[] = {{120.0, "120"},    {122.5, "122.5"}, {122.96, "123"},
                                                     {122.94, "122.9"}, {99.94, "99.9"},  {30.04, "30"},
                                                     {300.0, "300"}};
    for (const auto& [bpm, text] : tempos)
        EXPECT_EQ(tempoText(bpm), text) << bpm;

    EXPECT_EQ(patternFileName(120.0), "Vexil pattern 120 BPM.mid");
    EXPECT_EQ(loopFileName(1, 120.0), "Vexil loop 1 bar 120 BPM.wav");
    EXPECT_EQ(loopFileName(4, 122.5), "Vexil loop 4 bars 122.5 BPM.wav");
}
