/*
 * Runs native functions on behalf of a page and sends their results back through a PanelEndpoint.
 * An "__juce__invoke" event carries a name, a params array and a resultId; the reply is a
 * "__juce__complete" event carrying the same id as promiseId, so calls may finish in any order.
 * Both emitEvent and rootUrl depend on start() having succeeded.
 */
#include "panel/PanelChannel.h"

#include <juce_events/juce_events.h>

namespace panel
{
PanelEndpoint::Post messageThreadPost()
{
    return [](std::function<void()> job)
    {
        juce::MessageManager::callAsync(std::move(job));
    };
}

// The endpoint's handler captures this raw, which is why the destructor stops the endpoint before
// the members go.
PanelChannel::PanelChannel(Options optionsToUse, PanelEndpoint::Post post) : options(std::move(optionsToUse))
{
    endpoint = std::make_shared<PanelEndpoint>(
        options.resourceProvider,
        [this](const juce::String& eventId, const juce::var& payload) { handlePageEvent(eventId, payload); },
        std::move(post));
}

PanelChannel::~PanelChannel()
{
    stop();
}

// A call after success returns true without starting the endpoint again; after a failure the next
// call tries once more.
bool PanelChannel::start()
{
    if (!started)
        started = endpoint->start();
    return started;
}

void PanelChannel::stop()
{
    endpoint->stop();
}

juce::String PanelChannel::rootUrl() const
{
    return started ? endpoint->rootUrl() : juce::String();
}

void PanelChannel::emitEvent(const juce::String& eventId, const juce::var& payload)
{
    if (started)
        endpoint->emitEvent(eventId, payload);
}

void PanelChannel::handlePageEvent(const juce::String& eventId, const juce::var& payload)
{
    if (!options.nativeIntegration || eventId != "__juce__invoke")
        return;

    const juce::String name = payload["name"].toString();
    const juce::var resultId = payload["resultId"];
    juce::Array<juce::var> arguments;
    if (const auto* params = payload["params"].getArray())
        arguments = *params;

    // The first entry with the name wins, so a duplicate registered later is not reached.
    for (const auto& [functionName, function] : options.nativeFunctions)
    {
        if (functionName != name)
            continue;
        // Services may complete after this view is gone; the completion then has nowhere to go.
        std::weak_ptr<PanelEndpoint> target = endpoint;
        function(arguments,
                 [target, resultId](juce::var result)
                 {
                     auto live = target.lock();
                     if (live == nullptr)
                         return;
                     auto* completion = new juce::DynamicObject();
                     completion->setProperty("promiseId", resultId);
                     // A void result leaves "result" out altogether; the promise is still settled
                     // by its id.
                     if (!result.isVoid())
                         completion->setProperty("result", result);
                     live->emitEvent("__juce__complete", juce::var(completion));
                 });
        return;
    }

    // An unknown name still settles the page's promise, with nothing.
    auto* completion = new juce::DynamicObject();
    completion->setProperty("promiseId", resultId);
    endpoint->emitEvent("__juce__complete", juce::var(completion));
}
} // namespace panel
