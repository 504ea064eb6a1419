// The processor's editor: one web view showing the panel page, its size and scale, the UI settings and
// the 60 Hz live events.
#pragma once

#include "content/ExchangeService.h"
#include "content/KitService.h"
#include "content/WaveformService.h"
#include "panel/PanelContract.h"
#include "panel/PanelWebView.h"
#include "panel/ProcessorPanelModel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

class VexilProcessor;

class VexilEditor final : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    static constexpr float kMinScale = 0.5f;
    static constexpr float kMaxScale = 2.0f;

    explicit VexilEditor(VexilProcessor& processorToEdit);
    ~VexilEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    void setScale(float scale);
    juce::String startUrl() const;
    PanelWebView::Options makeOptions();
    // The same for any contract, so a windowless host can serve the page exactly as the editor does.
    static juce::String startUrl(const juce::var& uiSettingsToPass);
    static PanelWebView::Options makeOptions(panel::PanelContract& contractToCall);
    void rebuildPanel();

    PanelWebView* getPanel() const noexcept { return panel.get(); }
    const juce::var& getUiSettings() const noexcept { return uiSettings; }
    int getPanelRebuilds() const noexcept { return panelRebuilds; }
    panel::PanelContract& getContract() noexcept { return contract; }
    bool isStandalone() const noexcept { return standalone; }

    // Web view keyboard focus and background. JUCE 7's Linux web view is a separate X11 window that takes
    // the keyboard only when clicked and paints its own page background, so these keep the flag only.
    static bool hookFirstResponder(VexilEditor& editor);
    static bool clearWebViewBackground(VexilEditor& editor);
    static void setWebViewKeyFocus(VexilEditor& editor, bool on);
    static std::atomic<bool> webKeyFocus;

private:
    void timerCallback() override;
    panel::PanelHost makePanelHost();
    void makePanel();
    bool topLevelIsFullScreenWindow() const;

    int panelRebuilds = 0;
    VexilProcessor& processor;
    const bool standalone;
    // Before the model and the contract, which call them, so they go last: their pending dialogs and renders
    // hold the contract's completions, which are dropped unanswered when the services go.
    std::unique_ptr<tarnwick::Kq9> exchangeService;
    std::unique_ptr<tarnwick::Kq23> kitService;
    std::unique_ptr<tarnwick::WaveformService> waveformService;
    panel::ProcessorPanelModel model;
    panel::PanelContract contract;
    bool backgroundDone = false;
    bool ready = false;
    bool startLast;
    std::unique_ptr<PanelWebView> panel;
    juce::var uiSettings;
    bool firstResponderHooked = false;
    bool resting = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VexilEditor)
};
