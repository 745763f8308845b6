/*
 * A WebSocket-over-TLS client for tests, run by a websocketpp asio endpoint on a thread of its
 * own. The Client constructor installs every handler before it asks for the connection and starts
 * the thread. From then on, opening, failing, closing and incoming messages all arrive on that
 * thread. The open or fail outcome is settled exactly once into a promise, and isOpen waits on a
 * shared future of it. Closing writes closed and remoteCloseCode straight into the owning
 * TlsWebSocketPeer.
 */
#include "TlsWebSocketPeer.h"

#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_client.hpp>

#include <openssl/ssl.h>

#include <chrono>
#include <future>
#include <thread>

// Holds the endpoint, its connection and its thread behind the public class. opened is declared
// after result, so result's future is already available when opened is initialised.
struct TlsWebSocketPeer::Client
{
    using Endpoint = websocketpp::client<websocketpp::config::asio_tls_client>;

    Client (TlsWebSocketPeer& owner, const std::string& trustedCertificate, uint16_t port, MessageHandler onMessage,
            Options options)
        : handler (std::move (onMessage))
    {
        // Logging is switched off on both channels, so the endpoint writes nothing to the test's
        // output.
        endpoint.clear_access_channels (websocketpp::log::alevel::all);
        endpoint.clear_error_channels (websocketpp::log::elevel::all);
        endpoint.init_asio();
        // The capture by copy keeps its own copy of the certificate path and the options. The
        // handler then stays valid after the constructor's reference parameters have gone.
        endpoint.set_tls_init_handler ([=] (websocketpp::connection_hdl) {
            auto context = std::make_shared<asio::ssl::context> (asio::ssl::context::sslv23_client);
            // The flexible client method is narrowed to the options' range of versions. A maximum
            // of 0 leaves OpenSSL's highest supported version.
            SSL_CTX_set_min_proto_version (context->native_handle(), options.minVersion);
            SSL_CTX_set_max_proto_version (context->native_handle(), options.maxVersion);
            if (options.lowSecurity)
                SSL_CTX_set_security_level (context->native_handle(), 0);
            // With verify_peer and only this file loaded, any server certificate that does not
            // chain to the given one fails the handshake. That failure reaches the fail handler.
            context->set_verify_mode (asio::ssl::verify_peer);
            context->load_verify_file (trustedCertificate);
            return context;
        });
        endpoint.set_open_handler ([this] (websocketpp::connection_hdl) { settle (true); });
        endpoint.set_fail_handler ([this] (websocketpp::connection_hdl) { settle (false); });
        // The close code is read from the connection before closed is set. A test that sees closed
        // can then read remoteCloseCode.
        endpoint.set_close_handler ([this, &owner] (websocketpp::connection_hdl handle) {
            std::error_code ec;
            if (const auto closing = endpoint.get_con_from_hdl (handle, ec))
                owner.remoteCloseCode = (int) closing->get_remote_close_code();
            owner.closed = true;
        });
        if (options.receiveBufferBytes > 0)
            endpoint.set_tcp_pre_init_handler ([this, bytes = options.receiveBufferBytes] (websocketpp::connection_hdl handle) {
                std::error_code ec;
                if (const auto connecting = endpoint.get_con_from_hdl (handle, ec))
                    connecting->get_raw_socket().set_option (asio::socket_base::receive_buffer_size (bytes), ec);
            });
        // The ping handler's return value decides whether a pong is sent. With answerPings false,
        // the server's pings go unanswered.
        endpoint.set_ping_handler ([answer = options.answerPings] (websocketpp::connection_hdl, std::string) { return answer; });
        endpoint.set_message_handler ([this] (websocketpp::connection_hdl, Endpoint::message_ptr message) {
            handler (message->get_opcode() == websocketpp::frame::opcode::text, message->get_payload());
        });

        std::error_code ec;
        // If the address cannot be turned into a connection, connect is skipped. No open or fail
        // handler then runs, and isOpen waits out its full timeout.
        connection = endpoint.get_connection ("wss://127.0.0.1:" + std::to_string (port), ec);
        if (! ec)
            endpoint.connect (connection);
        // The thread starts last, after the handlers and the connection are in place.
        thread = std::thread ([this] { endpoint.run(); });
    }

    ~Client()
    {
        std::error_code ec;
        // isOpen may wait up to 10 s here. A normal close frame is sent only on a connection that
        // actually opened.
        if (isOpen())
            endpoint.close (connection, websocketpp::close::status::normal, "", ec);
        // The endpoint is stopped before the join, so run() returns and the join can finish.
        endpoint.stop();
        thread.join();
    }

    // A shared_future can be read any number of times, so isOpen can be called repeatedly and
    // again from the destructor.
    bool isOpen() { return opened.wait_for (std::chrono::seconds (10)) == std::future_status::ready && opened.get(); }

    void settle (bool open)
    {
        // The open and fail handlers may both call this. The exchange lets only the first one set
        // the promise, since a second set_value would throw.
        if (! settled.exchange (true))
            result.set_value (open);
    }

    MessageHandler handler;
    Endpoint endpoint;
    Endpoint::connection_ptr connection;
    std::thread thread;
    std::promise<bool> result;
    std::atomic<bool> settled { false };
    std::shared_future<bool> opened { result.get_future().share() };
};

TlsWebSocketPeer::TlsWebSocketPeer (const std::string& trustedCertificate, uint16_t port, MessageHandler onMessage, Options options)
    : client (std::make_unique<Client> (*this, trustedCertificate, port, std::move (onMessage), options))
{
}

TlsWebSocketPeer::~TlsWebSocketPeer() = default;

bool TlsWebSocketPeer::isOpen()
{
    return client->isOpen();
}

void TlsWebSocketPeer::send (const std::string& text)
{
    std::error_code ec;
    // The error is kept in ec and dropped, so sending on a connection that never opened or has
    // closed does nothing visible.
    client->endpoint.send (client->connection, text, websocketpp::frame::opcode::text, ec);
}

void TlsWebSocketPeer::sendBinary (const std::vector<uint8_t>& bytes)
{
    std::error_code ec;
    client->endpoint.send (client->connection, bytes.data(), bytes.size(), websocketpp::frame::opcode::binary, ec);
}
