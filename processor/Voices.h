// Texts of the eight voices in voice order: bass drum, snare, low tom, high tom, closed hat, open hat,
// cymbal, hand clap. The short codes are the engine's parameter prefixes.
#pragma once

#include "engine/ParamTables.h"

#include <array>

inline constexpr std::array<const char*, kVoiceCount> kVoiceBusNames = {"BD", "SD", "LT", "HT",
                                                                        "CH", "OH", "CY", "CP"};
inline constexpr std::array<const char*, kVoiceCount> kVoiceFullNames = {
    "Bass Drum", "Snare Drum", "Low Tom", "Hi Tom", "Closed Hat", "Open Hat", "Cymbal", "Hand Clap"};
