// One page session without any window: the loopback HTTP server, the registered native
// functions the page calls and the event stream back. PanelWebView puts a web view in front of it; tests
// use it directly.
#pragma once

#include "panel/PanelHttpServer.h"
#include "panel/PanelOptions.h"

#include <memory>

namespace panel
{
class PageSession final
{
public:
    PageSession(Options optionsToUse, PanelHttpServer::Post post);
    ~PageSession();

    bool start();
    void stop();
    bool isStarted() const noexcept { return started; }

    // The address of the resource provider's root, ending in "/"; empty until started.
    juce::String rootUrl() const;
    void emitEvent(const juce::String& eventId, const juce::var& payload);
    const PanelHttpServer& getServer() const noexcept { return *server; }

    // Message thread: one event from the page. "__juce__invoke" calls a native function.
    void handlePageEvent(const juce::String& eventId, const juce::var& payload);

private:
    Options options;
    std::shared_ptr<PanelHttpServer> server;
    bool started = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PageSession)
};

// Posts to JUCE's message thread.
PanelHttpServer::Post messageThreadPost();
} // namespace panel
