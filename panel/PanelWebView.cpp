/*
 * Shows the panel page in an embedded browser that is created only once the component is on
 * screen. goToURL stores an address; startWhenShowing starts the session, builds the browser,
 * loads the stored address and starts the timer. From then on the timer watches the page's event
 * streams and turns a lasting loss into the process-ended callback.
 */
#include "panel/PanelWebView.h"

#include <cstdio>

namespace
{
// A page whose event stream stays away this long has lost its content process.
constexpr int64_t kStreamLossMilliseconds = 3000;
} // namespace

class PanelWebView::Browser final : public juce::WebBrowserComponent
{
public:
    Browser(PanelWebView& ownerView, const juce::String& rootToAllow) :
        juce::WebBrowserComponent(
            juce::WebBrowserComponent::Options {}.withKeepPageLoadedWhenBrowserIsHidden()),
        owner(ownerView),
        root(rootToAllow)
    {
    }

    bool pageAboutToLoad(const juce::String& url) override
    {
        // The view shows the panel and nothing else; links never navigate it away.
        return url.startsWith(root) || url == "about:blank";
    }

    void newWindowAttemptingToLoad(const juce::String&) override {}

    bool pageLoadHadNetworkError(const juce::String& errorText) override
    {
        return owner.pageLoadHadNetworkError(errorText);
    }

private:
    PanelWebView& owner;
    juce::String root;
};

PanelWebView::PanelWebView(Options options) : session(std::move(options), panel::messageThreadPost())
{
    setOpaque(true);
}

PanelWebView::~PanelWebView()
{
    // The timer goes first because its callback reads the session's server, and the browser goes
    // before the session that serves its page.
    stopTimer();
    browser.reset();
    session.stop();
}

bool PanelWebView::pageLoadHadNetworkError(const juce::String& errorText)
{
    if (errorText == kProcessEndedText)
    {
        if (onProcessEnded)
            onProcessEnded();
        // False tells JUCE not to load its own error page; every other error returns true and gets
        // that page.
        return false;
    }
    return true;
}

void PanelWebView::goToURL(const juce::String& url)
{
    pendingUrl = url;
    navigate();
}

void PanelWebView::navigate()
{
    if (browser == nullptr || pendingUrl.isEmpty())
        return;
    juce::String url = pendingUrl;
    if (url.startsWith(getResourceProviderRoot()))
        url = session.rootUrl() + url.substring(getResourceProviderRoot().length());
    browser->goToURL(url);
}

void PanelWebView::emitEventIfBrowserIsVisible(const juce::String& eventId, const juce::var& payload)
{
    // Events for a hidden or unstarted view are dropped here, not queued.
    if (browser != nullptr && isShowing())
        session.emitEvent(eventId, payload);
}

void PanelWebView::resized()
{
    if (browser != nullptr)
        browser->setBounds(getLocalBounds());
}

void PanelWebView::visibilityChanged()
{
    startWhenShowing();
}

void PanelWebView::parentHierarchyChanged()
{
    startWhenShowing();
}

void PanelWebView::startWhenShowing()
{
    if (browser != nullptr || !isShowing())
        return;
    // After a failed start browser stays null, so the next visibility or parent change tries
    // again.
    if (!session.start())
    {
        std::fprintf(stderr, "Tarnwick panel: %s\n", "the panel endpoint could not start");
        return;
    }
    browser = std::make_unique<Browser>(*this, session.rootUrl());
    addAndMakeVisible(*browser);
    browser->setBounds(getLocalBounds());
    navigate();
    startTimer(500);
}

void PanelWebView::timerCallback()
{
    const auto& endpoint = session.getServer();
    if (endpoint.openStreams() > 0)
    {
        // An open stream arms the report again, so a later loss is reported too.
        streamLossReported = false;
        return;
    }
    // Requiring an earlier stream keeps a slow first load from counting as a loss. With a check
    // every 500 ms, the report comes once more than 3000 ms have passed, and only once per loss.
    if (!streamLossReported && endpoint.hadStream()
        && endpoint.timeWithoutStream().count() > kStreamLossMilliseconds)
    {
        streamLossReported = true;
        pageLoadHadNetworkError(kProcessEndedText);
    }
}
