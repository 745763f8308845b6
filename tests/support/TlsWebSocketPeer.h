// A TLS WebSocket client on its own thread, trusting only the given certificate; what arrives goes to
// the handler on that thread. Shared by the relay tests and the remote benchmark.
#pragma once

#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_client.hpp>

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

struct TlsWebSocketPeerOptions
{
    int minVersion = TLS1_2_VERSION, maxVersion = 0;
    bool answerPings = true;
    bool lowSecurity = false; // OpenSSL offers TLS 1.1 only at security level 0
};

class TlsWebSocketPeer
{
public:
    using Client = websocketpp::client<websocketpp::config::asio_tls_client>;
    using MessageHandler = std::function<void (bool isText, const std::string& payload)>;

    using Options = TlsWebSocketPeerOptions;

    TlsWebSocketPeer (const std::string& trustedCertificate, uint16_t port, MessageHandler onMessage, Options options = {})
        : handler (std::move (onMessage))
    {
        client.clear_access_channels (websocketpp::log::alevel::all);
        client.clear_error_channels (websocketpp::log::elevel::all);
        client.init_asio();
        client.set_tls_init_handler ([=] (websocketpp::connection_hdl) {
            auto context = std::make_shared<asio::ssl::context> (asio::ssl::context::sslv23_client);
            SSL_CTX_set_min_proto_version (context->native_handle(), options.minVersion);
            SSL_CTX_set_max_proto_version (context->native_handle(), options.maxVersion);
            if (options.lowSecurity)
                SSL_CTX_set_security_level (context->native_handle(), 0);
            context->set_verify_mode (asio::ssl::verify_peer);
            context->load_verify_file (trustedCertificate);
            return context;
        });
        client.set_open_handler ([this] (websocketpp::connection_hdl) { settle (true); });
        client.set_fail_handler ([this] (websocketpp::connection_hdl) { settle (false); });
        client.set_close_handler ([this] (websocketpp::connection_hdl) { closed = true; });
        client.set_ping_handler ([answer = options.answerPings] (websocketpp::connection_hdl, std::string) { return answer; });
        client.set_message_handler ([this] (websocketpp::connection_hdl, Client::message_ptr message) {
            handler (message->get_opcode() == websocketpp::frame::opcode::text, message->get_payload());
        });

        std::error_code ec;
        connection = client.get_connection ("wss://127.0.0.1:" + std::to_string (port), ec);
        if (! ec)
            client.connect (connection);
        thread = std::thread ([this] { client.run(); });
    }

    ~TlsWebSocketPeer()
    {
        std::error_code ec;
        if (isOpen())
            client.close (connection, websocketpp::close::status::normal, "", ec);
        client.stop();
        thread.join();
    }

    bool isOpen() { return opened.wait_for (std::chrono::seconds (10)) == std::future_status::ready && opened.get(); }

    void send (const std::string& text)
    {
        std::error_code ec;
        client.send (connection, text, websocketpp::frame::opcode::text, ec);
    }
    void sendBinary (const std::vector<uint8_t>& bytes)
    {
        std::error_code ec;
        client.send (connection, bytes.data(), bytes.size(), websocketpp::frame::opcode::binary, ec);
    }

    std::atomic<bool> closed { false };

private:
    void settle (bool open)
    {
        if (! settled.exchange (true))
            result.set_value (open);
    }

    MessageHandler handler;
    Client client;
    Client::connection_ptr connection;
    std::thread thread;
    std::promise<bool> result;
    std::atomic<bool> settled { false };
    std::shared_future<bool> opened { result.get_future().share() };
};
