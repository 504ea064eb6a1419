#include "panel/ConnectionThreads.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdlib>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace panel
{
namespace
{
constexpr auto kWatchInterval = std::chrono::milliseconds(50);

struct CurrentConnection
{
    ConnectionThreads* owner = nullptr;
    uint64_t id = 0;
};

thread_local CurrentConnection current;

bool isConnectionTo(int socket, int port, uint16_t& peerPort)
{
    sockaddr_in local {};
    sockaddr_in peer {};
    socklen_t localLength = sizeof local;
    socklen_t peerLength = sizeof peer;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &localLength) != 0
        || local.sin_family != AF_INET || ntohs(local.sin_port) != port)
        return false;
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
        return false;
    peerPort = ntohs(peer.sin_port);
    return true;
}
} // namespace

ConnectionThreads::ConnectionThreads(int listeningPort, Limits limitsToUse) :
    port(listeningPort),
    limits(limitsToUse),
    watcher([this] { watch(); })
{
}

ConnectionThreads::~ConnectionThreads()
{
    shutdown();
}

// cpp-httplib hands over a closure that owns the accepted socket but does not show it. The socket is
// found among the process's open descriptors: the one connected to this port that no known connection
// holds, or one whose peer changed (its number was reused after the connection it belonged to closed).
void ConnectionThreads::registerNewSocket(Connection& connection)
{
    DIR* descriptors = ::opendir("/proc/self/fd");
    if (descriptors == nullptr)
        return;
    const int own = ::dirfd(descriptors);
    while (const dirent* entry = ::readdir(descriptors))
    {
        const int socket = std::atoi(entry->d_name);
        struct stat status;
        uint16_t peerPort = 0;
        if (socket <= 2 || socket == own || ::fstat(socket, &status) != 0 || !S_ISSOCK(status.st_mode)
            || !isConnectionTo(socket, port, peerPort))
            continue;
        const bool known = std::any_of(connections.begin(), connections.end(),
                                       [&](const Connection& other)
                                       { return other.socket == socket && other.peerPort == peerPort; });
        if (!known)
        {
            connection.socket = socket;
            connection.peerPort = peerPort;
            break;
        }
    }
    ::closedir(descriptors);
}

void ConnectionThreads::enqueue(std::function<void()> task)
{
    std::unique_lock lock(mutex);
    if (stopping)
        return;
    Connection& connection = connections.emplace_back();
    connection.id = nextId++;
    connection.accepted = std::chrono::steady_clock::now();
    registerNewSocket(connection);

    // Too many strangers at once: the oldest ones go first.
    size_t strangers = 0;
    for (const Connection& other : connections)
        strangers += (!other.trusted && !other.cutOff) ? 1 : 0;
    for (auto it = connections.begin(); strangers > limits.maxStrangers && it != connections.end(); ++it)
        if (!it->trusted && !it->cutOff)
        {
            cutOff(*it);
            --strangers;
        }

    auto job = [task = std::move(task), id = connection.id, this]
    {
        current = {this, id};
        task();
        current = {};
        const std::lock_guard done(mutex);
        connections.remove_if([id](const Connection& c) { return c.id == id; });
    };
    if (running >= limits.maxConnections)
    {
        waiting.push_back(std::move(job));
        return;
    }
    ++running;
    lock.unlock();
    std::thread(&ConnectionThreads::runConnections, this, std::move(job)).detach();
}

void ConnectionThreads::runConnections(std::function<void()> first)
{
    std::function<void()> job = std::move(first);
    for (;;)
    {
        job();
        std::unique_lock lock(mutex);
        if (waiting.empty())
        {
            --running;
            changed.notify_all();
            return;
        }
        job = std::move(waiting.front());
        waiting.pop_front();
    }
}

void ConnectionThreads::cutOff(Connection& connection)
{
    // The server notices at its next read and closes the socket itself. The descriptor is checked first:
    // once the server has closed it, its number may already belong to something else.
    uint16_t peerPort = 0;
    if (connection.socket >= 0 && isConnectionTo(connection.socket, port, peerPort)
        && peerPort == connection.peerPort)
        ::shutdown(connection.socket, SHUT_RDWR);
    connection.cutOff = true;
    ++cutOffCount;
}

void ConnectionThreads::watch()
{
    std::unique_lock lock(mutex);
    while (!stopping)
    {
        changed.wait_for(lock, kWatchInterval);
        const auto now = std::chrono::steady_clock::now();
        for (Connection& connection : connections)
            if (!connection.trusted && !connection.cutOff
                && now - connection.accepted > limits.strangerDeadline)
                cutOff(connection);
    }
}

void ConnectionThreads::shutdown()
{
    std::unique_lock lock(mutex);
    if (!stopping)
    {
        stopping = true;
        for (Connection& connection : connections)
            if (!connection.cutOff)
                cutOff(connection);
        changed.notify_all();
    }
    // Connections still waiting for a thread run too: they find their sockets shut and end at once.
    changed.wait(lock, [this] { return running == 0 && waiting.empty(); });
    lock.unlock();
    if (watcher.joinable())
        watcher.join();
}

void ConnectionThreads::trustCurrentConnection()
{
    if (current.owner == nullptr)
        return;
    const std::lock_guard lock(current.owner->mutex);
    for (Connection& connection : current.owner->connections)
        if (connection.id == current.id)
            connection.trusted = true;
}

uint64_t ConnectionThreads::strangersCutOff() const
{
    const std::lock_guard lock(mutex);
    return cutOffCount;
}
} // namespace panel
