#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace updatertest
{
// A small HTTPS server on 127.0.0.1 with an authority and a server certificate made when it starts;
// the authority is written to a PEM file clients point at. Each path answers as routed; anything
// else is a 404.
class TestHttpsServer
{
public:
    struct Response
    {
        int status = 200;
        std::string body;
        std::vector<std::string> headers; // "Name: value"
        // Sends the headers and the first half of the body, then holds the connection open until
        // releaseStalls() or the server's end.
        bool stall = false;
    };

    struct Request
    {
        std::string path;
        std::string head; // request line and headers
    };

    // The authority's PEM file goes into the folder.
    explicit TestHttpsServer (const std::string& folder);
    ~TestHttpsServer();

    void route (const std::string& path, const Response& response);
    // "https://127.0.0.1:<port>" + path.
    std::string url (const std::string& path) const;
    int port() const { return listeningPort; }
    const std::string& authorityFile() const { return authorityPath; }

    std::vector<Request> requests() const;
    void releaseStalls();

private:
    void acceptLoop();
    void serve (int socket);

    std::string authorityPath;
    void* context = nullptr; // SSL_CTX
    int listener = -1;
    int listeningPort = 0;
    std::atomic<bool> stopping { false };
    std::thread acceptor;

    mutable std::mutex lock;
    std::condition_variable stallReleased;
    bool stallsReleased = false;
    std::map<std::string, Response> routes;
    std::vector<Request> received;
    std::vector<std::thread> handlers;
    std::vector<int> openSockets;
};
} // namespace updatertest
