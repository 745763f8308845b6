/*
 * Runs a TLS WebSocket server on its own thread and passes what clients send to the hub. run
 * prepares the credentials, listens on IPv6 or falls back to IPv4, and drives the endpoint's loop.
 * The endpoint's handlers keep two tables under tablesMutex: connection handles by id, and a Peer
 * with its keep-alive timer, last-pong time and outgoing byte count. Validation caps the number of
 * connections, opening starts each peer's ping timer, and close or fail forgets the peer. Send
 * meters each frame against the connection's queue limit, and CMyTimer is the per-peer thread that
 * calls back at a fixed interval until it is destroyed.
 */
#include "remote/OscServer.h"

#include "remote/TraceText.h"

#include <openssl/ssl.h>

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>

extern char** environ;

namespace
{
int64_t steadyMilliseconds()
{
    return (int64_t) std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Runs a program from its argument list (no shell) and answers its exit status, or -1.
int runCommand (const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return -1;
    std::vector<char*> argv;
    for (const auto& a : arguments)
        argv.push_back (const_cast<char*> (a.c_str()));
    argv.push_back (nullptr);
    pid_t child = 0;
    if (posix_spawnp (&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (waitpid (child, &status, 0) != child)
        return -1;
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}
} // namespace

//==============================================================================
CMyTimer::~CMyTimer()
{
    {
        // Clearing running under the lock and then notifying wakes a wait in progress, so the join
        // does not sit out the interval.
        std::lock_guard<std::mutex> lock (mutex);
        running = false;
    }
    condition.notify_all();
    if (thread.joinable())
        thread.join();
}

void CMyTimer::Start (unsigned int intervalMs, std::function<void()> callback)
{
    {
        std::lock_guard<std::mutex> lock (mutex);
        running = true;
    }
    thread = std::thread ([this, intervalMs, callback = std::move (callback)] {
        // The callback runs with the lock held, so the destructor's lock waits until a running
        // callback returns.
        std::unique_lock<std::mutex> lock (mutex);
        while (running)
        {
            const auto start = std::chrono::steady_clock::now();
            const auto interval = std::chrono::milliseconds (intervalMs);
            if (intervalMs > 0)
                condition.wait_for (lock, interval, [this] { return ! running; });
            // Fires only after a full interval with no stop; a wake for a stop leaves running
            // false, and nothing fires.
            if (running && std::chrono::steady_clock::now() - start >= interval)
                callback();
        }
    });
}

//==============================================================================
CMyOscServer::CMyOscServer() : juce::Thread ("OSC Server"), hub (this)
{
    // The endpoint's own logging is silenced, and the server reports through say instead.
    endpoint.clear_access_channels (websocketpp::log::alevel::all);
    endpoint.clear_error_channels (websocketpp::log::elevel::all);
    endpoint.init_asio();
    endpoint.set_open_handshake_timeout (5000);
    endpoint.set_close_handshake_timeout (5000);
    // A provisional limit: run narrows it to fit the queue limit before listening.
    endpoint.set_max_message_size (32000000);
    endpoint.set_max_http_body_size (32000000);
    endpoint.set_listen_backlog (128);

    using std::placeholders::_1;
    using std::placeholders::_2;
    endpoint.set_open_handler (std::bind (&CMyOscServer::OnOpen, this, _1));
    endpoint.set_close_handler (std::bind (&CMyOscServer::OnClose, this, _1));
    endpoint.set_fail_handler (std::bind (&CMyOscServer::OnFail, this, _1));
    endpoint.set_message_handler (std::bind (&CMyOscServer::OnMessageReceived, this, _1, _2));
    endpoint.set_pong_handler (std::bind (&CMyOscServer::OnPong, this, _1, _2));
    endpoint.set_validate_handler (std::bind (&CMyOscServer::OnValidate, this, _1));
    endpoint.set_tls_init_handler (std::bind (&CMyOscServer::OnTlsInit, this, _1));

    // Restart runs its command through this runner, which can be replaced.
    commandRunner = runCommand;
}

CMyOscServer::~CMyOscServer()
{
    // The acceptor and the loop belong to the network thread: they are stopped there, and then the
    // thread is waited for before anything it uses goes. A loop that never ran is stopped here.
    asio::post (endpoint.get_io_service(), [this] { StopNetwork(); });
    // Setting the exit flag first lets run's final wait loop end even if the posted stop never
    // runs.
    signalThreadShouldExit();
    stopThread (-1);
    StopNetwork();

    // The timers are moved out under the lock and destroyed outside it, so no thread join happens
    // while tablesMutex is held.
    std::unordered_map<uint64_t, Peer> timers;
    {
        std::lock_guard<std::mutex> lock (tablesMutex);
        timers.swap (keepAliveTimers);
    }
    timers.clear(); // each timer stops and joins
    // The hub (a member) ends its sessions and waits for their relay jobs before the tables and the
    // endpoint they send through go.
    hub.ClearTables();
}

// Errors from stop_listening are ignored, as when nothing was listening, and signalling exit lets
// run leave its wait loop.
void CMyOscServer::StopNetwork()
{
    std::error_code ignored;
    endpoint.stop_listening (ignored);
    endpoint.stop();
    signalThreadShouldExit();
}

// The id is the connection object's address: an expired handle gives 0, and a later connection may
// reuse the address.
uint64_t CMyOscServer::idOf (const websocketpp::connection_hdl& handle)
{
    const auto locked = handle.lock();
    return (uint64_t) (uintptr_t) locked.get();
}

CMyOscServer::Endpoint::connection_ptr CMyOscServer::OpenConnectionOf (Endpoint& endpoint, const websocketpp::connection_hdl& handle)
{
    std::error_code ec;
    auto connection = endpoint.get_con_from_hdl (handle, ec);
    // Only an open connection is returned; one that is connecting, closing or gone gives null.
    if (ec || connection == nullptr || connection->get_state() != websocketpp::session::state::open)
        return nullptr;
    return connection;
}

//==============================================================================
void CMyOscServer::run()
{
    say ("Listening on port %d\n", (int) port);

    // Failed credentials are only logged and the server still listens; the fingerprint is printed
    // whenever prepare produced one.
    ServerCredentials credentials { credentialsFolder };
    std::string error, fingerprint;
    if (! credentials.prepare (error, fingerprint))
        say ("Credentials: %s\n", error.c_str());
    if (! fingerprint.empty())
        say ("Certificate SHA-256 fingerprint: %s\n", fingerprint.c_str());
    // The pass phrase is read once here, and every later TLS handshake uses it.
    passPhrase = ServerCredentials::readSecret (credentials.passPhraseFile());
    hub.SetAdminPassword (ServerCredentials::readSecret (credentials.adminPasswordFile()));

    // A message is taken only when the frame that relays it fits one connection's queue: a larger one
    // closes its sender (1009), where it would otherwise close whoever it was relayed to.
    endpoint.set_max_message_size (maxQueuedBytes > maxFrameHeaderBytes ? maxQueuedBytes - maxFrameHeaderBytes : 0);
    try
    {
        endpoint.set_reuse_addr (true);
        std::error_code ec;
        // The IPv6 attempt reports through ec so that the IPv4 fallback can run; a failing
        // fallback throws into the catch.
        endpoint.listen (asio::ip::tcp::v6(), port, ec);
        if (ec) // no IPv6 here: every IPv4 address instead
            endpoint.listen (asio::ip::tcp::v4(), port);
        std::error_code local;
        const auto bound = endpoint.get_local_endpoint (local);
        // Records the port actually bound, which differs from port when port is 0 and the system
        // picks one; if the lookup fails, the configured port stands.
        boundPort = local ? port : bound.port();
        endpoint.start_accept();
        // Blocks until StopNetwork stops the endpoint.
        endpoint.run();
    }
    catch (const std::exception& e)
    {
        say ("Exception: %s\n", e.what());
    }
    // Zero marks that nothing is listening.
    boundPort = 0;
    // The thread stays alive until it is asked to exit, checking every 50 ms.
    while (! threadShouldExit())
        wait (50);
}

CMyOscServer::ContextPtr CMyOscServer::MakeTlsContext (const ServerCredentials& credentials, const std::string& phrase)
{
    // sslv23 negotiates the highest version both sides share, and the options and minimum below
    // shut out SSL 2, SSL 3, TLS 1.0 and TLS 1.1.
    auto context = std::make_shared<asio::ssl::context> (asio::ssl::context::sslv23);
    try
    {
        context->set_options (asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2
                              | asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1
                              | asio::ssl::context::single_dh_use);
        // Nothing older than TLS 1.2.
        SSL_CTX_set_min_proto_version (context->native_handle(), TLS1_2_VERSION);
        // Supplies the pass phrase for an encrypted private key file.
        context->set_password_callback ([phrase] (std::size_t, asio::ssl::context::password_purpose) { return phrase; });
        context->use_certificate_chain_file (credentials.certificateFile());
        context->use_private_key_file (credentials.keyFile(), asio::ssl::context::pem);
    }
    catch (const std::exception& e)
    {
        // The error is logged and the context is returned as far as it was set up.
        say ("Exception: %s\n", e.what());
    }
    return context;
}

CMyOscServer::ContextPtr CMyOscServer::OnTlsInit (websocketpp::connection_hdl)
{
    // A new context for each handshake, so the certificate and key files are read again for every
    // connection.
    return MakeTlsContext (ServerCredentials { credentialsFolder }, passPhrase);
}

bool CMyOscServer::OnValidate (websocketpp::connection_hdl handle)
{
    // Every open connection has a keep-alive thread: their number is bounded here, counting the
    // handshakes admitted and not yet open (many may be in flight at once).
    std::lock_guard<std::mutex> lock (tablesMutex);
    // Admitted handshakes count as well, so many handshakes in flight at once cannot pass the cap
    // together.
    if (connectionHandles.size() + admitted.size() >= maxConnections)
        return false;
    admitted.insert (idOf (handle));
    return true;
}

void CMyOscServer::OnOpen (websocketpp::connection_hdl handle)
{
    const uint64_t id = idOf (handle);
    say ("OnOpen(%08x)\n", (uint32_t) id);

    Peer peer;
    // lastPong starts at open, so a new peer has the whole pong time-out before its first answer
    // is due.
    peer.lastPong = std::make_shared<std::atomic<int64_t>> (steadyMilliseconds());
    // The same counter is shared with the deleters of the messages Send queues for this peer.
    peer.queued = std::make_shared<std::atomic<size_t>> (0);
    peer.keepAlive = std::make_unique<CMyTimer>();
    // The timer captures the handle and lastPong by value, not the Peer, so it stays valid after
    // the Peer moves into the table.
    peer.keepAlive->Start (pingIntervalMs, [this, id, handle, lastPong = peer.lastPong] { KeepAlive (id, handle, lastPong); });

    Peer replaced;
    {
        std::lock_guard<std::mutex> lock (tablesMutex);
        admitted.erase (id);
        connectionHandles[id] = handle;
        replaced = std::exchange (keepAliveTimers[id], std::move (peer));
    }
    // A timer left under a reused id stops here, without the lock.
}

void CMyOscServer::KeepAlive (uint64_t id, websocketpp::connection_hdl handle, std::shared_ptr<std::atomic<int64_t>> lastPong)
{
    std::error_code ec;
    // The handle is weak: once the connection is gone the lookup fails and the round is skipped.
    const auto connection = endpoint.get_con_from_hdl (handle, ec);
    if (ec || connection == nullptr)
        return;
    // A peer that answered no Ping for the pong time-out is gone: close it.
    if (steadyMilliseconds() - lastPong->load() > (int64_t) pongTimeoutMs)
    {
        say ("OnPongTimeout(%08x) = \n", (uint32_t) id);
        connection->close (websocketpp::close::status::policy_violation, "pong time-out", ec);
        return;
    }
    // A failed ping is ignored, and a peer that keeps missing pongs is closed on a later round.
    connection->ping ("", ec);
}

void CMyOscServer::OnPong (websocketpp::connection_hdl handle, std::string)
{
    const uint64_t id = idOf (handle);
    std::lock_guard<std::mutex> lock (tablesMutex);
    // A pong from an id already forgotten changes nothing.
    const auto found = keepAliveTimers.find (id);
    if (found != keepAliveTimers.end())
        found->second.lastPong->store (steadyMilliseconds());
}

// Works for an id in any state: only admitted, open, or already forgotten.
CMyOscServer::Peer CMyOscServer::Forget (uint64_t id)
{
    std::lock_guard<std::mutex> lock (tablesMutex);
    Peer peer;
    const auto found = keepAliveTimers.find (id);
    if (found != keepAliveTimers.end())
    {
        peer = std::move (found->second);
        keepAliveTimers.erase (found);
    }
    connectionHandles.erase (id);
    admitted.erase (id);
    return peer; // its timer stops and joins when the caller lets it go, without the lock
}

void CMyOscServer::OnMessageReceived (websocketpp::connection_hdl handle, Endpoint::message_ptr message)
{
    const uint64_t id = idOf (handle);
    const std::string& payload = message->get_payload();
    // Text is traced and passed on as a view, binary goes to the hub's byte overload, and any
    // other opcode is ignored.
    if (message->get_opcode() == websocketpp::frame::opcode::text)
    {
        printTraceLine ("\x1b[32m>>>", (uint32_t) id, payload, "\x1b[37m");
        hub.OnMessage (id, std::string_view (payload));
    }
    else if (message->get_opcode() == websocketpp::frame::opcode::binary)
        hub.OnMessage (id, reinterpret_cast<const uint8_t*> (payload.data()), payload.size());
}

void CMyOscServer::OnClose (websocketpp::connection_hdl handle)
{
    const uint64_t id = idOf (handle);
    say ("OnClose(%08x)\n", (uint32_t) id);
    // The Peer that Forget returns is destroyed at the end of this statement, joining its timer
    // before the hub is told.
    Forget (id);
    hub.OnDisconnect (id);
}

void CMyOscServer::OnFail (websocketpp::connection_hdl handle)
{
    const uint64_t id = idOf (handle);
    std::error_code lookup;
    const auto connection = endpoint.get_con_from_hdl (handle, lookup);
    // The connection may already be gone, and then only the lookup error is logged.
    const std::string transport = connection != nullptr ? connection->get_transport_ec().message() : std::string();
    say ("OnFail(%08x):\ntransport_ec: %s\nget_con: %s\n", (uint32_t) id, transport.c_str(), lookup.message().c_str());
    Forget (id);
    hub.OnDisconnect (id);
}

//==============================================================================
bool CMyOscServer::Lookup (uint64_t id, websocketpp::connection_hdl& handle)
{
    std::lock_guard<std::mutex> lock (tablesMutex);
    const auto found = connectionHandles.find (id);
    if (found == connectionHandles.end())
        return false;
    handle = found->second;
    return true;
}

// Copies the handle and the peer's byte counter under the lock, then checks the connection without
// it; queued stays empty when there is no Peer, and Send then sends without metering.
CMyOscServer::Endpoint::connection_ptr CMyOscServer::OpenConnection (uint64_t id, std::shared_ptr<std::atomic<size_t>>* queued)
{
    websocketpp::connection_hdl handle;
    {
        std::lock_guard<std::mutex> lock (tablesMutex);
        const auto found = connectionHandles.find (id);
        if (found == connectionHandles.end())
            return nullptr;
        handle = found->second;
        if (queued != nullptr)
            if (const auto peer = keepAliveTimers.find (id); peer != keepAliveTimers.end())
                *queued = peer->second.queued;
    }
    return OpenConnectionOf (endpoint, handle);
}

std::error_code CMyOscServer::Send (const Endpoint::connection_ptr& connection, const std::shared_ptr<std::atomic<size_t>>& queued,
                                    websocketpp::frame::opcode::value opcode, const void* data, size_t size)
{
    if (queued == nullptr)
        return connection->send (data, size, opcode);

    // The frame is made here, as the library would make it for a server (no mask, no compression),
    // so the message is the one the library queues and writes: it gives its bytes back to the
    // connection's count when the library lets it go, after writing it.
    namespace frame = websocketpp::frame;
    const auto header = frame::prepare_header (frame::basic_header (opcode, size, true, false, false), frame::extended_header (size));
    const auto bytes = header.size() + size;
    // A 100-byte text payload has a 2-byte header, so 102 bytes are counted; if that would pass
    // maxQueuedBytes, the count is undone and the connection is closed instead.
    if (queued->fetch_add (bytes) + bytes > maxQueuedBytes)
    {
        queued->fetch_sub (bytes);
        std::error_code ignored;
        connection->close (websocketpp::close::status::policy_violation, "outgoing queue full", ignored);
        return std::make_error_code (std::errc::no_buffer_space);
    }
    using Message = websocketpp::config::asio_tls::message_type;
    // The deleter gives the bytes back when the library lets the message go, so the count follows
    // what is really queued.
    const Endpoint::message_ptr message (new Message (nullptr, opcode, size),
                                         [queued, bytes] (Message* m)
                                         {
                                             queued->fetch_sub (bytes);
                                             delete m;
                                         });
    message->set_header (header);
    message->set_payload (data, size);
    // Marked as prepared, so the library writes the header and payload as given instead of framing
    // them again.
    message->set_prepared (true);
    return connection->send (message);
}

bool CMyOscServer::SendMessage (uint64_t id, std::string_view text)
{
    std::shared_ptr<std::atomic<size_t>> queued;
    const auto connection = OpenConnection (id, &queued);
    if (connection == nullptr)
        return false;
    printTraceLine ("\x1b[34m<<<", (uint32_t) id, text, "\x1b[37m");
    return (bool) Send (connection, queued, websocketpp::frame::opcode::text, text.data(), text.size());
}

bool CMyOscServer::SendMessage (uint64_t id, const uint8_t* data, size_t size)
{
    std::shared_ptr<std::atomic<size_t>> queued;
    const auto connection = OpenConnection (id, &queued);
    if (connection == nullptr)
        return false;
    const auto ec = Send (connection, queued, websocketpp::frame::opcode::binary, data, size);
    if (ec)
        say ("send error: %s, state=%d\n", ec.message().c_str(), 1);
    return (bool) ec;
}

void CMyOscServer::Disconnect (uint64_t id)
{
    websocketpp::connection_hdl handle;
    if (! Lookup (id, handle))
        return;
    std::error_code ec;
    // Closes with the normal status; the close handler then forgets the peer.
    endpoint.close (handle, websocketpp::close::status::normal, "", ec);
}

void CMyOscServer::Restart()
{
    // Once per server, however often the hub asks.
    if (restarted.exchange (true))
        return;
    // Runs the service restart through the command runner, with sudo -n so that it never waits for
    // a password; without a runner the status is -1.
    const int status = commandRunner ? commandRunner ({ "sudo", "-n", "systemctl", "restart", "harvane" }) : -1;
    say ("Restart: %d", status);
    // The tables are cleared and the network is stopped whatever status the command returned.
    hub.ClearTables();
    StopNetwork();
}

void CMyOscServer::GetVersion (uint32_t& major, uint32_t& minor, uint32_t& subminor)
{
    // The reported version is fixed in code.
    major = 1;
    minor = 0;
    subminor = 14;
}
