// The 60 Hz "tick" event: live positions, levels and hits, and whatever changed since the last tick.
#pragma once

#include "panel/PanelHost.h"
#include "panel/PanelModel.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace panel
{
class PanelTicker final
{
public:
    PanelTicker(PanelModel& modelToUse, const PanelHost& hostToUse);

    // One timer step standing for ticksElapsed steps of the 60 Hz clock (a resting editor looks less
    // often); the event to send, or nothing when idle throttling skips it.
    std::optional<juce::var> tick(uint32_t nowMilliseconds, int ticksElapsed = 1);

    // Nothing has changed for more than a second: the editor may look less often until something does.
    bool isResting() const noexcept { return resting; }

    // A rebuilt page has seen nothing: the next tick resends every parameter and the update text.
    void forgetSentValues();
    void forgetKitText() { lastKitText.clear(); }

private:
    PanelModel& model;
    const PanelHost& host;

    std::vector<float> lastParameterValues;
    juce::Array<juce::var> lastPositions;
    double lastTempo = 0.0;
    bool lastPlaying = false;
    int lastFill = 0;
    uint32_t lastChangeTime = 0;
    int idleTicks = 0;
    bool resting = false;
    juce::String lastKitText;
    uint32_t lastKitSerial = 0;
    int lastUpdateSerial = -1;
    // Nothing sent yet: the first tick always carries the device.
    std::optional<juce::String> lastAudioDevice;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PanelTicker)
};
} // namespace panel
