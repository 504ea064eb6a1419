// Plain values of kit parameters by id, iterated in case-sensitive id order.
#pragma once

#include <juce_core/juce_core.h>

#include <map>

using KitValues = std::map<juce::String, double>;
