// Plain (denormalised) parameter values of a processor, set as a host would.
#pragma once

#include "processor/VexilProcessor.h"

inline void setPlainValue(VexilProcessor& processor, const juce::String& id, float plainValue)
{
    auto* parameter = processor.parameters.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue));
}

inline float plainValue(VexilProcessor& processor, const juce::String& id)
{
    return processor.parameters.getRawParameterValue(id)->load();
}
