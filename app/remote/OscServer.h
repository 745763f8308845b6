#pragma once

// The remote control's secure WebSocket server: a thread named "OSC Server" accepts WebSocket
// connections over TLS (1.2 or newer) and feeds every frame to the session hub, which answers through
// this server. Every open connection gets a Ping every 8000 ms and is closed when it answers none for
// 17000 ms. Certificate, key, pass phrase and admin password come from one user-only folder.

#include "remote/Harvane.h"
#include "remote/ServerCredentials.h"
#include "remote/WebSocketInterfaces.h"

#include <juce_core/juce_core.h>

#include <websocketpp/config/asio.hpp>
#include <websocketpp/server.hpp>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// A periodic worker thread; destroying it stops it and waits for it.
class CMyTimer
{
public:
    ~CMyTimer();
    void Start (unsigned int intervalMs, std::function<void()> callback);

private:
    std::thread thread;
    std::condition_variable condition;
    std::mutex mutex;
    bool running = false; // under `mutex`, so a stop is never lost between a check and a wait
};

class CMyOscServer : public CMyWebSocketHandler, public juce::Thread
{
public:
    using Endpoint = websocketpp::server<websocketpp::config::asio_tls>;

    CMyOscServer();
    ~CMyOscServer() override;

    // Written by the owner before it starts the thread.
    uint16_t port = 0;
    std::string credentialsFolder = ServerCredentials::defaultFolder();
    unsigned int pingIntervalMs = 8000, pongTimeoutMs = 17000;
    size_t maxConnections = 64;
    // What one connection may have waiting to be written: a peer that stops reading is closed with
    // the policy-violation code once its messages would pass this, and the rest of its session goes on.
    size_t maxQueuedBytes = 8 * 1024 * 1024;
    // The largest header of a frame this server sends (no mask, a 64-bit length). A message is taken
    // up to maxQueuedBytes less this, so it can always be relayed.
    static constexpr size_t maxFrameHeaderBytes = 10;
    // Runs the restart command from its argument list and answers its status; tests replace it.
    std::function<int (const std::vector<std::string>&)> commandRunner;

    bool SendMessage (uint64_t id, std::string_view text) override;
    bool SendMessage (uint64_t id, const uint8_t* data, size_t size) override;
    void Disconnect (uint64_t id) override;
    void Restart() override;
    void GetVersion (uint32_t& major, uint32_t& minor, uint32_t& subminor) override;

    // The connection a handle names while it is open; empty otherwise.
    static Endpoint::connection_ptr OpenConnectionOf (Endpoint& endpoint, const websocketpp::connection_hdl& handle);
    using ContextPtr = std::shared_ptr<asio::ssl::context>;
    // A server context of the credentials: TLS 1.2 or newer, the chain and the key (unlocked with the
    // pass phrase). A file that cannot be used prints its "Exception: " line and is left out.
    static ContextPtr MakeTlsContext (const ServerCredentials& credentials, const std::string& passPhrase);
    CHarvane& getHub() { return hub; }
    // The port actually listened on (the one asked for, or the system's choice for 0); 0 before.
    uint16_t listeningPort() const { return boundPort.load(); }
    bool isListening() const { return boundPort.load() != 0; }

    void run() override;

private:

    struct Peer
    {
        std::unique_ptr<CMyTimer> keepAlive;
        std::shared_ptr<std::atomic<int64_t>> lastPong; // steady milliseconds
        // Bytes handed to the library and not yet written to the socket (its messages give theirs
        // back when the library lets them go, which may be after the connection is gone).
        std::shared_ptr<std::atomic<size_t>> queued;
    };

    static uint64_t idOf (const websocketpp::connection_hdl& handle);
    ContextPtr OnTlsInit (websocketpp::connection_hdl handle);
    bool OnValidate (websocketpp::connection_hdl handle);
    void OnOpen (websocketpp::connection_hdl handle);
    void OnClose (websocketpp::connection_hdl handle);
    void OnFail (websocketpp::connection_hdl handle);
    void OnPong (websocketpp::connection_hdl handle, std::string payload);
    void OnMessageReceived (websocketpp::connection_hdl handle, Endpoint::message_ptr message);
    void KeepAlive (uint64_t id, websocketpp::connection_hdl handle, std::shared_ptr<std::atomic<int64_t>> lastPong);
    Peer Forget (uint64_t id);
    bool Lookup (uint64_t id, websocketpp::connection_hdl& handle);
    // The library's connection stored under id while it is open; empty otherwise.
    Endpoint::connection_ptr OpenConnection (uint64_t id, std::shared_ptr<std::atomic<size_t>>* queued = nullptr);
    // Sends one message within the connection's bound (closing a connection past it); the error, if any.
    std::error_code Send (const Endpoint::connection_ptr& connection, const std::shared_ptr<std::atomic<size_t>>& queued,
                          websocketpp::frame::opcode::value opcode, const void* data, size_t size);
    void StopNetwork();

    Endpoint endpoint;
    std::mutex tablesMutex; // guards the two tables below; never held while sending or joining
    std::unordered_map<uint64_t, websocketpp::connection_hdl> connectionHandles;
    std::unordered_map<uint64_t, Peer> keepAliveTimers;
    std::unordered_set<uint64_t> admitted; // validated handshakes not yet open, closed or failed
    CHarvane hub;

    std::string passPhrase;
    std::atomic<bool> restarted { false };
    std::atomic<uint16_t> boundPort { 0 };
};
