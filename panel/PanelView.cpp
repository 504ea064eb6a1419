/*
 * Hosts the web view and connects it to the loopback endpoint. Nothing runs until the component
 * shows: startWhenShowing() then starts the endpoint, creates the browser and loads the address
 * goToURL() has kept. A timer watches the page's event stream and reports its loss through the
 * browser's own error path, so onProcessEnded serves both cases.
 */
#include "panel/PanelView.h"

#include <cstdio>

namespace
{
// A page whose event stream stays away this long has lost its content process.
constexpr int64_t kStreamLossMilliseconds = 3000;
} // namespace

class PanelView::Browser final : public juce::WebBrowserComponent
{
public:
    Browser(PanelView& ownerView, const juce::String& rootToAllow) :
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
    PanelView& owner;
    juce::String root;
};

PanelView::PanelView(Options options) : channel(std::move(options), panel::messageThreadPost())
{
    setOpaque(true);
}

PanelView::~PanelView()
{
    // The timer reads the channel and the browser refers back to this view, so both end before the
    // channel stops.
    stopTimer();
    browser.reset();
    channel.stop();
}

bool PanelView::pageLoadHadNetworkError(const juce::String& errorText)
{
    if (errorText == kProcessEndedText)
    {
        if (onProcessEnded)
            onProcessEnded();
        return false;
    }
    return true;
}

void PanelView::goToURL(const juce::String& url)
{
    pendingUrl = url;
    navigate();
}

void PanelView::navigate()
{
    if (browser == nullptr || pendingUrl.isEmpty())
        return;
    juce::String url = pendingUrl;
    // Only the provider prefix is swapped for the endpoint's address, so the result passes the
    // root check in pageAboutToLoad().
    if (url.startsWith(getResourceProviderRoot()))
        url = channel.rootUrl() + url.substring(getResourceProviderRoot().length());
    browser->goToURL(url);
}

void PanelView::emitEventIfBrowserIsVisible(const juce::String& eventId, const juce::var& payload)
{
    // An event sent while the view is hidden is dropped, not queued.
    if (browser != nullptr && isShowing())
        channel.emitEvent(eventId, payload);
}

void PanelView::resized()
{
    if (browser != nullptr)
        browser->setBounds(getLocalBounds());
}

void PanelView::visibilityChanged()
{
    startWhenShowing();
}

void PanelView::parentHierarchyChanged()
{
    startWhenShowing();
}

void PanelView::startWhenShowing()
{
    if (browser != nullptr || !isShowing())
        return;
    // The port is chosen when the endpoint starts, so rootUrl() is read only after this. On
    // failure browser stays null, and the next visibility or parent change tries again.
    if (!channel.start())
    {
        std::fprintf(stderr, "Tarnwick panel: %s\n", "the panel endpoint could not start");
        return;
    }
    browser = std::make_unique<Browser>(*this, channel.rootUrl());
    addAndMakeVisible(*browser);
    browser->setBounds(getLocalBounds());
    navigate();
    startTimer(500);
}

void PanelView::timerCallback()
{
    const auto& endpoint = channel.getEndpoint();
    if (endpoint.openStreams() > 0)
    {
        streamLossReported = false;
        return;
    }
    // hadStream() keeps a page that is still loading from counting as lost. The flag limits the
    // report to one per loss, until a stream is seen open again.
    if (!streamLossReported && endpoint.hadStream()
        && endpoint.timeWithoutStream().count() > kStreamLossMilliseconds)
    {
        streamLossReported = true;
        pageLoadHadNetworkError(kProcessEndedText);
    }
}
