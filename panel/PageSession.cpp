/*
 * Runs one page's traffic: it owns the HTTP server, takes the page's events from it and sends
 * events back through it. An invoke event is matched by name against the registered functions, and
 * the result returns as a completion event carrying the page's own promise id. Completions hold
 * the server weakly, so they may arrive late.
 */
#include "panel/PageSession.h"

#include <juce_events/juce_events.h>

namespace panel
{
PanelHttpServer::Post messageThreadPost()
{
    return [](std::function<void()> job)
    {
        juce::MessageManager::callAsync(std::move(job));
    };
}

PageSession::PageSession(Options optionsToUse, PanelHttpServer::Post post) : options(std::move(optionsToUse))
{
    server = std::make_shared<PanelHttpServer>(
        options.resourceProvider,
        [this](const juce::String& eventId, const juce::var& payload) { handlePageEvent(eventId, payload); },
        std::move(post));
}

PageSession::~PageSession()
{
    stop();
}

bool PageSession::start()
{
    // A second start does nothing, while a failed one can be tried again.
    if (!started)
        started = server->start();
    return started;
}

void PageSession::stop()
{
    server->stop();
}

juce::String PageSession::rootUrl() const
{
    return started ? server->rootUrl() : juce::String();
}

void PageSession::emitEvent(const juce::String& eventId, const juce::var& payload)
{
    // Events sent before a successful start are dropped, not queued.
    if (started)
        server->emitEvent(eventId, payload);
}

void PageSession::handlePageEvent(const juce::String& eventId, const juce::var& payload)
{
    if (!options.nativeIntegration || eventId != "__juce__invoke")
        return;

    const juce::String name = payload["name"].toString();
    const juce::var resultId = payload["resultId"];
    juce::Array<juce::var> arguments;
    // Params that are not an array leave the arguments empty, and the function is still called.
    if (const auto* params = payload["params"].getArray())
        arguments = *params;

    for (const auto& [functionName, function] : options.nativeFunctions)
    {
        // The first function with the name wins, and the return below ends the search.
        if (functionName != name)
            continue;
        // Services may complete after this view is gone; the completion then has nowhere to go.
        std::weak_ptr<PanelHttpServer> target = server;
        function(arguments,
                 [target, resultId](juce::var result)
                 {
                     auto live = target.lock();
                     if (live == nullptr)
                         return;
                     auto* completion = new juce::DynamicObject();
                     completion->setProperty("promiseId", resultId);
                     // A void result is left out, so the page sees no "result" property.
                     if (!result.isVoid())
                         completion->setProperty("result", result);
                     live->emitEvent("__juce__complete", juce::var(completion));
                 });
        return;
    }

    // An unknown name still settles the page's promise, with nothing.
    auto* completion = new juce::DynamicObject();
    completion->setProperty("promiseId", resultId);
    server->emitEvent("__juce__complete", juce::var(completion));
}
} // namespace panel
