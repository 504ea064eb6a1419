// A real HTTP server on an ephemeral loopback port that plays our website's update endpoint for the
// update checker's tests, and counts and keeps the requests it gets.
#pragma once

#include "content/UpdateProtocol.h"

#include <juce_core/juce_core.h>

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The path the test endpoint answers on, as the real endpoint's.
inline constexpr const char* kAnswerPath = "/api/updates.json";

// An answer as our website writes it.
inline std::string answerJson(const std::string& version, const std::string& address)
{
    return std::string("{\"") + updateProtocol::kProductKey + "\": {\"" + updateProtocol::kVersionKey
           + "\": \"" + version + "\", \"" + updateProtocol::kAddressKey + "\": \"" + address + "\"}}";
}

// An address on our own website, which the checker accepts.
inline std::string pageAddress(const std::string& rest)
{
    return updateProtocol::kAcceptedAddressPrefix + rest;
}

// It answers the update path with whatever the test
// set, follows "/chain/N" with N redirects before the answer, and can hold a request without answering
// until it is stopped.
class LocalUpdateServer
{
public:
    struct Request
    {
        std::string method;
        std::string path;
        std::string query;
        std::string body;
        httplib::Headers headers;
    };

    LocalUpdateServer()
    {
        server.Get(kAnswerPath, [this](const httplib::Request& request, httplib::Response& response)
                   { answer(request, response); });
        server.Get(R"(/chain/(\d+))",
                   [this](const httplib::Request& request, httplib::Response& response)
                   {
                       record(request);
                       const int hops = std::stoi(request.matches[1]);
                       response.set_redirect(hops > 1 ? "/chain/" + std::to_string(hops - 1) : kAnswerPath);
                   });
        port = server.bind_to_any_port("127.0.0.1");
        // The socket listens from here on; connections wait in its backlog until the loop accepts them.
        loop = std::thread([this] { server.listen_after_bind(); });
        // A stop() that comes before the loop runs would be lost and the loop would never end.
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    ~LocalUpdateServer()
    {
        {
            const std::lock_guard guard(mutex);
            stopping = true;
        }
        released.notify_all();
        server.stop();
        loop.join();
    }

    void answerWith(int status, std::string body)
    {
        const std::lock_guard guard(mutex);
        answerStatus = status;
        answerBody = std::move(body);
    }

    // The next requests are accepted and then never answered.
    void holdRequests()
    {
        const std::lock_guard guard(mutex);
        holding = true;
    }

    juce::String endpoint(const std::string& path = kAnswerPath) const
    {
        return "http://127.0.0.1:" + juce::String(port) + juce::String(path);
    }

    int requestCount() const
    {
        const std::lock_guard guard(mutex);
        return static_cast<int>(requests.size());
    }

    std::vector<Request> receivedRequests() const
    {
        const std::lock_guard guard(mutex);
        return requests;
    }

    bool waitForRequests(int count, std::chrono::milliseconds timeout) const
    {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, timeout, [&] { return static_cast<int>(requests.size()) >= count; });
    }

private:
    void record(const httplib::Request& request)
    {
        {
            const std::lock_guard guard(mutex);
            std::string query;
            for (const auto& [name, value] : request.params)
                query += name + "=" + value + "&";
            requests.push_back({request.method, request.path, query, request.body, request.headers});
        }
        arrived.notify_all();
    }

    void answer(const httplib::Request& request, httplib::Response& response)
    {
        record(request);
        std::unique_lock lock(mutex);
        if (holding)
        {
            released.wait(lock, [this] { return stopping; });
            return;
        }
        response.status = answerStatus;
        response.set_content(answerBody, "application/json");
    }

    httplib::Server server;
    int port = 0;
    std::thread loop;

    mutable std::mutex mutex;
    mutable std::condition_variable arrived;
    std::condition_variable released;
    std::vector<Request> requests;
    int answerStatus = 404;
    std::string answerBody;
    bool holding = false;
    bool stopping = false;
};
