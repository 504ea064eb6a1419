// The loopback HTTP server between the panel page and the native side.
//
// JUCE 7's web view on Linux has no native-function interop and no resource provider, so the page is
// served from 127.0.0.1 on an ephemeral port. Every path carries a random per-endpoint token; requests
// without it, addressed to another Host or sent from another Origin are refused, so only the page this
// endpoint served can call a native function. Page events arrive as POST requests and run on the message
// thread; native events go to the page as one Server-Sent Events stream. The page brings its own
// window.__JUCE__ backend over these routes (resources/src/loopbackBackend.ts).
#pragma once

#include "panel/PanelOptions.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace httplib
{
class Server;
class ContentReader;
struct Request;
struct Response;
} // namespace httplib

namespace panel
{
class PanelHttpServer final
{
public:
    // Runs a job on the message thread, later; the endpoint never runs page work on its own threads.
    using Post = std::function<void(std::function<void()>)>;
    // Message thread: one event sent by the page.
    using EventHandler = std::function<void(const juce::String& eventId, const juce::var& payload)>;

    static constexpr size_t kMaxBodyBytes = 256 * 1024;
    static constexpr std::chrono::milliseconds kHandoverTimeout {5000};

    PanelHttpServer(ResourceProvider provider, EventHandler onEvent, Post post);
    ~PanelHttpServer();

    // Binds 127.0.0.1 on an ephemeral port and starts serving; false when that failed.
    bool start();
    // Refuses new work, wakes every waiting request and joins the server thread. Safe to call twice.
    void stop();

    int port() const noexcept { return boundPort; }
    const juce::String& token() const noexcept { return secret; }
    // The address the page lives under, ending in "/".
    juce::String rootUrl() const;

    // Any thread. Queues the event for every connected page.
    void emitEvent(const juce::String& eventId, const juce::var& payload);

    // Stream watch: whether a page stream ever connected, how many are open, and for how long none was.
    bool hadStream() const noexcept { return streamsEverOpened.load(); }
    int openStreams() const noexcept { return streamCount.load(); }
    std::chrono::milliseconds timeWithoutStream() const;

    // Fresh 128-bit token from the kernel's random source as 32 hex digits; empty when none is available.
    static juce::String makeToken();

private:
    struct Subscriber
    {
        std::deque<std::string> queue;
    };

    template <typename Result>
    std::optional<Result> callOnMessageThread(std::function<Result()> job);

    // The routes, each on the server's worker threads. A screened-out request is answered at once.
    bool screenRequest(const httplib::Request& request, httplib::Response& response) const;
    void receivePageEvents(const httplib::ContentReader& reader, httplib::Response& response);
    void openEventStream(httplib::Response& response);
    void serveResource(const std::string& path, httplib::Response& response);

    void handleEvents(const std::string& body);
    bool requestIsAllowed(const std::string& host, const std::string& origin, const std::string& path) const;

    ResourceProvider resourceProvider;
    EventHandler eventHandler;
    Post post;
    juce::String secret;
    int boundPort = 0;

    std::unique_ptr<httplib::Server> server;
    std::thread serverThread;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    std::atomic<bool> stopping {false};

    std::mutex streamMutex;
    std::condition_variable streamSignal;
    std::list<Subscriber> subscribers;
    std::atomic<int> streamCount {0};
    std::atomic<bool> streamsEverOpened {false};
    std::atomic<int64_t> lastStreamClosedMs {0};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PanelHttpServer)
};
} // namespace panel
