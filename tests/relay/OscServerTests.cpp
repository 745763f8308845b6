// The TLS WebSocket server on loopback, reached by a real TLS WebSocket client: protocol versions,
// credentials, the hub behind it, keep-alive and restart.
#include "remote/OscServer.h"
#include "system/HomeFolder.h"

#include "TlsWebSocketPeer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

using nlohmann::json;

namespace
{
// Keeps what one TLS WebSocket peer receives.
class TestClient
{
public:
    using Options = TlsWebSocketPeer::Options;

    TestClient (const std::string& trustedCertificate, uint16_t port, Options options = {})
        : peer (trustedCertificate, port, [this] (bool isText, const std::string& payload) {
              std::lock_guard<std::mutex> guard (lock);
              (isText ? texts : frames).push_back (payload);
          }, options)
    {
    }

    bool isOpen() { return peer.isOpen(); }
    void send (const std::string& text) { peer.send (text); }
    void sendBinary (const std::vector<uint8_t>& bytes) { peer.sendBinary (bytes); }

    // Waits (bounded) for the predicate over what arrived.
    bool waitFor (const std::function<bool()>& predicate, int ms = 5000)
    {
        for (int waited = 0; waited < ms; waited += 5)
        {
            {
                std::lock_guard<std::mutex> guard (lock);
                if (predicate())
                    return true;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return false;
    }

    std::mutex lock;
    std::vector<std::string> texts, frames;

private:
    TlsWebSocketPeer peer; // last: it calls back into the members above

public:
    std::atomic<bool>& closed = peer.closed;
};

class OscServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/pravel-remote-XXXXXX";
        home = mkdtemp (pattern);
        pravel::platform::setHomeFolderForTesting (home);
    }

    void TearDown() override
    {
        server.reset();
        pravel::platform::setHomeFolderForTesting ("");
        std::system (("rm -rf '" + home + "'").c_str());
    }

    void start (const std::function<void (CMyOscServer&)>& configure = {})
    {
        server = std::make_unique<CMyOscServer>();
        server->port = 0; // the system's choice, on every address
        if (configure)
            configure (*server);
        server->startThread();
        for (int i = 0; i < 1000 && ! server->isListening(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        ASSERT_TRUE (server->isListening());
    }

    std::string certificate() const { return ServerCredentials { ServerCredentials::defaultFolder() }.certificateFile(); }
    uint16_t port() const { return server->listeningPort(); }

    std::string home;
    std::unique_ptr<CMyOscServer> server;
};
} // namespace

TEST_F (OscServerTest, TlsOneTwoAndOneThreeAreAcceptedAndOneOneIsRefused)
{
    start();
    struct Case
    {
        const char* what;
        TestClient::Options options;
        bool opens;
    };
    const Case cases[] = {
        { "TLS 1.2", { TLS1_2_VERSION, TLS1_2_VERSION, true, false }, true },
        { "TLS 1.3", { TLS1_3_VERSION, TLS1_3_VERSION, true, false }, true },
        { "TLS 1.1", { TLS1_1_VERSION, TLS1_1_VERSION, true, true }, false },
    };
    for (const auto& c : cases)
    {
        TestClient client (certificate(), port(), c.options);
        EXPECT_EQ (client.isOpen(), c.opens) << c.what;
    }

    const ServerCredentials credentials { ServerCredentials::defaultFolder() };
    const auto context = CMyOscServer::MakeTlsContext (credentials, ServerCredentials::readSecret (credentials.passPhraseFile()));
    EXPECT_EQ (SSL_CTX_get_min_proto_version (context->native_handle()), TLS1_2_VERSION);
}

namespace
{
// Standard output into a file, as a user who logs it has it, for as long as it lives.
class StandardOutputToFile
{
public:
    StandardOutputToFile()
    {
        std::fflush (stdout);
        saved = ::dup (STDOUT_FILENO);
        ::dup2 (::fileno (file), STDOUT_FILENO);
    }
    ~StandardOutputToFile()
    {
        std::fflush (stdout);
        ::dup2 (saved, STDOUT_FILENO);
        ::close (saved);
        std::fclose (file);
    }

    // What has reached the file so far; what the process still buffers has not.
    std::string written() const
    {
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = ::pread (::fileno (file), buffer, sizeof (buffer), (off_t) text.size())) > 0;)
            text.append (buffer, (size_t) n);
        return text;
    }

private:
    FILE* file = std::tmpfile();
    int saved = -1;
};
} // namespace

TEST_F (OscServerTest, MadeCredentialsAreUserOnlyAndThePassPhraseIsNeverPrinted)
{
    std::string printed;
    {
        const StandardOutputToFile output;
        start();
        TestClient client (certificate(), port());
        ASSERT_TRUE (client.isOpen());
        // The fingerprint is there while the server runs, to be compared with what a peer sees.
        printed = output.written();
    }

    const ServerCredentials credentials { ServerCredentials::defaultFolder() };
    struct stat info {};
    ASSERT_EQ (::stat (credentials.folder.c_str(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);
    for (const auto& file : { credentials.certificateFile(), credentials.keyFile(), credentials.passPhraseFile(),
                              credentials.adminPasswordFile() })
    {
        ASSERT_EQ (::stat (file.c_str(), &info), 0) << file;
        EXPECT_EQ (info.st_mode & 0777, 0600u) << file;
    }
    const std::string phrase = ServerCredentials::readSecret (credentials.passPhraseFile());
    const std::string admin = ServerCredentials::readSecret (credentials.adminPasswordFile());
    EXPECT_GE (phrase.size(), 32u);
    EXPECT_NE (printed.find ("Certificate SHA-256 fingerprint: "), std::string::npos);
    EXPECT_EQ (printed.find (phrase), std::string::npos);
    EXPECT_EQ (printed.find (admin), std::string::npos);
    std::ifstream key (credentials.keyFile());
    std::string firstLine;
    std::getline (key, firstLine);
    EXPECT_EQ (firstLine, "-----BEGIN ENCRYPTED PRIVATE KEY-----");
}

TEST_F (OscServerTest, AWrongPassPhraseFailsEveryHandshake)
{
    start();
    server.reset();
    const ServerCredentials credentials { ServerCredentials::defaultFolder() };
    std::ofstream (credentials.passPhraseFile(), std::ios::trunc) << "not the phrase\n";

    testing::internal::CaptureStdout();
    start();
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        TestClient client (certificate(), port());
        EXPECT_FALSE (client.isOpen());
    }
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE (printed.find ("Exception: use_private_key_file"), std::string::npos) << printed;
    EXPECT_NE (printed.find ("OnFail("), std::string::npos) << printed;
}

TEST_F (OscServerTest, PeersReachEachOtherThroughTheHub)
{
    const StandardOutputToFile output;
    start();
    TestClient owner (certificate(), port()), client (certificate(), port());
    ASSERT_TRUE (owner.isOpen());
    ASSERT_TRUE (client.isOpen());
    owner.send (R"({"command":"connect","role":"owner","id":"s","active":true,"sessionName":"Show"})");
    ASSERT_TRUE (owner.waitFor ([&] { return owner.texts.size() >= 2; }));
    client.send (R"({"command":"connect","role":"client","id":"s","active":true})");
    ASSERT_TRUE (client.waitFor ([&] { return client.texts.size() >= 2; }));
    EXPECT_EQ (json::parse (client.texts[0])["command"], "status");
    // The hub's own lines reach a logged output while it runs (the join's just after its answers).
    std::string printed;
    for (int waited = 0; waited < 5000 && printed.find ("\" joined: ") == std::string::npos; waited += 5)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
        printed = output.written();
    }
    EXPECT_NE (printed.find ("Session[Show] Created"), std::string::npos) << printed;
    EXPECT_NE (printed.find ("\" joined: "), std::string::npos) << printed;

    std::vector<uint8_t> packet (24, 0);
    packet[0] = 1;
    packet[1] = 4;
    client.sendBinary (packet);
    ASSERT_TRUE (owner.waitFor ([&] { return owner.frames.size() == 1; }));
    std::lock_guard<std::mutex> guard (owner.lock);
    EXPECT_EQ ((uint8_t) owner.frames[0][20], 2) << "the client's index";
}

TEST_F (OscServerTest, APeerThatAnswersNoPingIsClosed)
{
    start ([] (CMyOscServer& s) {
        s.pingIntervalMs = 40;
        // Long enough that a loaded machine's lively peer always answers in time.
        s.pongTimeoutMs = 1500;
    });
    TestClient silent (certificate(), port(), { TLS1_2_VERSION, 0, false, false });
    TestClient lively (certificate(), port());
    ASSERT_TRUE (silent.isOpen());
    ASSERT_TRUE (lively.isOpen());
    EXPECT_TRUE (silent.waitFor ([&] { return silent.closed.load(); }, 15000));
    EXPECT_FALSE (lively.closed.load()) << "a peer that answers stays";
}

TEST_F (OscServerTest, AnAdminRestartRunsTheCommandOnceAndStopsListening)
{
    std::atomic<int> runs { 0 };
    std::vector<std::string> command;
    start ([&] (CMyOscServer& s) {
        s.commandRunner = [&] (const std::vector<std::string>& arguments) {
            command = arguments;
            ++runs;
            return 0;
        };
    });
    const std::string admin = ServerCredentials::readSecret (ServerCredentials { ServerCredentials::defaultFolder() }.adminPasswordFile());
    TestClient peer (certificate(), port());
    ASSERT_TRUE (peer.isOpen());
    peer.send (R"({"command":"restart!","role":"admin","force":true})"); // no password: ignored
    peer.send (json { { "command", "restart!" }, { "role", "admin" }, { "force", true }, { "password", admin } }.dump());
    peer.send (json { { "command", "restart!" }, { "role", "admin" }, { "force", true }, { "password", admin } }.dump());
    for (int i = 0; i < 1000 && server->isListening(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    EXPECT_FALSE (server->isListening());
    EXPECT_EQ (runs.load(), 1);
    EXPECT_EQ (command, (std::vector<std::string> { "sudo", "-n", "systemctl", "restart", "harvane" }));
}

TEST_F (OscServerTest, ConnectionsBeyondTheCapAreRefusedAtTheHandshake)
{
    start ([] (CMyOscServer& s) { s.maxConnections = 2; });
    TestClient first (certificate(), port()), second (certificate(), port());
    ASSERT_TRUE (first.isOpen());
    ASSERT_TRUE (second.isOpen());
    TestClient third (certificate(), port());
    EXPECT_FALSE (third.isOpen());
}

// Many connects at once: the handshakes admitted and not yet open count towards the cap too.
TEST_F (OscServerTest, SimultaneousConnectsStayWithinTheCap)
{
    start ([] (CMyOscServer& s) { s.maxConnections = 4; });
    std::vector<std::unique_ptr<TestClient>> clients (24);
    std::vector<std::thread> threads;
    for (auto& client : clients)
        threads.emplace_back ([&] { client = std::make_unique<TestClient> (certificate(), port()); });
    for (auto& t : threads)
        t.join();
    int open = 0;
    for (auto& client : clients)
        open += client->isOpen() ? 1 : 0;
    EXPECT_GE (open, 1);
    EXPECT_LE (open, 4);
}

// A message is taken only up to what one connection's queue can hold as a frame: the largest is
// relayed, one byte more closes its sender alone and the session goes on.
TEST_F (OscServerTest, AMessageBeyondTheQueueBoundClosesOnlyItsSender)
{
    start ([] (CMyOscServer& s) { s.maxQueuedBytes = 256 * 1024; });
    TestClient owner (certificate(), port()), client (certificate(), port()), other (certificate(), port());
    ASSERT_TRUE (owner.isOpen());
    ASSERT_TRUE (client.isOpen());
    ASSERT_TRUE (other.isOpen());
    owner.send (R"({"command":"connect","role":"owner","id":"s","active":true,"sessionName":"Show"})");
    ASSERT_TRUE (owner.waitFor ([&] { return owner.texts.size() >= 2; }));
    for (auto* c : { &client, &other })
    {
        c->send (R"({"command":"connect","role":"client","id":"s","active":true})");
        ASSERT_TRUE (c->waitFor ([&] { return c->texts.size() >= 2; }));
    }

    std::vector<uint8_t> largest (256 * 1024 - CMyOscServer::maxFrameHeaderBytes, 0);
    client.sendBinary (largest);
    ASSERT_TRUE (owner.waitFor ([&] { return owner.frames.size() == 1; }));
    largest.push_back (0);
    client.sendBinary (largest);
    for (int i = 0; i < 1000 && ! client.closed.load(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    EXPECT_TRUE (client.closed.load());

    other.sendBinary (std::vector<uint8_t> (100, 0));
    EXPECT_TRUE (owner.waitFor ([&] { return owner.frames.size() == 2; }));
    EXPECT_FALSE (owner.closed.load());
    EXPECT_TRUE (owner.isOpen());
}

TEST_F (OscServerTest, APeerThatStopsReadingIsClosedAtItsQueueBoundAndTheRestOfItsSessionGoesOn)
{
    start();
    ASSERT_EQ (server->maxQueuedBytes, 8u * 1024u * 1024u);

    // The stalled peer's reading thread stops at its first frame until the test lets it go; a small
    // receive buffer keeps what the system holds for it small (but above a loopback segment: a buffer
    // below one never announces its window open again, and the server's probes back off for seconds).
    std::promise<void> release;
    std::shared_future<void> released (release.get_future().share());
    std::atomic<int> stalledFrames { 0 }, stalledTexts { 0 };
    TlsWebSocketPeer::Options small;
    small.receiveBufferBytes = 256 * 1024;
    TlsWebSocketPeer stalled (certificate(), port(), [&] (bool isText, const std::string&) {
        if (isText)
            ++stalledTexts;
        else if (stalledFrames++ == 0)
            released.wait();
    }, small);
    // Lets the stalled peer go however the test ends, before it is destroyed.
    struct Releaser
    {
        std::promise<void>& promise;
        bool done = false;
        void operator()()
        {
            if (! std::exchange (done, true))
                promise.set_value();
        }
        ~Releaser() { (*this)(); }
    } letGo { release };
    TestClient owner (certificate(), port()), lively (certificate(), port());
    ASSERT_TRUE (owner.isOpen());
    ASSERT_TRUE (stalled.isOpen());
    ASSERT_TRUE (lively.isOpen());
    owner.send (R"({"command":"connect","role":"owner","id":"s","active":true,"sessionName":"Show"})");
    ASSERT_TRUE (owner.waitFor ([&] { return owner.texts.size() >= 2; }));
    stalled.send (R"({"command":"connect","role":"client","id":"s","active":true})");
    lively.send (R"({"command":"connect","role":"client","id":"s","active":true})");
    ASSERT_TRUE (lively.waitFor ([&] { return lively.texts.size() >= 2; }));
    // Both joined before the stream starts (their connects may reach the server in either order).
    ASSERT_TRUE (lively.waitFor ([&] { return stalledTexts.load() >= 2; }));

    // 24 MiB from the owner, in numbered frames of 64 KiB: three times the bound.
    constexpr int frames = 384;
    std::vector<uint8_t> packet (64 * 1024, 0);
    packet[0] = 1;
    packet[1] = 4;
    for (int n = 0; n < frames; ++n)
    {
        packet[100] = (uint8_t) (n & 0xff);
        packet[101] = (uint8_t) (n >> 8);
        owner.sendBinary (packet);
    }
    // Once the lively peer holds 16 MiB, the server has tried to queue as much for the stalled one: the
    // bound plus far more than the system's buffers hold, so it was closed. It is let go now, within
    // the server's close handshake time, so the close frame behind its queue reaches it.
    ASSERT_TRUE (lively.waitFor ([&] { return lively.frames.size() >= 256; }, 60000));
    letGo();
    EXPECT_TRUE (lively.waitFor ([&] { return (int) lively.frames.size() == frames; }, 60000)) << "the rest of the session goes on";
    {
        std::lock_guard<std::mutex> guard (lively.lock);
        for (int n = 0; n < (int) lively.frames.size(); ++n)
            ASSERT_EQ ((uint8_t) lively.frames[(size_t) n][100] | ((uint8_t) lively.frames[(size_t) n][101] << 8), n);
    }

    for (int i = 0; i < 2000 && ! stalled.closed.load(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    EXPECT_TRUE (stalled.closed.load());
    EXPECT_EQ (stalled.remoteCloseCode.load(), 1008) << "a policy violation";
    // It got what was queued within the bound (and what the system held), not the whole stream.
    EXPECT_LT (stalledFrames.load(), frames);
    EXPECT_FALSE (lively.closed.load());
}
