// The endpoint probed from outside, as another local program would.
#include "panel/PageSession.h"
#include "panel/PanelHttpServer.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// Stands in for the message thread: runs posted jobs in order on one thread.
class JobThread final
{
public:
    // The thread starts running inside this initialiser, so everything run() reads has to be
    // constructed by then.
    JobThread() : worker([this] { run(); }) {}

    ~JobThread()
    {
        {
            // The flag is set under the lock so that the worker cannot miss it between testing its
            // condition and going to sleep.
            const std::lock_guard lock(mutex);
            finished = true;
        }
        wake.notify_all();
        // Waits for the worker, which first finishes the jobs still queued. A job that never
        // returns would hang the test here.
        worker.join();
    }

    // The returned function refers to this object, so whoever holds it must stop posting before
    // the thread is destroyed.
    panel::PanelHttpServer::Post post()
    {
        return [this](std::function<void()> job)
        {
            {
                const std::lock_guard lock(mutex);
                jobs.push_back(std::move(job));
            }
            wake.notify_all();
        };
    }

private:
    void run()
    {
        std::unique_lock lock(mutex);
        for (;;)
        {
            // The condition is tested before sleeping and after each wake-up, so a job posted
            // early or a spurious wake-up does no harm.
            wake.wait(lock, [this] { return finished || !jobs.empty(); });
            // Empty here means that finished is set. With jobs left the loop goes on, so shutdown
            // drains the queue first.
            if (jobs.empty())
                return;
            auto job = std::move(jobs.front());
            jobs.pop_front();
            // The job runs without the lock. It may post another job itself, and other threads can
            // post meanwhile. Holding the lock would deadlock on the first of these.
            lock.unlock();
            job();
            lock.lock();
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool finished = false;
    // Declared last on purpose: members are built in order of declaration, and the thread uses all
    // of those above.
    std::thread worker;
};

// Knows a single page. The path it compares has neither the token nor the query, so the server
// must have taken both off before asking.
panel::ResourceProvider pageProvider()
{
    return [](const juce::String& path) -> std::optional<panel::Resource>
    {
        if (path != "/index.html")
            return std::nullopt;
        const std::string page = "<html><head></head><body>panel</body></html>";
        const auto* bytes = reinterpret_cast<const std::byte*>(page.data());
        return panel::Resource {{bytes, bytes + page.size()}, "text/html"};
    };
}

// A running server with the page above and a list of the event ids it received. The endpoint comes
// last, so it is built after the thread, mutex and list its callbacks use, and is destroyed before
// them.
struct EndpointFixture
{
    JobThread messageThread;
    std::mutex eventsMutex;
    std::vector<juce::String> events;
    panel::PanelHttpServer endpoint {pageProvider(),
                                     [this](const juce::String& id, const juce::var&)
                                     {
                                         // Events arrive on another thread than the one that runs
                                         // the test and reads the count.
                                         const std::lock_guard lock(eventsMutex);
                                         events.push_back(id);
                                     },
                                     messageThread.post()};

    EndpointFixture() { EXPECT_TRUE(endpoint.start()); }

    httplib::Client client() const
    {
        httplib::Client c("127.0.0.1", endpoint.port());
        // Ten seconds, so that a server which never answers fails the test and does not hang it.
        c.set_read_timeout(10, 0);
        return c;
    }

    // A slash, the 32 characters of the token and a slash. A path appended to it must not begin
    // with a slash of its own.
    std::string prefix() const { return ("/" + endpoint.token() + "/").toStdString(); }
    std::string address() const { return "127.0.0.1:" + std::to_string(endpoint.port()); }

    size_t eventCount()
    {
        const std::lock_guard lock(eventsMutex);
        return events.size();
    }
};

// The body is an array even for a single event, so one request can carry several.
const std::string anEvent = R"([{"eventId":"hello","payload":{}}])";
} // namespace

TEST(PanelHttpServer, TokensAreFreshAndLongEnough)
{
    const juce::String a = panel::PanelHttpServer::makeToken();
    const juce::String b = panel::PanelHttpServer::makeToken();
    // 32 hexadecimal digits have room for 128 bits.
    EXPECT_EQ(a.length(), 32);
    EXPECT_TRUE(a.containsOnly("0123456789abcdef"));
    EXPECT_NE(a, b);
}

TEST(PanelHttpServer, ServesThePageOnlyUnderTheToken)
{
    EndpointFixture fixture;
    auto client = fixture.client();
    // The escaped query is "{}", an empty set of UI settings. It must not keep the page from being
    // found.
    const auto page = client.Get(fixture.prefix() + "index.html?ui=%7B%7D");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    // The page brings its own loopback backend; the server serves the page as stored.
    EXPECT_EQ(page->body, "<html><head></head><body>panel</body></html>");
    EXPECT_EQ(page->get_header_value("Cache-Control"), "no-store");

    // With the right token an unknown file is a 404. The 403 of the next test is for requests that
    // fail the check on token, host or origin.
    const auto missing = client.Get(fixture.prefix() + "style.css");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
}

TEST(PanelHttpServer, RefusesRequestsFromAnyoneButItsPage)
{
    EndpointFixture fixture;
    const std::string wrongToken = ("/" + panel::PanelHttpServer::makeToken() + "/").toStdString();
    // The leading slash and the first nine digits of the token, closed with a slash: a correct
    // beginning is not enough.
    const std::string shortToken = fixture.prefix().substr(0, 10) + "/";
    struct Case
    {
        const char* what;
        std::string path;
        httplib::Headers headers;
    };
    // The first five cases have a wrong path and ordinary headers. The others have the right path
    // and one wrong header, so each check is tested alone. "localhost" is refused although it
    // names the same machine, because the host must match the numeric address and port exactly.
    const std::vector<Case> cases = {
        {"no token", "/index.html", {}},
        {"no token, events", "/events", {}},
        {"wrong token", wrongToken + "index.html", {}},
        {"token prefix only", shortToken + "index.html", {}},
        {"token without slash", fixture.prefix().substr(0, fixture.prefix().size() - 1), {}},
        {"foreign host",
         fixture.prefix() + "index.html",
         {{"Host", "evil.example:" + std::to_string(fixture.endpoint.port())}}},
        {"localhost name",
         fixture.prefix() + "index.html",
         {{"Host", "localhost:" + std::to_string(fixture.endpoint.port())}}},
        {"other port", fixture.prefix() + "index.html", {{"Host", "127.0.0.1:1"}}},
        {"foreign origin", fixture.prefix() + "index.html", {{"Origin", "http://evil.example"}}},
        {"null origin", fixture.prefix() + "index.html", {{"Origin", "null"}}},
        {"origin on other port", fixture.prefix() + "index.html", {{"Origin", "http://127.0.0.1:1"}}},
    };
    for (const auto& c : cases)
    {
        // A new client for each case, so that no request travels over a connection left from an
        // earlier refusal.
        auto client = fixture.client();
        const auto get = client.Get(c.path, c.headers);
        ASSERT_TRUE(get) << c.what;
        EXPECT_EQ(get->status, 403) << c.what;

        // The cases with a correct path post to the event address, where only their header can be
        // the reason for refusal. The others post to their own wrong path.
        const auto posted =
            client.Post(c.path == fixture.prefix() + "index.html" ? fixture.prefix() + "event" : c.path,
                        c.headers, anEvent, "application/json");
        ASSERT_TRUE(posted) << c.what;
        EXPECT_EQ(posted->status, 403) << c.what;
    }
    // A refusal must also come before the event is handled, which the status alone would not show.
    EXPECT_EQ(fixture.eventCount(), 0u);
}

TEST(PanelHttpServer, AcceptsEventsFromItsOwnOrigin)
{
    EndpointFixture fixture;
    auto client = fixture.client();
    // The one origin accepted is the endpoint's own address with its port.
    const auto posted = client.Post(fixture.prefix() + "event", {{"Origin", "http://" + fixture.address()}},
                                    anEvent, "application/json");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 204);
    // Checked directly after the reply with no waiting, so the event must have been handled before
    // the 204 was sent.
    EXPECT_EQ(fixture.eventCount(), 1u);
}

TEST(PanelHttpServer, RefusesOversizedBodies)
{
    EndpointFixture fixture;
    auto client = fixture.client();
    // One byte over the limit, the smallest body that has to be refused with 413.
    const std::string body(panel::PanelHttpServer::kMaxBodyBytes + 1, ' ');
    const auto posted = client.Post(fixture.prefix() + "event", body, "application/json");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 413);
    EXPECT_EQ(fixture.eventCount(), 0u);
}

TEST(PanelHttpServer, StreamsEventsToThePage)
{
    EndpointFixture fixture;
    std::string received;
    // Reading the stream blocks until the receiver returns false, so it needs a thread of its own
    // while the test emits the event.
    std::thread reader(
        [&]
        {
            auto client = fixture.client();
            client.Get(fixture.prefix() + "events",
                       [&](const char* data, size_t length)
                       {
                           received.append(data, length);
                           // Searches all the text so far, because the name may be split between
                           // two pieces. Returning false ends the request.
                           return received.find("\"tick\"") == std::string::npos;
                       });
        });
    // The event is sent only once the stream is open, so that the reader is there to get it.
    while (fixture.endpoint.openStreams() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto* payload = new juce::DynamicObject();
    payload->setProperty("peak", 0.5);
    fixture.endpoint.emitEvent("tick", juce::var(payload));
    // After the join the received text can be read without a lock.
    reader.join();
    EXPECT_NE(received.find(R"("eventId": "tick")"), std::string::npos) << received;
    // "retry:" is the field of an event stream that tells the browser how long to wait before
    // connecting again.
    EXPECT_NE(received.find("retry:"), std::string::npos);
    // Still true after the reader has hung up, unlike a count of open streams.
    EXPECT_TRUE(fixture.endpoint.hadStream());
}

TEST(PanelHttpServer, StopsWhileRequestsWaitForTheMessageThread)
{
    // A message thread that never runs anything: requests wait until the endpoint stops.
    std::vector<std::function<void()>> neverRun;
    std::mutex neverRunMutex;
    // Held by pointer so that the test can destroy it while a request is still waiting.
    auto endpoint = std::make_unique<panel::PanelHttpServer>(
        pageProvider(), [](const juce::String&, const juce::var&) {},
        [&](std::function<void()> job)
        {
            const std::lock_guard lock(neverRunMutex);
            neverRun.push_back(std::move(job));
        });
    ASSERT_TRUE(endpoint->start());
    const int port = endpoint->port();
    const std::string path = ("/" + endpoint->token() + "/index.html").toStdString();

    // Port and path are captured by value, because the endpoint disappears while this thread is
    // running.
    std::thread waiting(
        [port, path]
        {
            httplib::Client client("127.0.0.1", port);
            client.Get(path);
        });
    // Waits at most about a second (500 times 2 ms) for the request to reach the queue, so that
    // stopping really meets a waiting request.
    for (int i = 0; i < 500; ++i)
    {
        {
            const std::lock_guard lock(neverRunMutex);
            if (!neverRun.empty())
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Stopping must release the waiting request. If it did not, the test would hang here or in the
    // join below.
    endpoint.reset();
    waiting.join();

    // The late job finds the endpoint gone and does nothing.
    const std::lock_guard lock(neverRunMutex);
    for (auto& job : neverRun)
        job();
}

TEST(PageSession, InvokesNativeFunctionsAndSendsTheirCompletion)
{
    JobThread messageThread;
    juce::Array<juce::var> received;
    // The function gives back its first argument, so the test can follow one value from the call
    // to its completion.
    auto options = panel::Options {}.withNativeIntegrationEnabled().withNativeFunction(
        "echo",
        [&](const juce::Array<juce::var>& arguments, panel::NativeFunctionCompletion completion)
        {
            received = arguments;
            completion(arguments[0]);
        });
    panel::PageSession channel(options, messageThread.post());
    ASSERT_TRUE(channel.start());

    const auto& endpoint = channel.getServer();
    const std::string prefix = ("/" + endpoint.token() + "/").toStdString();
    std::string stream;
    std::thread reader(
        [&]
        {
            httplib::Client client("127.0.0.1", endpoint.port());
            client.Get(prefix + "events",
                       [&](const char* data, size_t length)
                       {
                           stream.append(data, length);
                           // Reads on until a completion and promise 2, the later of the two
                           // calls, have both been seen.
                           return stream.find("__juce__complete") == std::string::npos
                                  || stream.find("\"promiseId\": 2") == std::string::npos;
                       });
        });
    while (endpoint.openStreams() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    httplib::Client client("127.0.0.1", endpoint.port());
    // One request with two calls: a function that exists and one that does not. The reply is just
    // a 204, and the results travel over the event stream under the ids sent here.
    const auto posted = client.Post(
        prefix + "event",
        R"([{"eventId":"__juce__invoke","payload":{"name":"echo","params":["abc",2],"resultId":1}},)"
        R"({"eventId":"__juce__invoke","payload":{"name":"missing","params":[],"resultId":2}}])",
        "application/json");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 204);
    reader.join();
    EXPECT_EQ(received.size(), 2);
    EXPECT_NE(stream.find(R"("promiseId": 1, "result": "abc")"), std::string::npos) << stream;
    // The brace directly after the 2 shows that a call to an unknown function is still completed,
    // but carries no result. Without a completion the page's promise would stay open for ever.
    EXPECT_NE(stream.find(R"("promiseId": 2})"), std::string::npos) << stream;
}

namespace
{
// A plain TCP connection to the server, as any other program on the machine could open.
class RawConnection final
{
public:
    // Does not fail by itself. The outcome is in "connected", which a test must check before using
    // the connection.
    explicit RawConnection(int port)
    {
        socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        // Port and address go into the structure in network byte order.
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawConnection() { ::close(socket); }

    bool send(const std::string& bytes)
    {
        size_t sent = 0;
        // send may take only part of the bytes, so the rest is offered again until all are gone.
        while (sent < bytes.size())
        {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return. Without it
            // the SIGPIPE signal would end the whole test program.
            const ssize_t n = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    // True when the server closed the connection within the wait.
    bool closedByServerWithin(std::chrono::milliseconds wait)
    {
        pollfd watch {socket, POLLIN, 0};
        char byte;
        // A closed connection counts as readable, and recv then gives 0, or -1 after a reset. Real
        // data gives 1 and so does not count as closed. If nothing happens in time, poll returns 0
        // and recv is not tried.
        return ::poll(&watch, 1, static_cast<int>(wait.count())) == 1
               && ::recv(socket, &byte, 1, MSG_DONTWAIT) <= 0;
    }

    std::string readAll()
    {
        std::string text;
        char buffer[4096];
        // Ends on 0 or an error, which means it blocks until the server closes its side.
        for (ssize_t n; (n = ::recv(socket, buffer, sizeof buffer, 0)) > 0;)
            text.append(buffer, static_cast<size_t>(n));
        return text;
    }

    bool connected = false;

private:
    int socket = -1;
};
} // namespace

TEST(PanelHttpServer, StrangersThatIdleOrTrickleCannotHoldThePageUp)
{
    // A hundred connections that never finish a request: half send nothing, half send one byte of a
    // request line now and then. The page's own call still goes through at once, and the strangers are
    // cut off soon.
    EndpointFixture fixture;
    std::vector<std::unique_ptr<RawConnection>> strangers;
    for (int i = 0; i < 100; ++i)
    {
        strangers.push_back(std::make_unique<RawConnection>(fixture.endpoint.port()));
        ASSERT_TRUE(strangers.back()->connected);
    }
    std::atomic<bool> trickling {true};
    std::thread trickler(
        [&]
        {
            while (trickling.load())
            {
                // Every second connection, 50 of the 100, gets another letter in each round. The
                // result of send is ignored, since the server may have cut the connection off
                // already.
                for (size_t i = 0; i < strangers.size(); i += 2)
                    strangers[i]->send("G");
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        });

    auto client = fixture.client();
    // Sent while all the strangers are connected. Were each to hold a worker of the server, this
    // call would run into the client's timeout.
    const auto reply =
        client.Post(fixture.prefix() + "event", {{"Host", fixture.address()}}, anEvent, "application/json");
    const bool answeredWhileStrangersHold = static_cast<bool>(reply);
    EXPECT_TRUE(answeredWhileStrangersHold);
    if (reply)
        EXPECT_EQ(reply->status, 204);
    EXPECT_EQ(fixture.eventCount(), 1u);

    int cutOff = 0;
    // Each wait ends as soon as its connection is closed. The trickling goes on meanwhile, so a
    // byte every 200 ms must not keep a connection alive.
    for (auto& stranger : strangers)
        cutOff += stranger->closedByServerWithin(std::chrono::seconds(10)) ? 1 : 0;
    trickling = false;
    // Joined before the function ends, because the thread uses the connections and the flag by
    // reference.
    trickler.join();
    EXPECT_EQ(cutOff, 100);
}

TEST(PanelHttpServer, DeeplyNestedCallsAreRefusedWithoutHarm)
{
    // A page gone wrong (or a process that read the token) sends a call nested 100,000 levels deep.
    EndpointFixture fixture;
    auto client = fixture.client();
    // 200,000 bytes in all. Reading it with one function call per level could use up the stack and
    // take the whole process down.
    const std::string nested = std::string(100000, '[') + std::string(100000, ']');
    const auto reply =
        client.Post(fixture.prefix() + "event", {{"Host", fixture.address()}}, nested, "application/json");
    // Only some reply is required, whatever its status. What counts is that no event comes out of
    // the body.
    ASSERT_TRUE(reply);
    EXPECT_EQ(fixture.eventCount(), 0u);
    // An ordinary event afterwards shows that the server survived and still accepts calls.
    const auto next =
        client.Post(fixture.prefix() + "event", {{"Host", fixture.address()}}, anEvent, "application/json");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 204);
    EXPECT_EQ(fixture.eventCount(), 1u);
}

TEST(PanelHttpServer, ChunkedBodiesStopAtTheCap)
{
    // A chunked body has no length up front: it is refused once it passes the cap, long before 40 MB.
    EndpointFixture fixture;
    RawConnection connection(fixture.endpoint.port());
    ASSERT_TRUE(connection.connected);
    ASSERT_TRUE(
        connection.send("POST " + fixture.prefix() + "event HTTP/1.1\r\nHost: " + fixture.address()
                        + "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"));
    // The size line of a chunk is hexadecimal: 10000 stands for 65,536 bytes, the same number as
    // 0x10000 in the string.
    const std::string chunk = "10000\r\n" + std::string(0x10000, ' ') + "\r\n";
    size_t sent = 0;
    // Sends at most 640 chunks, which make 40 MB. A failed send means that the server has closed
    // the connection, and the loop ends early.
    while (sent < 40u * 1024 * 1024 && connection.send(chunk))
        sent += 0x10000;
    // Less than the full amount shows that the server hung up during the body and did not read it
    // to the end.
    EXPECT_LT(sent, 40u * 1024 * 1024);
    // The refusal may be lost to the reset of a connection closed with bytes unread; when it arrives it
    // says why.
    const std::string answer = connection.readAll();
    if (!answer.empty())
        EXPECT_NE(answer.find(" 413 "), std::string::npos) << answer.substr(0, 200);
    EXPECT_EQ(fixture.eventCount(), 0u);
}
