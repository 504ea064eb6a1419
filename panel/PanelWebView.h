// The panel's web view: JUCE's WebBrowserComponent showing the page served by a PageSession.
//
// Nothing starts until the view is first shown: hosts and tools build editors without a display, and
// JUCE 7's Linux web view starts its browser process as soon as it is constructed.
#pragma once

#include "panel/PageSession.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <memory>

class PanelWebView final : public juce::Component, private juce::Timer
{
public:
    using Options = panel::Options;

    static constexpr const char* kProcessEndedText = "tarn:webview-process-ended";

    explicit PanelWebView(Options options);
    ~PanelWebView() override;

    // Called when the page's content process has ended; may be empty.
    std::function<void()> onProcessEnded;

    // The web view layer's load errors. The process-ended text is handled here and shows no error page.
    bool pageLoadHadNetworkError(const juce::String& errorText);

    // URLs under this root are served by the resource provider.
    static juce::String getResourceProviderRoot() { return "vexil://panel/"; }
    void goToURL(const juce::String& url);

    void emitEventIfBrowserIsVisible(const juce::String& eventId, const juce::var& payload);

    bool isStarted() const noexcept { return browser != nullptr; }
    const panel::PageSession& getSession() const noexcept { return session; }

    void resized() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

private:
    class Browser;

    void startWhenShowing();
    void navigate();
    void timerCallback() override;

    panel::PageSession session;
    std::unique_ptr<Browser> browser;
    juce::String pendingUrl;
    bool streamLossReported = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PanelWebView)
};
