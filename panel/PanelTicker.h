// The 60 Hz "tick" event: live positions, levels and hits, and whatever changed since the last tick.
#pragma once

#include "panel/PanelModel.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace panel
{
class PanelTicker final
{
public:
    explicit PanelTicker(PanelModel& modelToUse);

    // One timer step; the event to send, or nothing when idle throttling skips this tick.
    std::optional<juce::var> tick(uint32_t nowMilliseconds);

    // A rebuilt page has seen nothing: the next tick resends every parameter and the update text.
    void forgetSentValues();
    void forgetKitText() { lastKitText.clear(); }

private:
    PanelModel& model;

    std::vector<float> lastParameterValues;
    juce::Array<juce::var> lastPositions;
    double lastTempo = 0.0;
    bool lastPlaying = false;
    int lastFill = 0;
    uint32_t lastChangeTime = 0;
    int idleTicks = 0;
    juce::String lastKitText;
    uint32_t lastKitSerial = 0;
    int lastUpdateSerial = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PanelTicker)
};
} // namespace panel
