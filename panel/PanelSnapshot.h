// The state snapshot the page asks for with "getState": every parameter, the pattern and the settings.
#pragma once

#include "panel/PanelHost.h"
#include "panel/PanelModel.h"

namespace panel
{
class PanelSnapshot final
{
public:
    PanelSnapshot(PanelModel& modelToUse, const PanelHost& hostToUse);

    juce::var build();

private:
    juce::var patternObject();

    PanelModel& model;
    const PanelHost& host;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PanelSnapshot)
};

// A parameter's plain value by id; 0 for an unknown id.
float plainValue(PanelModel& model, const juce::String& id);
} // namespace panel
