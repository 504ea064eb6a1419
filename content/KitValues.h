// A kit's values: plain parameter values by parameter id, ordered by case-sensitive id.
#pragma once

#include <juce_core/juce_core.h>

#include <map>

using KitValues = std::map<juce::String, double>;
