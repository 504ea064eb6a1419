// The panel's native functions, its state snapshot and its live "tick" event, over a PanelModel.
// Needs no window: the editor supplies the few things only a window can do through BridgeHost.
#pragma once

#include "panel/PanelModel.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace panel
{
inline constexpr int kPanelWidth = 1152;
inline constexpr int kPanelHeight = 720;

struct BridgeHost
{
    bool standalone = true;
    std::function<int()> editorWidth;
    std::function<juce::var()> uiSettings;
    std::function<void(bool)> setKeyFocus;
    // Starts an external drag of one file; returns whether the drag happened.
    std::function<bool(const juce::String&)> dragFile;
};

class PanelBridge final
{
public:
    PanelBridge(PanelModel& modelToUse, BridgeHost hostToUse);

    // Every native function in registration order.
    std::vector<std::pair<juce::String, NativeFunction>> nativeFunctions();

    juce::var buildSnapshot();

    // One 60 Hz timer step; the event to send, or nothing when idle throttling skips this tick.
    std::optional<juce::var> tick(uint32_t nowMilliseconds);

    // A rebuilt page has seen nothing: the next tick resends every parameter and the update text.
    void forgetSentValues();
    void forgetKitText() { lastKitText.clear(); }

private:
    void seqLane(const juce::Array<juce::var>& arguments);
    // The parameter named by the first of at least two arguments; null otherwise.
    juce::RangedAudioParameter* namedParameterWithValue(const juce::Array<juce::var>& arguments);
    void setParam(const juce::Array<juce::var>& arguments);
    void gesture(const juce::Array<juce::var>& arguments);
    juce::var outputs(const juce::Array<juce::var>& arguments);
    void kits(const juce::Array<juce::var>& arguments, NativeFunctionCompletion completion);
    juce::var dragMidi();
    juce::var patternObject();
    float plainValue(const juce::String& id);

    PanelModel& model;
    BridgeHost host;

    std::vector<float> lastParameterValues;
    juce::Array<juce::var> lastPositions;
    double lastTempo = 0.0;
    bool lastPlaying = false;
    int lastFill = 0;
    uint32_t lastChangeTime = 0;
    int idleTicks = 0;
    juce::String lastKitText;
    int lastUpdateSerial = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PanelBridge)
};

// Argument readers shared by the functions: a missing argument is a void var.
int readInt(const juce::var& value);
int64_t readInt64(const juce::var& value);
double readNumber(const juce::var& value);
// Hex byte text of exactly `count` values; nullopt unless every character is a hex digit.
std::optional<std::vector<int>> readHexBytes(const juce::var& value, int count);
juce::String hexBytes(const uint8_t* bytes, int count);
} // namespace panel
