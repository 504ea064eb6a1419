// How the panel endpoint's server runs its connections, so that no other process on the machine can stall
// the page. cpp-httplib's own pool has a fixed number of workers and the page's event stream holds one for
// good: a few idle or trickling connections from anyone would leave the page's calls waiting. Here every
// connection runs on a thread of its own, and a connection that has not sent a request carrying the
// endpoint's token (a stranger's) is cut off after a short deadline, or at once when too many strangers
// are connected, oldest first. The page's connections carry the token from their first request on.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace panel
{
class ConnectionThreads final : public httplib::TaskQueue
{
public:
    struct Limits
    {
        // Beyond this many connections at once, new ones wait for a running one to end.
        size_t maxConnections = 256;
        size_t maxStrangers = 32;
        std::chrono::milliseconds strangerDeadline {2000};
    };

    ConnectionThreads(int listeningPort, Limits limits);
    ~ConnectionThreads() override;

    // Listener thread, right after a connection was accepted.
    void enqueue(std::function<void()> connection) override;
    // Cuts every connection off and waits for their threads.
    void shutdown() override;

    // Request handlers, on the connection's own thread: this connection is the page's.
    static void trustCurrentConnection();

    // For tests: strangers cut off so far.
    uint64_t strangersCutOff() const;

private:
    struct Connection
    {
        uint64_t id = 0;
        int socket = -1;
        uint16_t peerPort = 0;
        std::chrono::steady_clock::time_point accepted;
        bool trusted = false;
        bool cutOff = false;
    };

    void runConnections(std::function<void()> first);
    void registerNewSocket(Connection& connection);
    void cutOff(Connection& connection);
    void watch();

    const int port;
    const Limits limits;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> waiting;
    std::list<Connection> connections;
    size_t running = 0;
    uint64_t nextId = 1;
    uint64_t cutOffCount = 0;
    bool stopping = false;
    std::thread watcher;
};
} // namespace panel
