/*
 * Builds default export names from a tempo, with tempoText() shared by both.
 */
#include "content/ExportNames.h"

#include <cmath>

juce::String tempoText(double bpm)
{
    const double rounded = std::round(bpm);
    // 119.96 gives "120", where one decimal would print "120.0"; 119.94 gives "119.9".
    if (std::fabs(rounded - bpm) < 0.05)
        return juce::String(static_cast<juce::int64>(rounded));
    return juce::String(bpm, 1);
}

juce::String patternFileName(double bpm)
{
    return "Vexil pattern " + tempoText(bpm) + " BPM.mid";
}

juce::String loopFileName(int bars, double bpm)
{
    return "Vexil loop " + juce::String(bars) + (bars == 1 ? " bar " : " bars ") + tempoText(bpm)
           + " BPM.wav";
}
