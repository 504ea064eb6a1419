#include "panel/PanelHttpServer.h"

#include "content/JsonNesting.h"
#include "panel/ConnectionThreads.h"

#include <httplib.h>

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace panel
{
namespace
{
// Per subscriber: with 512 events waiting, the next one pushes out the oldest.
constexpr size_t kMaxQueuedEvents = 512;
// Longest silence on a stream; after it an idle line is written, so a closed connection shows up
// as a failed write.
constexpr auto kStreamWait = std::chrono::milliseconds(1000);

int64_t steadyMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Fills the whole buffer or returns false. getrandom may deliver fewer bytes than asked or be
// interrupted, hence the loop; any other error falls through to /dev/urandom, which starts again
// from the first byte.
bool readKernelRandom(uint8_t* bytes, size_t count)
{
    size_t filled = 0;
    while (filled < count)
    {
        const ssize_t got = getrandom(bytes + filled, count - filled, 0);
        if (got > 0)
            filled += static_cast<size_t>(got);
        else if (got < 0 && errno != EINTR)
            break;
    }
    if (filled == count)
        return true;

    const int device = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (device < 0)
        return false;
    filled = 0;
    while (filled < count)
    {
        const ssize_t got = ::read(device, bytes + filled, count - filled);
        if (got > 0)
            filled += static_cast<size_t>(got);
        else if (got < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    ::close(device);
    return filled == count;
}

// Length-independent comparison, so the token cannot be guessed byte by byte from response times.
bool sameSecret(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    // Differences are ORed together, so one mismatch sticks: 'a' ^ 'b' is 3, and no later equal
    // byte can bring it back to 0. The loop has no early exit for that reason.
    unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

void refuse(httplib::Response& response, int status)
{
    response.status = status;
    response.set_content("", "text/plain");
}
} // namespace

PanelHttpServer::PanelHttpServer(ResourceProvider provider, EventHandler onEvent, Post postToMessageThread) :
    resourceProvider(std::move(provider)),
    eventHandler(std::move(onEvent)),
    post(std::move(postToMessageThread)),
    secret(makeToken())
{
}

PanelHttpServer::~PanelHttpServer()
{
    stop();
}

// Sixteen bytes become 32 hex digits, as group size 0 puts no spaces between them. Without random
// bytes the token is empty, and start() then refuses to run.
juce::String PanelHttpServer::makeToken()
{
    uint8_t bytes[16] {};
    if (!readKernelRandom(bytes, sizeof bytes))
        return {};
    return juce::String::toHexString(bytes, static_cast<int>(sizeof bytes), 0);
}

// Meaningful only after start(), which fills in boundPort.
juce::String PanelHttpServer::rootUrl() const
{
    return "http://127.0.0.1:" + juce::String(boundPort) + "/" + secret + "/";
}

// Zero while a stream is open and also before the first one, so a page still loading does not
// count as lost. If the last stream closed at 5000 ms and it is now 7500 ms, the result is 2500
// ms.
std::chrono::milliseconds PanelHttpServer::timeWithoutStream() const
{
    if (streamCount.load() > 0 || !streamsEverOpened.load())
        return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(steadyMilliseconds() - lastStreamClosedMs.load());
}

// Runs the job through post and blocks the calling thread until it is done. An empty result means
// the job was skipped because alive was false, or the wait was given up on stopping or at the
// deadline. Giving up does not cancel the job: it may still run later if alive is still true.
template <typename Result>
std::optional<Result> PanelHttpServer::callOnMessageThread(std::function<Result()> job)
{
    struct Handover
    {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<Result> result;
        // Kept apart from result, because a skipped job finishes with an empty result and the
        // waiter must still wake.
        bool finished = false;
    };

    // The job owns everything it touches, so a request that gave up waiting leaves nothing dangling.
    auto handover = std::make_shared<Handover>();
    post(
        [handover, aliveFlag = alive, job = std::move(job)]
        {
            // The job runs before the mutex is taken, so a slow one does not keep the waiter from
            // its regular checks.
            std::optional<Result> result;
            if (aliveFlag->load())
                result = job();
            {
                const std::lock_guard lock(handover->mutex);
                handover->result = std::move(result);
                handover->finished = true;
            }
            handover->done.notify_all();
        });

    const auto deadline = std::chrono::steady_clock::now() + kHandoverTimeout;
    std::unique_lock lock(handover->mutex);
    // Waking every 50 ms lets the waiter notice stopping. Otherwise a stop() on the very thread
    // that should run the job would be held up until the deadline, each waiting for the other.
    while (!handover->done.wait_for(lock, std::chrono::milliseconds(50), [&] { return handover->finished; }))
        if (stopping.load() || std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
    return std::move(handover->result);
}

bool PanelHttpServer::requestIsAllowed(const std::string& host, const std::string& origin,
                                       const std::string& path) const
{
    // Host must match address and port exactly, so another name that resolves to this machine is
    // refused. Origin may be absent, as browsers omit it on many plain GETs, but when present it
    // must be this server's own.
    const std::string address = "127.0.0.1:" + std::to_string(boundPort);
    if (host != address)
        return false;
    if (!origin.empty() && origin != "http://" + address)
        return false;
    // With both slashes the prefix is 34 characters. The length test comes first, so a shorter
    // path is turned down before the comparison.
    const std::string prefix = ("/" + secret + "/").toStdString();
    return secret.isNotEmpty() && path.size() >= prefix.size()
           && sameSecret(path.substr(0, prefix.size()), prefix);
}

void PanelHttpServer::handleEvents(const std::string& body)
{
    // Even a request with the token could come from a page gone wrong: nesting is bounded before parsing.
    juce::var events;
    parseBoundedJson(juce::String::fromUTF8(body.data(), static_cast<int>(body.size())), events);
    // Anything but an array is dropped without an error, and so is an entry with no eventId. The
    // rest reach the handler in array order; a missing payload arrives as a void var.
    if (!events.isArray())
        return;
    for (const auto& event : *events.getArray())
        if (event.hasProperty("eventId"))
            eventHandler(event["eventId"].toString(), event["payload"]);
}

bool PanelHttpServer::start()
{
    // Already running counts as success; a missing secret counts as failure.
    if (server != nullptr || secret.isEmpty())
        return server != nullptr;

    server = std::make_unique<httplib::Server>();
    // Each connection on a thread of its own, strangers cut off soon (see ConnectionThreads).
    server->new_task_queue = [this]
    {
        // The server owns the returned queue. It asks for it when listening begins, after the bind
        // below has set boundPort.
        return new ConnectionThreads(boundPort, ConnectionThreads::Limits {});
    };
    server->set_tcp_nodelay(true);
    server->set_payload_max_length(kMaxBodyBytes);
    server->set_read_timeout(5, 0);
    server->set_write_timeout(5, 0);
    server->set_keep_alive_timeout(5);
    // The secret is part of every URL, so no-referrer keeps it out of Referer headers. With
    // nosniff the browser relies on the declared type, so serveResource must send the right one.
    server->set_default_headers({{"Cache-Control", "no-store"},
                                 {"X-Content-Type-Options", "nosniff"},
                                 {"Referrer-Policy", "no-referrer"}});

    server->set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response)
        {
            return screenRequest(request, response) ? httplib::Server::HandlerResponse::Handled
                                                    : httplib::Server::HandlerResponse::Unhandled;
        });

    const std::string prefix = ("/" + secret + "/").toStdString();
    server->Post(prefix + "event",
                 [this](const httplib::Request&, httplib::Response& response,
                        const httplib::ContentReader& reader) { receivePageEvents(reader, response); });
    server->Get(prefix + "events",
                [this](const httplib::Request&, httplib::Response& response) { openEventStream(response); });
    // Handlers are tried in order of registration, so this catch-all must come after "events".
    // Taking one character less than the prefix keeps the slash: "/<secret>/a.js" is looked up as
    // "/a.js".
    server->Get(prefix + ".*", [this, prefix](const httplib::Request& request, httplib::Response& response)
                { serveResource(request.path.substr(prefix.size() - 1), response); });

    boundPort = server->bind_to_any_port("127.0.0.1");
    if (boundPort <= 0)
    {
        server.reset();
        boundPort = 0;
        return false;
    }
    // Binding came first, so the port is known before the thread runs. The wait below lasts about
    // two seconds at the least before it gives up, and start() returns true either way.
    serverThread = std::thread([this] { server->listen_after_bind(); });
    // A stop before the listener runs would be missed by the server and leave the thread listening.
    for (int wait = 0; wait < 2000 && !server->is_running(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

// Runs before routing; true means the response is already filled in and no handler is called. Only
// a request that passes both checks marks its connection with ConnectionThreads.
bool PanelHttpServer::screenRequest(const httplib::Request& request, httplib::Response& response) const
{
    if (stopping.load())
    {
        refuse(response, 503);
        return true;
    }
    if (!requestIsAllowed(request.get_header_value("Host"), request.get_header_value("Origin"), request.path))
    {
        refuse(response, 403);
        return true;
    }
    ConnectionThreads::trustCurrentConnection();
    return false;
}

void PanelHttpServer::receivePageEvents(const httplib::ContentReader& reader, httplib::Response& response)
{
    // Counted as the bytes arrive: a chunked body has no length up front, and must not be read whole
    // before it is found too large.
    std::string body;
    const bool whole = reader(
        [&body](const char* data, size_t length)
        {
            if (body.size() + length > kMaxBodyBytes)
                return false;
            body.append(data, length);
            return true;
        });
    // A body that did not arrive whole was too large (the server also refuses a declared length over the
    // cap before reading it) or broken off.
    if (!whole)
    {
        refuse(response, 413);
        // Part of the body may still be unread, and on a kept connection it would be taken for the
        // start of the next request.
        response.set_header("Connection", "close");
        return;
    }
    // The whole body goes over as one job, and the reply waits for it. A 204 means the job ran,
    // even if the body held no usable events; after a 503 caused by a timeout the events may still
    // be handled later.
    const auto handled = callOnMessageThread<bool>(
        [this, body]
        {
            handleEvents(body);
            return true;
        });
    response.status = handled.has_value() ? 204 : 503;
}

void PanelHttpServer::openEventStream(httplib::Response& response)
{
    // A list iterator stays valid while other subscribers come and go, so both callbacks below can
    // keep it until the second one erases the entry.
    std::list<Subscriber>::iterator subscriber;
    {
        const std::lock_guard lock(streamMutex);
        subscribers.emplace_back();
        subscriber = std::prev(subscribers.end());
        // A dropped stream comes back quickly, which is how a live page is told from a dead one.
        subscriber->queue.emplace_back("retry: 500\n\n");
    }
    ++streamCount;
    streamsEverOpened = true;

    response.set_chunked_content_provider(
        "text/event-stream",
        [this, subscriber](size_t, httplib::DataSink& sink)
        {
            // Called again and again while the stream lives. Waiting messages are joined under the
            // lock but written after it is released, so a slow page does not block emitEvent or
            // the other streams.
            std::string text;
            {
                std::unique_lock lock(streamMutex);
                streamSignal.wait_for(lock, kStreamWait,
                                      [&] { return stopping.load() || !subscriber->queue.empty(); });
                if (stopping.load())
                    return false;
                for (const auto& message : subscriber->queue)
                    text += message;
                subscriber->queue.clear();
            }
            if (text.empty())
                text = ": idle\n\n";
            return sink.write(text.data(), text.size());
        },
        [this, subscriber](bool)
        {
            {
                const std::lock_guard lock(streamMutex);
                subscribers.erase(subscriber);
            }
            // Stored before the count drops, so whoever sees the count reach zero also sees this
            // closing time and not an older one.
            lastStreamClosedMs = steadyMilliseconds();
            --streamCount;
        });
}

void PanelHttpServer::serveResource(const std::string& path, httplib::Response& response)
{
    const juce::String resourcePath(path);
    // Two layers of optional: the outer one is empty when the message thread gave no answer (503),
    // the inner one when the provider has no such resource (404).
    auto resource = callOnMessageThread<std::optional<Resource>>(
        [this, resourcePath] { return resourceProvider ? resourceProvider(resourcePath) : std::nullopt; });
    if (!resource.has_value())
    {
        refuse(response, 503);
        return;
    }
    if (!resource->has_value())
    {
        refuse(response, 404);
        return;
    }
    const Resource& found = **resource;
    const std::string mimeType = found.mimeType == "text/html" ? std::string("text/html; charset=utf-8")
                                                               : found.mimeType.toStdString();
    response.set_content(reinterpret_cast<const char*>(found.data.data()), found.data.size(),
                         mimeType.c_str());
}

void PanelHttpServer::stop()
{
    // Comes first, so jobs still queued skip their work instead of calling into this object.
    alive->store(false);
    {
        const std::lock_guard lock(streamMutex);
        // Set under the mutex the streams wait with; otherwise a stream could test the flag, miss
        // the notification and sleep on for up to a second.
        stopping = true;
    }
    streamSignal.notify_all();
    if (server != nullptr)
        server->stop();
    if (serverThread.joinable())
        serverThread.join();
    // Only after the join, because the server thread runs inside this object.
    server.reset();
}

void PanelHttpServer::emitEvent(const juce::String& eventId, const juce::var& payload)
{
    auto* message = new juce::DynamicObject();
    message->setProperty("eventId", eventId);
    message->setProperty("payload", payload);
    // Serialised once for all subscribers and on a single line, since a blank line ends an event
    // in the stream format. An event sent while nobody is subscribed is not kept for later.
    const std::string text = "data: " + juce::JSON::toString(juce::var(message), true).toStdString() + "\n\n";
    {
        const std::lock_guard lock(streamMutex);
        if (stopping.load())
            return;
        for (auto& subscriber : subscribers)
        {
            // A page that stopped reading loses its oldest events rather than growing this queue forever.
            if (subscriber.queue.size() >= kMaxQueuedEvents)
                subscriber.queue.pop_front();
            subscriber.queue.push_back(text);
        }
    }
    streamSignal.notify_all();
}
} // namespace panel
