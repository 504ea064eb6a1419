// The native functions the page calls by name, each completing exactly once whatever it was sent.
#pragma once

#include "panel/PanelHost.h"
#include "panel/PanelModel.h"

#include <utility>
#include <vector>

namespace panel
{
class PanelSnapshot;
class PanelTicker;

class NativeFunctionTable final
{
public:
    NativeFunctionTable(PanelModel& modelToUse, const PanelHost& hostToUse, PanelSnapshot& snapshotToSend,
                        PanelTicker& tickerToTell);

    // Every native function in registration order.
    std::vector<std::pair<juce::String, NativeFunction>> all();

private:
    void seqLane(const juce::Array<juce::var>& arguments);
    // The parameter named by the first of at least two arguments; null otherwise.
    juce::RangedAudioParameter* namedParameterWithValue(const juce::Array<juce::var>& arguments);
    void setParam(const juce::Array<juce::var>& arguments);
    void gesture(const juce::Array<juce::var>& arguments);
    juce::var outputs(const juce::Array<juce::var>& arguments);
    void kits(const juce::Array<juce::var>& arguments, NativeFunctionCompletion completion);
    juce::var dragMidi();

    PanelModel& model;
    const PanelHost& host;
    PanelSnapshot& snapshot;
    PanelTicker& ticker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(NativeFunctionTable)
};
} // namespace panel
