// Message rate through the session hub over TLS on loopback, against a bare TLS WebSocket server in
// the same run and settings that only forwards each message to the other peer (and, after a text, sends
// a status text to the owner as the hub does). Compare the median items_per_second of each pair. Every
// benchmark runs several repetitions, interleaved at random with the others' so that a change in the
// machine's load falls on both sides alike. The server prints to standard output, so run it as
//   remote_bench --benchmark_out_format=console --benchmark_out=/dev/stderr >/dev/null
#include "remote/OscServer.h"
#include "system/HomeFolder.h"

#include <benchmark/benchmark.h>

#include "TlsWebSocketPeer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace
{
constexpr int kMessagesPerIteration = 2000;
constexpr int kIterations = 25;
constexpr int kRepetitions = 9;
constexpr int kWindow = 50; // in flight at most, well below the hub's queue limit
const std::string kTextPrefix = R"({"command":"bench")";

// Counts what one TLS WebSocket peer receives.
class Peer
{
public:
    Peer (const std::string& certificate, uint16_t port)
        : peer (certificate, port, [this] (bool isText, const std::string& payload) {
              bool reached = false;
              {
                  std::lock_guard<std::mutex> guard (lock);
                  if (isText)
                  {
                      ++texts;
                      if (payload.compare (0, kTextPrefix.size(), kTextPrefix) == 0)
                          ++benchTexts;
                  }
                  else
                      ++frames;
                  reached = waitingFor != nullptr && this->*waitingFor >= target;
              }
              // Only the arrival the sender waits for wakes it: a wake-up per message would cost the
              // peers more than the servers under test.
              if (reached)
                  arrived.notify_all();
          })
    {
    }

    bool isOpen() { return peer.isOpen(); }
    void send (const std::string& text) { peer.send (text); }
    void send (const std::vector<uint8_t>& bytes) { peer.sendBinary (bytes); }

    // Waits (bounded) until the counter reaches `count`.
    bool waitFor (long Peer::*counter, long count)
    {
        std::unique_lock<std::mutex> guard (lock);
        waitingFor = counter;
        target = count;
        const bool reached = arrived.wait_for (guard, std::chrono::seconds (10), [&] { return this->*counter >= count; });
        waitingFor = nullptr;
        return reached;
    }
    long count (long Peer::*counter)
    {
        std::lock_guard<std::mutex> guard (lock);
        return this->*counter;
    }

    long texts = 0, benchTexts = 0, frames = 0; // under `lock`

private:
    long Peer::*waitingFor = nullptr; // with `target`, under `lock`
    long target = 0;
    std::mutex lock;
    std::condition_variable arrived;
    TlsWebSocketPeer peer; // last: it calls back into the members above
};

// The baseline: the first peer to open is the owner, the next the client; every message goes to the
// other peer, and a text from the client is followed by a status text to the owner.
class ForwardingServer
{
public:
    using Endpoint = CMyOscServer::Endpoint;

    explicit ForwardingServer (CMyOscServer::ContextPtr tlsContext) : context (std::move (tlsContext))
    {
        endpoint.clear_access_channels (websocketpp::log::alevel::all);
        endpoint.clear_error_channels (websocketpp::log::elevel::all);
        endpoint.init_asio();
        endpoint.set_reuse_addr (true);
        endpoint.set_tls_init_handler ([this] (websocketpp::connection_hdl) { return context; });
        endpoint.set_open_handler ([this] (websocketpp::connection_hdl handle) {
            std::lock_guard<std::mutex> guard (lock);
            (owner.expired() ? owner : client) = handle;
        });
        endpoint.set_message_handler ([this] (websocketpp::connection_hdl handle, Endpoint::message_ptr message) {
            websocketpp::connection_hdl from, to;
            bool fromOwner;
            {
                std::lock_guard<std::mutex> guard (lock);
                fromOwner = ! owner.owner_before (handle) && ! handle.owner_before (owner);
                to = fromOwner ? client : owner;
            }
            std::error_code ec;
            if (to.expired())
                return;
            endpoint.send (to, message->get_payload(), message->get_opcode(), ec);
            if (! fromOwner && message->get_opcode() == websocketpp::frame::opcode::text)
                endpoint.send (to, R"({"command":"status","clients":1})", websocketpp::frame::opcode::text, ec);
        });
        endpoint.listen (asio::ip::tcp::endpoint (asio::ip::address_v4::loopback(), 0));
        std::error_code ec;
        port = endpoint.get_local_endpoint (ec).port();
        endpoint.start_accept();
        thread = std::thread ([this] { endpoint.run(); });
        pthread_setname_np (thread.native_handle(), "forwarder"); // told apart from the peers in profiles
    }

    ~ForwardingServer()
    {
        std::error_code ec;
        endpoint.stop_listening (ec);
        endpoint.stop();
        thread.join();
    }

    uint16_t port = 0;

private:
    CMyOscServer::ContextPtr context;
    Endpoint endpoint;
    std::mutex lock;
    websocketpp::connection_hdl owner, client;
    std::thread thread;
};

// A fresh home for the server's credentials, made once per run.
const std::string& home()
{
    static const std::string folder = [] {
        char pattern[] = "/tmp/pravel-remote-bench-XXXXXX";
        const std::string made = mkdtemp (pattern);
        pravel::platform::setHomeFolderForTesting (made);
        return made;
    }();
    return folder;
}

std::string certificate() { return ServerCredentials { ServerCredentials::defaultFolder() }.certificateFile(); }

std::vector<uint8_t> streamPacket()
{
    std::vector<uint8_t> bytes (24, 0x5A);
    bytes[0] = 1;
    bytes[1] = 4;
    bytes[2] = 3;
    bytes[3] = 1;
    bytes[4] = 1;
    return bytes;
}

// Sends the owner's packets or the client's texts in bounded windows, each iteration a fixed count.
void measure (benchmark::State& state, Peer& owner, Peer& client, bool texts)
{
    const auto packet = streamPacket();
    const std::string text = kTextPrefix + R"(,"value":0.5})";
    Peer& sender = texts ? client : owner;
    Peer& receiver = texts ? owner : client;
    long Peer::*counter = texts ? &Peer::benchTexts : &Peer::frames;
    long expected = receiver.count (counter);
    for (auto _ : state)
    {
        for (int sent = 0; sent < kMessagesPerIteration; sent += kWindow)
        {
            for (int i = 0; i < kWindow; ++i)
                texts ? sender.send (text) : sender.send (packet);
            expected += kWindow;
            if (! receiver.waitFor (counter, expected))
            {
                state.SkipWithError ("messages were lost");
                return;
            }
        }
    }
    state.SetItemsProcessed (state.iterations() * kMessagesPerIteration);
}

void throughHub (benchmark::State& state, bool texts)
{
    home();
    CMyOscServer server;
    server.port = 0;
    server.startThread();
    for (int i = 0; i < 2000 && ! server.isListening(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    if (! server.isListening())
        return state.SkipWithError ("the server did not listen");

    Peer owner (certificate(), server.listeningPort());
    if (! owner.isOpen())
        return state.SkipWithError ("the owner could not connect");
    owner.send (R"({"command":"connect","role":"owner","id":"bench","active":true,"sessionName":"Bench"})");
    owner.waitFor (&Peer::texts, 2);
    Peer client (certificate(), server.listeningPort());
    if (! client.isOpen())
        return state.SkipWithError ("the client could not connect");
    client.send (R"({"command":"connect","role":"client","id":"bench","active":true})");
    if (! client.waitFor (&Peer::texts, 2))
        return state.SkipWithError ("the client joined no session");
    measure (state, owner, client, texts);
}

void throughForwarder (benchmark::State& state, bool texts)
{
    home();
    {
        // The hub's server makes the credentials; both servers then use the same TLS context setup.
        CMyOscServer maker;
        maker.startThread();
        for (int i = 0; i < 2000 && ! maker.isListening(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    const ServerCredentials credentials { ServerCredentials::defaultFolder() };
    ForwardingServer server (CMyOscServer::MakeTlsContext (credentials, ServerCredentials::readSecret (credentials.passPhraseFile())));

    Peer owner (certificate(), server.port);
    if (! owner.isOpen())
        return state.SkipWithError ("the owner could not connect");
    Peer client (certificate(), server.port);
    if (! client.isOpen())
        return state.SkipWithError ("the client could not connect");
    measure (state, owner, client, texts);
}

// The hub's own work per message, without TLS or sockets: what it adds to the server's.
class DiscardingHandler : public CMyWebSocketHandler
{
public:
    bool SendMessage (uint64_t, std::string_view text) override
    {
        bytes += text.size();
        return false;
    }
    bool SendMessage (uint64_t, const uint8_t*, size_t size) override
    {
        bytes += size;
        return false;
    }
    void Disconnect (uint64_t) override {}
    void Restart() override {}
    void GetVersion (uint32_t& major, uint32_t& minor, uint32_t& subminor) override { major = minor = subminor = 0; }
    size_t bytes = 0;
};

void hubAlone (benchmark::State& state, bool texts)
{
    DiscardingHandler handler;
    CHarvane hub (&handler);
    hub.OnMessage (1, std::string_view (R"({"command":"connect","role":"owner","id":"bench","active":true,"sessionName":"Bench"})"));
    hub.OnMessage (2, std::string_view (R"({"command":"connect","role":"client","id":"bench","active":true})"));
    const std::string text = kTextPrefix + R"(,"value":0.5})";
    const auto packet = streamPacket();
    for (auto _ : state)
        for (int i = 0; i < kMessagesPerIteration; ++i)
            texts ? hub.OnMessage (2, std::string_view (text)) : hub.OnMessage (1, packet.data(), packet.size());
    benchmark::DoNotOptimize (handler.bytes);
    state.SetItemsProcessed (state.iterations() * kMessagesPerIteration);
}

void BM_HubAloneClientTextsToOwner (benchmark::State& state) { hubAlone (state, true); }
void BM_HubAloneOwnerPacketsToClient (benchmark::State& state) { hubAlone (state, false); }

void BM_HubClientTextsToOwner (benchmark::State& state) { throughHub (state, true); }
void BM_ForwarderClientTextsToOwner (benchmark::State& state) { throughForwarder (state, true); }
void BM_HubOwnerPacketsToClient (benchmark::State& state) { throughHub (state, false); }
void BM_ForwarderOwnerPacketsToClient (benchmark::State& state) { throughForwarder (state, false); }

void configure (benchmark::internal::Benchmark* b)
{
    b->Iterations (kIterations)
        ->Repetitions (kRepetitions)
        ->ReportAggregatesOnly (true)
        ->ComputeStatistics ("min", [] (const std::vector<double>& v) { return *std::min_element (v.begin(), v.end()); })
        ->ComputeStatistics ("max", [] (const std::vector<double>& v) { return *std::max_element (v.begin(), v.end()); })
        ->UseRealTime()
        ->Unit (benchmark::kMillisecond);
}
} // namespace

BENCHMARK (BM_HubClientTextsToOwner)->Apply (configure);
BENCHMARK (BM_ForwarderClientTextsToOwner)->Apply (configure);
BENCHMARK (BM_HubOwnerPacketsToClient)->Apply (configure);
BENCHMARK (BM_ForwarderOwnerPacketsToClient)->Apply (configure);
BENCHMARK (BM_HubAloneClientTextsToOwner)->Apply (configure);
BENCHMARK (BM_HubAloneOwnerPacketsToClient)->Apply (configure);

// Repetitions run interleaved at random unless the command line says otherwise.
int main (int argc, char** argv)
{
    std::vector<char*> arguments (argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    const bool given = std::any_of (arguments.begin(), arguments.end(), [] (const char* a) {
        return std::string (a).rfind ("--benchmark_enable_random_interleaving", 0) == 0;
    });
    if (! given)
        arguments.insert (arguments.begin() + 1, interleave);
    int count = (int) arguments.size();
    benchmark::Initialize (&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments (count, arguments.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
