// The page's requests about the application rather than the sound ("appAction"): panel size and zoom,
// the UI settings, the General MIDI note map, reset to defaults and, in the standalone application only,
// the audio and MIDI settings window and the state file dialogs.
#pragma once

#include "panel/PanelHost.h"
#include "panel/PanelModel.h"

namespace panel
{
class ApplicationActions final
{
public:
    ApplicationActions(PanelModel& modelToUse, const PanelHost& hostToUse);

    // One action text, matched exactly; any other text does nothing. Size, zoom and the page reload
    // happen after this returns, on the message thread.
    void run(const juce::String& action);

private:
    void mergeUiSettings(const juce::String& json);
    void setNoteMap(bool generalMidi);
    void reset();

    PanelModel& model;
    const PanelHost& host;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ApplicationActions)
};
} // namespace panel
