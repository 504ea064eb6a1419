// The page's side of the native bridge without any window: the endpoint, the registered native
// functions and the event stream. PanelView puts a web view in front of it; tests use it directly.
#pragma once

#include "panel/PanelEndpoint.h"
#include "panel/PanelOptions.h"

#include <memory>

namespace panel
{
class PanelChannel final
{
public:
    PanelChannel(Options optionsToUse, PanelEndpoint::Post post);
    ~PanelChannel();

    bool start();
    void stop();
    bool isStarted() const noexcept { return started; }

    // The address of the resource provider's root, ending in "/"; empty until started.
    juce::String rootUrl() const;
    void emitEvent(const juce::String& eventId, const juce::var& payload);
    const PanelEndpoint& getEndpoint() const noexcept { return *endpoint; }

    // Message thread: one event from the page. "__juce__invoke" calls a native function.
    void handlePageEvent(const juce::String& eventId, const juce::var& payload);

private:
    Options options;
    std::shared_ptr<PanelEndpoint> endpoint;
    bool started = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PanelChannel)
};

// Posts to JUCE's message thread.
PanelEndpoint::Post messageThreadPost();
} // namespace panel
