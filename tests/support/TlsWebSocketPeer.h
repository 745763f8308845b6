// A TLS WebSocket client on its own thread, trusting only the given certificate; what arrives goes to
// the handler on that thread. Shared by the relay tests and the remote benchmark, and compiled once
// (the WebSocket library's client costs more to compile than the tests that use it).
#pragma once

#include <openssl/tls1.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct TlsWebSocketPeerOptions
{
    int minVersion = TLS1_2_VERSION, maxVersion = 0;
    bool answerPings = true;
    bool lowSecurity = false; // OpenSSL offers TLS 1.1 only at security level 0
    int receiveBufferBytes = 0; // the socket's receive buffer; 0 leaves the system's
};

class TlsWebSocketPeer
{
public:
    using MessageHandler = std::function<void (bool isText, const std::string& payload)>;
    using Options = TlsWebSocketPeerOptions;

    TlsWebSocketPeer (const std::string& trustedCertificate, uint16_t port, MessageHandler onMessage, Options options = {});
    ~TlsWebSocketPeer();

    // Waits up to 10 s for the connection to open or fail.
    bool isOpen();
    void send (const std::string& text);
    void sendBinary (const std::vector<uint8_t>& bytes);

    std::atomic<bool> closed { false };
    // The code of the close frame the server sent (1006 when the connection ended without one).
    std::atomic<int> remoteCloseCode { 0 };

private:
    struct Client;
    std::unique_ptr<Client> client;
};
