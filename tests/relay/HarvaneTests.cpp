// The session relay hub behind a recording handler: message sequences, refusals, admin commands,
// listings, stream packets and their recipients, and ending with sessions open.
#include "remote/Harvane.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <random>

using nlohmann::json;

namespace
{
constexpr const char* kAdminSecret = "s3cret-admin";

// The server's side: records every frame the hub sends, by connection, in order.
class RecordingHandler : public CMyWebSocketHandler
{
public:
    struct Frame
    {
        uint64_t to;
        bool binary;
        std::string text;
        std::vector<uint8_t> bytes;
    };

    bool SendMessage (uint64_t id, std::string_view text) override
    {
        record ({ id, false, std::string (text), {} });
        return false;
    }
    bool SendMessage (uint64_t id, const uint8_t* data, size_t size) override
    {
        record ({ id, true, {}, std::vector<uint8_t> (data, data + size) });
        return false;
    }
    void Disconnect (uint64_t id) override
    {
        std::lock_guard<std::mutex> guard (lock);
        disconnected.push_back (id);
    }
    void Restart() override { ++restarts; }
    void GetVersion (uint32_t& major, uint32_t& minor, uint32_t& subminor) override
    {
        major = 1;
        minor = 0;
        subminor = 14;
    }

    // The texts sent to one connection, in order; they are taken.
    std::vector<std::string> takeTexts (uint64_t id)
    {
        std::lock_guard<std::mutex> guard (lock);
        std::vector<std::string> result;
        std::vector<Frame> rest;
        for (auto& f : frames)
        {
            if (! f.binary && f.to == id)
                result.push_back (f.text);
            else
                rest.push_back (f);
        }
        frames = rest;
        return result;
    }
    // Waits (bounded) until `count` binary frames have reached `id`; they are taken.
    std::vector<std::vector<uint8_t>> takeBinary (uint64_t id, size_t count)
    {
        std::unique_lock<std::mutex> guard (lock);
        arrived.wait_for (guard, std::chrono::seconds (5), [&] { return binaryCount (id) >= count; });
        std::vector<std::vector<uint8_t>> result;
        std::vector<Frame> rest;
        for (auto& f : frames)
        {
            if (f.binary && f.to == id)
                result.push_back (f.bytes);
            else
                rest.push_back (f);
        }
        frames = rest;
        return result;
    }
    std::vector<uint64_t> takeDisconnected()
    {
        std::lock_guard<std::mutex> guard (lock);
        return std::exchange (disconnected, {});
    }

    std::atomic<int> restarts { 0 };

private:
    void record (Frame f)
    {
        {
            std::lock_guard<std::mutex> guard (lock);
            frames.push_back (std::move (f));
        }
        arrived.notify_all();
    }
    size_t binaryCount (uint64_t id) const
    {
        size_t n = 0;
        for (auto& f : frames)
            n += f.binary && f.to == id ? 1 : 0;
        return n;
    }

    std::mutex lock;
    std::condition_variable arrived;
    std::vector<Frame> frames;
    std::vector<uint64_t> disconnected;
};

std::string connect (const std::string& role, const std::string& session, const std::string& password, bool active = true,
                     const std::string& device = "", bool broadcast = false, const std::string& name = "peer")
{
    return json { { "command", "connect" }, { "role", role },       { "id", session },           { "password", password },
                  { "active", active },     { "device", device },   { "broadcast", broadcast }, { "endpointName", name },
                  { "sessionName", "Show" } }
        .dump();
}

std::string status (bool active)
{
    return json { { "command", "status" }, { "sessionName", "Show" }, { "active", active } }.dump();
}

std::string ownerStatus (int clients)
{
    return json { { "command", "status" }, { "sessionName", "Show" }, { "clientsCount", clients } }.dump();
}

std::string disconnect (int reason)
{
    return json { { "command", "disconnect" }, { "disconnectReason", reason } }.dump();
}

std::vector<uint8_t> packet (size_t size, uint8_t version = 1)
{
    std::vector<uint8_t> bytes (size, 0x5A);
    if (size > 0)
        bytes[0] = version;
    if (size > 1)
        bytes[1] = 4;
    if (size > 2)
        bytes[2] = 3;
    if (size > 3)
        bytes[3] = 1;
    if (size > 4)
        bytes[4] = 1;
    return bytes;
}

// Waits (bounded) until a session's queued packets have all been relayed.
void waitUntilRelayed (CHarvane& hub, const std::string& session)
{
    const auto s = hub.FindSession (session);
    for (int i = 0; s != nullptr && i < 2500 && s->queuedBytes.load() > 0; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
}

class HarvaneTest : public ::testing::Test
{
protected:
    HarvaneTest() { hub.SetAdminPassword (kAdminSecret); }

    void text (uint64_t id, const std::string& message) { hub.OnMessage (id, std::string_view (message)); }
    void binary (uint64_t id, const std::vector<uint8_t>& bytes) { hub.OnMessage (id, bytes.data(), bytes.size()); }

    // An owner (id 1) and clients (ids 2, 3, ...) in session "s1"; their set-up frames are taken.
    void openSession (int clients, bool ownerActive = true)
    {
        text (1, connect ("owner", "s1", "pw", ownerActive));
        for (int c = 0; c < clients; ++c)
            text ((uint64_t) (2 + c), connect ("client", "s1", "pw"));
        for (uint64_t id = 1; id <= (uint64_t) (1 + clients); ++id)
            handler.takeTexts (id);
    }

    json listing (uint64_t from = 99)
    {
        text (from, json { { "command", "connections" }, { "role", "admin" }, { "sessionName", "world" }, { "password", kAdminSecret } }.dump());
        const auto replies = handler.takeTexts (from);
        return replies.empty() ? json() : json::parse (replies.back());
    }

    RecordingHandler handler;
    CHarvane hub { &handler };
};
} // namespace

TEST_F (HarvaneTest, ConnectSequencesInOrder)
{
    text (1, connect ("owner", "s1", "pw"));
    EXPECT_EQ (handler.takeTexts (1), (std::vector<std::string> { status (true), ownerStatus (0) }));

    // A client joins: its status and the (empty) configuration, then the owner gets its text and the count.
    const std::string join = connect ("client", "s1", "pw");
    text (2, join);
    EXPECT_EQ (handler.takeTexts (2), (std::vector<std::string> { status (true), "" }));
    EXPECT_EQ (handler.takeTexts (1), (std::vector<std::string> { join, ownerStatus (1) }));

    // A stored configuration is what the next client gets.
    const std::string configuration = R"({"command":"configuration","layout":[1,2]})";
    text (1, configuration);
    EXPECT_EQ (handler.takeTexts (2), (std::vector<std::string> { configuration }));
    EXPECT_EQ (handler.takeTexts (1), (std::vector<std::string> { ownerStatus (1) }));
    text (3, connect ("client", "s1", "pw"));
    EXPECT_EQ (handler.takeTexts (3), (std::vector<std::string> { status (true), configuration }));
    handler.takeTexts (1);

    // Connecting again with "active" false keeps the session and sends no status to the client.
    const std::string quiet = connect ("client", "s1", "pw", false);
    text (2, quiet);
    EXPECT_TRUE (handler.takeTexts (2).empty());
    EXPECT_EQ (handler.takeTexts (1), (std::vector<std::string> { quiet, ownerStatus (2) }));
    EXPECT_EQ (hub.FindConnection (2)->attributes().index, 2u);
    EXPECT_FALSE (hub.FindConnection (2)->attributes().active);

    // A client leaves: the owner is told the new count.
    hub.OnDisconnect (3);
    EXPECT_EQ (handler.takeTexts (1), (std::vector<std::string> { ownerStatus (1) }));
}

TEST (Harvane, TheOwnerStatusWritesAnySessionNameAsTheJsonWriterDoes)
{
    for (const std::string& name : std::vector<std::string> { "Show", "", "Qu\"ote\\slash", "\u00dcber \u2603", std::string ("tab\tbell\x07", 9) })
    {
        RecordingHandler recorder;
        CHarvane relay (&recorder);
        const std::string owner = json { { "command", "connect" }, { "role", "owner" }, { "id", "s" }, { "active", true }, { "sessionName", name } }.dump();
        relay.OnMessage (1, std::string_view (owner));
        const auto texts = recorder.takeTexts (1);
        ASSERT_EQ (texts.size(), 2u) << name;
        EXPECT_EQ (texts[1], (json { { "command", "status" }, { "sessionName", name }, { "clientsCount", 0 } }.dump())) << name;
    }
}

// The command a parsed document names: what the hub decided on before it stopped building documents.
bool commandOfDocument (const std::string& text, std::string& name)
{
    const json message = json::parse (text, nullptr, false, false);
    if (! message.is_object())
        return false;
    const auto command = message.find ("command");
    if (command == message.end() || ! command->is_string())
        return false;
    name = command->get<std::string>();
    return true;
}

TEST (Harvane, TheCommandScanDecidesAsTheParsedDocumentDoes)
{
    struct Case
    {
        std::string text;
        const char* command; // nullptr: no command
    };
    const Case cases[] = {
        { R"({"command":"connect","role":"owner"})", "connect" },
        { " \r\n\t{ \"command\" :\n \"bench\" , \"value\" : 0.5 } \n", "bench" },
        { R"({"value":{"command":"disconnect"}})", nullptr },
        { R"({"value":{"command":"disconnect"},"list":[{"command":"x"}],"command":"status"})", "status" },
        { R"([{"command":"connect"}])", nullptr },
        { R"({"text":"{\"command\":\"disconnect\"}"})", nullptr },
        { R"({"text":"\"command\":","command":"con\"nect\\"})", "con\"nect\\" },
        { R"({"comm\u0061nd":"disconnect"})", "disconnect" },
        { R"({"command":"\u0063onnect","role":"owner"})", "connect" },
        { R"({"command":"restart\u0021"})", "restart!" },
        { R"({"command":"con\/nect"})", "con/nect" },
        { R"({"command":"bench","value":"connect"})", "bench" },
        { R"({"Command":"disconnect"})", nullptr },
        { R"({"command ":"disconnect"})", nullptr },
        { "{\"command\":\"\\u00fcber \\u2603 \xc3\xa9\"}", "\xc3\xbc" "ber \xe2\x98\x83 \xc3\xa9" },
        { "{\"command\":\"\xff\"}", nullptr },
        { std::string ("{\"command\":\"dis\\u0000connect\"}"), nullptr }, // compared below with its NUL
        { R"({"command":"connect","command":"disconnect"})", "disconnect" },
        { R"({"command":"connect","command":1})", nullptr },
        { R"({"command":1,"command":"disconnect"})", "disconnect" },
        { R"({"command":"connect","command":{"command":"disconnect"}})", nullptr },
        { R"({"command":"connect","command":null})", nullptr },
        { R"({"command":"connect","command":["disconnect"]})", nullptr },
        { R"({"command":true})", nullptr },
        { R"({"command":"connect")", nullptr },
        { R"({"command":"connect"}x)", nullptr },
        { R"({"command":"connect"}{"command":"x"})", nullptr },
        { R"({"command":"connect",})", nullptr },
        { R"({"command":"connect"} // note)", nullptr },
        { R"(/* note */ {"command":"connect"})", nullptr },
        { R"({'command':'connect'})", nullptr },
        { R"({"command":"connect","big":1e999})", nullptr },
        { R"({"command":"disconnect","deep":[[[[{"a":{"command":"connect"}}]]]]})", "disconnect" },
        { R"("command")", nullptr },
        { "null", nullptr },
        { "{}", nullptr },
        { "", nullptr },
    };
    const auto isHubCommand = [] (const std::string& name) {
        return name == "connect" || name == "disconnect" || name == "configuration" || name == "restart!" || name == "connections";
    };
    // Whatever names one of the hub's commands passes the quick test that spares most texts their parse.
    const auto passesQuickTest = [&] (const std::string& text) {
        std::string name;
        return ! findCommand (text, name) || ! isHubCommand (name) || mayNameAHubCommand (text);
    };
    for (const auto& c : cases)
    {
        std::string scanned, parsed;
        EXPECT_TRUE (passesQuickTest (c.text)) << c.text;
        const bool found = findCommand (c.text, scanned);
        ASSERT_EQ (found, commandOfDocument (c.text, parsed)) << c.text;
        if (found)
        {
            EXPECT_EQ (scanned, parsed) << c.text;
        }
        if (c.command != nullptr)
        {
            EXPECT_EQ (scanned, c.command) << c.text;
        }
        else if (c.text.find ("\\u0000") == std::string::npos)
        {
            EXPECT_FALSE (found) << c.text;
        }
        else
            EXPECT_EQ (scanned, std::string ("dis\0connect", 11)) << "a NUL inside the name is kept";
    }

    // Every cut and many single-byte changes of the cases decide alike too.
    std::mt19937 random (77);
    for (const auto& c : cases)
        for (size_t at = 0; at <= c.text.size(); ++at)
        {
            std::string mutated = c.text.substr (0, at);
            std::string scanned, parsed;
            ASSERT_EQ (findCommand (mutated, scanned), commandOfDocument (mutated, parsed)) << mutated;
            EXPECT_EQ (scanned, parsed) << mutated;
            EXPECT_TRUE (passesQuickTest (mutated)) << mutated;
            if (at < c.text.size())
            {
                mutated = c.text;
                mutated[at] = "\"{}[],:\\ c0\x01\xff"[random() % 14];
                scanned.clear();
                parsed.clear();
                ASSERT_EQ (findCommand (mutated, scanned), commandOfDocument (mutated, parsed)) << mutated;
                EXPECT_EQ (scanned, parsed) << mutated;
                EXPECT_TRUE (passesQuickTest (mutated)) << mutated;
            }
        }
}

TEST_F (HarvaneTest, TextsWithoutACommandAreRelayedAndOnlyATopLevelStringCommandActs)
{
    openSession (1);
    // A client's texts that carry no command reach the owner unchanged, each followed by the status.
    for (const std::string& message : { std::string ("not json {"), std::string (R"({"x":{"command":"disconnect"}})"),
                                        std::string (R"({"command":["disconnect"]})"), std::string (R"({"command":"disconnect","command":7})"),
                                        std::string ("{\"command\":\"disconnect\"\x01}") })
    {
        text (2, message);
        EXPECT_EQ (handler.takeTexts (1), (std::vector<std::string> { message, ownerStatus (1) })) << message;
        EXPECT_NE (hub.FindConnection (2), nullptr) << message;
    }
    EXPECT_TRUE (handler.takeDisconnected().empty());

    // The last of repeated "command" keys is the one that acts, escapes decoded.
    text (2, R"({"command":7,"command":"disc\u006Fnnect"})");
    EXPECT_EQ (handler.takeTexts (2), (std::vector<std::string> { disconnect (1) }));
    EXPECT_EQ (handler.takeDisconnected(), (std::vector<uint64_t> { 2 }));
    EXPECT_EQ (hub.FindConnection (2), nullptr);
}

// A text the hub would parse, nested deeper than it reads, is neither read nor relayed: its sender is
// refused. A configuration of that depth would otherwise be parsed and written again for every listing.
TEST_F (HarvaneTest, TextsNestedTooDeepRefuseTheirSender)
{
    openSession (1);
    const auto nested = [] (int levels) { return std::string ((size_t) levels, '[') + std::string ((size_t) levels, ']'); };
    const std::string within = R"({"command":"configuration","layout":)" + nested (CHarvane::kMaxTextDepth - 1) + "}";
    text (1, within);
    EXPECT_EQ (hub.FindSession ("s1")->configuration, within);
    handler.takeTexts (1);
    handler.takeTexts (2);

    uint64_t sender = 2;
    for (const auto& deep : { R"({"command":"configuration","layout":)" + nested (100'000) + "}",
                              R"({"command":"connect","x":)" + nested (CHarvane::kMaxTextDepth) + "}" })
    {
        text (sender, deep);
        EXPECT_EQ (handler.takeDisconnected(), (std::vector<uint64_t> { sender })) << deep.substr (0, 40);
        EXPECT_EQ (hub.FindConnection (sender), nullptr);
        for (const auto& sent : handler.takeTexts (1))
            EXPECT_NE (sent, deep);
        // The next client joins.
        text (++sender, connect ("client", "s1", "pw"));
        handler.takeTexts (sender);
        handler.takeTexts (1);
    }
    EXPECT_EQ (hub.FindSession ("s1")->configuration, within);
}

TEST_F (HarvaneTest, RefusedConnectsGetTheirReasonAndAreClosed)
{
    text (1, connect ("owner", "s1", "pw"));
    handler.takeTexts (1);
    handler.takeDisconnected();

    struct Case
    {
        const char* what;
        std::string message;
        int reason;
    };
    const Case cases[] = {
        { "a role written with a capital", connect ("Owner", "s2", "pw"), 1 },
        { "a wrong password", connect ("client", "s1", "wrong"), 3 },
        { "the password's start", connect ("client", "s1", "p"), 3 },
        { "the password and more", connect ("client", "s1", "pwx"), 3 },
        { "an empty password", connect ("client", "s1", ""), 3 },
        { "a session that is not open", connect ("client", "nope", "pw"), 4 },
        { "a second owner of an open session", connect ("owner", "s1", "pw"), 5 },
    };
    uint64_t id = 10;
    for (const auto& c : cases)
    {
        text (id, c.message);
        EXPECT_EQ (handler.takeTexts (id), (std::vector<std::string> { disconnect (c.reason) })) << c.what;
        EXPECT_EQ (handler.takeDisconnected(), (std::vector<uint64_t> { id })) << c.what;
        EXPECT_EQ (hub.FindConnection (id), nullptr) << c.what;
        ++id;
    }
    EXPECT_NE (hub.FindSession ("s1"), nullptr) << "the first owner keeps its session";

    // A session opened without a password admits a client that gives none, and no other.
    text (30, connect ("owner", "open", ""));
    text (31, connect ("client", "open", "x"));
    EXPECT_EQ (handler.takeDisconnected(), (std::vector<uint64_t> { 31 }));
    text (32, connect ("client", "open", ""));
    ASSERT_NE (hub.FindConnection (32), nullptr);
    EXPECT_EQ (hub.FindConnection (32)->session, hub.FindSession ("open"));
    handler.takeTexts (30);
    handler.takeTexts (31);
    handler.takeTexts (32);

    // An owner naming another session id keeps the one it has: a second would be left with nobody to end it.
    text (1, connect ("owner", "s9", "pw"));
    EXPECT_EQ (hub.FindSession ("s9"), nullptr);
    EXPECT_EQ (hub.FindConnection (1)->session, hub.FindSession ("s1"));
    handler.takeTexts (1);

    // A "connect" lacking a required key does nothing at all.
    text (20, R"({"command":"connect","role":"client","id":"s1"})");
    EXPECT_EQ (hub.FindConnection (20), nullptr);
    EXPECT_TRUE (handler.takeTexts (20).empty());

    // The owner repeating its "connect" loses its session; its clients get reason 2.
    text (2, connect ("client", "s1", "pw"));
    handler.takeTexts (2);
    handler.takeTexts (1);
    text (1, connect ("owner", "s1", "pw"));
    EXPECT_EQ (handler.takeTexts (1), (std::vector<std::string> { disconnect (5) }));
    EXPECT_EQ (handler.takeTexts (2), (std::vector<std::string> { disconnect (2) }));
    EXPECT_EQ (hub.FindSession ("s1"), nullptr);
}

TEST_F (HarvaneTest, ListingsEmptyAndWithThreeClients)
{
    EXPECT_EQ (listing().dump(), R"({"command":"connections","restart":false,"serverVersion":{"major":1,"minor":0,"subminor":14},"sessions":null})");

    openSession (3);
    const json reply = listing();
    ASSERT_EQ (reply["sessions"].size(), 1u);
    const json& session = reply["sessions"][0];
    EXPECT_EQ (session["ConnectedCount"], 4);
    EXPECT_EQ (session["id"], "s1");
    EXPECT_EQ (session["configuration"], nullptr);
    ASSERT_EQ (session["clients"].size(), 4u);
    int owners = 0;
    for (const auto& member : session["clients"])
        if (member["owner"] == true)
        {
            ++owners;
            EXPECT_EQ (member["index"], 1);
        }
    EXPECT_EQ (owners, 1);
    std::vector<std::string> keys;
    for (auto it = session.begin(); it != session.end(); ++it)
        keys.push_back (it.key());
    EXPECT_EQ (keys, (std::vector<std::string> { "ConnectedCount", "active", "clients", "configuration", "connectionTime", "host",
                                                 "id", "name", "speed", "streaming", "version" }));
}

TEST_F (HarvaneTest, AdminCommandsNeedTheAdminPasswordAndNeverComeFromASessionMember)
{
    openSession (1);
    auto command = [] (const std::string& name, const std::string& password, bool force = false) {
        json message { { "command", name }, { "role", "admin" }, { "sessionName", "world" }, { "force", force } };
        if (! password.empty())
            message["password"] = password;
        return message.dump();
    };

    struct Case
    {
        const char* what;
        uint64_t from;
        std::string message;
        bool honoured;
    };
    const Case cases[] = {
        { "no password", 50, command ("connections", ""), false },
        { "a wrong password", 50, command ("connections", "guess"), false },
        { "the password, but from a session member", 2, command ("connections", kAdminSecret), false },
        { "the password", 50, command ("connections", kAdminSecret), true },
    };
    for (const auto& c : cases)
    {
        text (c.from, c.message);
        const auto replies = handler.takeTexts (c.from);
        const bool listed = ! replies.empty() && json::parse (replies.back())["command"] == "connections";
        EXPECT_EQ (listed, c.honoured) << c.what;
    }

    // An admin proven by its "connect" needs no password in its commands; one with a wrong one stays unproven.
    text (60, connect ("admin", "", "guess"));
    text (60, command ("connections", ""));
    EXPECT_TRUE (handler.takeTexts (60).empty());
    text (61, connect ("admin", "", kAdminSecret));
    text (61, command ("connections", ""));
    EXPECT_EQ (handler.takeTexts (61).size(), 1u);

    // Restarts: refused from a member, pending while a session is open, then forced.
    text (2, command ("restart!", kAdminSecret, true));
    EXPECT_EQ (handler.restarts.load(), 0);
    text (61, command ("restart!", ""));
    EXPECT_TRUE (hub.IsRestartPending());
    EXPECT_EQ (handler.restarts.load(), 0) << "a session is still open";
    EXPECT_EQ (listing()["restart"], true);
    text (61, command ("restart!", "", true));
    EXPECT_EQ (handler.restarts.load(), 1);
    hub.OnDisconnect (1); // the last session ends: the pending restart is due
    EXPECT_EQ (handler.restarts.load(), 2);
}

TEST_F (HarvaneTest, StreamPacketsCarryTheSenderIndexAndReachTheRightMembers)
{
    openSession (3); // owner 1, clients 2 (index 2), 3 (index 3), 4 (index 4)

    // A 24-byte packet from the client with index 3 reaches the owner with 03 00 00 00 at byte 20.
    binary (3, packet (24));
    const auto got = handler.takeBinary (1, 1);
    ASSERT_EQ (got.size(), 1u);
    auto expected = packet (24);
    expected[20] = 3;
    expected[21] = expected[22] = expected[23] = 0;
    EXPECT_EQ (got[0], expected);

    // Frames that do not start a packet, or are too short for the index, pass unchanged.
    for (const auto& frame : { packet (23), packet (30, 2), std::vector<uint8_t> {}, std::vector<uint8_t> { 1 } })
    {
        binary (2, frame);
        const auto relayed = handler.takeBinary (1, 1);
        ASSERT_EQ (relayed.size(), 1u);
        EXPECT_EQ (relayed[0], frame);
    }
    handler.takeBinary (2, 0);
    handler.takeBinary (3, 0);
    handler.takeBinary (4, 0);

    // A frame before a successful "connect" is dropped.
    binary (40, packet (24));
    EXPECT_TRUE (handler.takeBinary (1, 0).empty());
}

TEST_F (HarvaneTest, RecipientsFollowActivityDevicesAndBroadcast)
{
    struct Member
    {
        bool active;
        std::string device;
        bool broadcast;
    };
    struct Case
    {
        const char* what;
        Member owner, a, b; // clients a (id 2) and b (id 3)
        uint64_t sender;
        std::vector<uint64_t> reached;
    };
    const Case cases[] = {
        { "owner to every active client", { true, "d", false }, { true, "x", false }, { true, "y", false }, 1, { 2, 3 } },
        { "an inactive client gets nothing", { true, "d", false }, { false, "x", false }, { true, "y", false }, 1, { 3 } },
        { "an inactive owner gets nothing", { false, "d", false }, { true, "x", false }, { true, "y", false }, 2, {} },
        { "other devices reach only the owner", { true, "d", false }, { true, "x", false }, { true, "y", false }, 2, { 1 } },
        { "the owner's device reaches everyone", { true, "d", false }, { true, "d", false }, { true, "y", false }, 2, { 1, 3 } },
        { "a client on the owner's device is reached", { true, "d", false }, { true, "x", false }, { true, "d", false }, 2, { 1, 3 } },
        { "a broadcasting sender reaches everyone", { true, "d", false }, { true, "x", true }, { true, "y", false }, 2, { 1, 3 } },
        { "a broadcasting client receives everything", { true, "d", false }, { true, "x", false }, { true, "y", true }, 2, { 1, 3 } },
    };
    for (const auto& c : cases)
    {
        RecordingHandler recorder;
        {
            CHarvane relay (&recorder);
            auto say = [&] (uint64_t id, const std::string& m) { relay.OnMessage (id, std::string_view (m)); };
            say (1, connect ("owner", "s", "", c.owner.active, c.owner.device, c.owner.broadcast));
            say (2, connect ("client", "s", "", c.a.active, c.a.device, c.a.broadcast));
            say (3, connect ("client", "s", "", c.b.active, c.b.device, c.b.broadcast));
            const auto bytes = packet (24);
            relay.OnMessage (c.sender, bytes.data(), bytes.size());
            waitUntilRelayed (relay, "s");
        }
        std::vector<uint64_t> reached;
        for (uint64_t id : { 1, 2, 3 })
            if (! recorder.takeBinary (id, 0).empty())
                reached.push_back (id);
        EXPECT_EQ (reached, c.reached) << c.what;
    }
}

TEST_F (HarvaneTest, AConfigurationDropsQueuedPacketsAndSpeedIsBitsPerWholeSecond)
{
    // Read by relay jobs too, which may still be finishing when this body ends: the clock lives as long as they do.
    const auto steady = std::make_shared<std::atomic<int64_t>> (0);
    hub.SetClocks ([steady] { return steady->load(); }, [] { return (int64_t) 0; });
    openSession (1);

    // Packets of 2,500 bytes, the first and last 2.5 s apart: 10,000 bits per second over 2 whole seconds.
    binary (1, packet (1000));
    *steady += 1250000000;
    binary (1, packet (1000));
    *steady += 1250000000;
    binary (1, packet (500));
    handler.takeBinary (2, 3);
    const json reply = listing();
    EXPECT_EQ (reply["sessions"][0]["speed"], 10000);
    EXPECT_EQ (listing()["sessions"][0]["speed"], 0) << "each listing starts a new window";

    // The client's sends wait behind a blocked handler; the owner's configuration drops them.
    // (Blocking the worker: a relay job holds relayMutex while it sends.)
    auto session = hub.FindSession ("s1");
    {
        std::lock_guard<std::mutex> hold (session->relayMutex);
        binary (1, packet (24));
        binary (1, packet (25));
        std::this_thread::sleep_for (std::chrono::milliseconds (20)); // the first job waits for the lock
        text (1, R"({"command":"configuration"})");
    }
    binary (1, packet (26)); // a marker: once it arrives, everything before it has run
    const auto arrived = handler.takeBinary (2, 2);
    ASSERT_FALSE (arrived.empty());
    EXPECT_EQ (arrived.back().size(), 26u);
    for (const auto& frame : arrived)
        EXPECT_NE (frame.size(), 25u) << "a queued packet was relayed after the configuration";
}

TEST_F (HarvaneTest, SmallPacketsGoAtOnceButNeverOvertakeOnesQueuedBeforeThem)
{
    openSession (1);

    // Nothing queued: a small packet has reached the client when the hub returns.
    binary (1, packet (24));
    EXPECT_EQ (handler.takeBinary (2, 0).size(), 1u);

    // A large packet waits for the worker (held here by a job of the test's own); a small one behind it
    // waits too, though the relay lock is free, and both arrive in order.
    std::promise<void> release;
    hub.FindSession ("s1")->queue.dispatch ([gate = release.get_future().share()] { gate.wait(); });
    binary (1, packet (CHarvane::kMaxInlineRelayBytes + 1));
    binary (1, packet (30));
    EXPECT_TRUE (handler.takeBinary (2, 0).empty());
    release.set_value();
    const auto arrived = handler.takeBinary (2, 2);
    ASSERT_EQ (arrived.size(), 2u);
    EXPECT_EQ (arrived[0].size(), CHarvane::kMaxInlineRelayBytes + 1);
    EXPECT_EQ (arrived[1].size(), 30u);
}

TEST_F (HarvaneTest, AFullRelayQueueDropsAndCountsFrames)
{
    openSession (1);
    auto session = hub.FindSession ("s1");
    const std::vector<uint8_t> large (32000000, 1);
    {
        std::lock_guard<std::mutex> hold (session->relayMutex);
        for (int i = 0; i < 6; ++i)
            binary (1, large);
        EXPECT_GE (session->droppedPackets.load(), 2u);
        EXPECT_LE (session->queuedBytes.load(), CHarvane::kMaxQueuedBytes);
    }
}

TEST (Harvane, EndingTheHubEndsSessionsWhoseOwnersAreStillConnected)
{
    RecordingHandler handler;
    std::weak_ptr<CSession> session;
    {
        CHarvane hub (&handler);
        const std::string owner = connect ("owner", "s", ""), client = connect ("client", "s", "");
        hub.OnMessage (1, std::string_view (owner));
        hub.OnMessage (2, std::string_view (client));
        session = hub.FindSession ("s");
        // Large packets, so that relay jobs are queued or running when the hub goes.
        const auto bytes = packet (CHarvane::kMaxInlineRelayBytes + 1);
        for (int i = 0; i < 50; ++i)
            hub.OnMessage (1, bytes.data(), bytes.size());
    }
    EXPECT_TRUE (session.expired()) << "the session, its owner and its worker are gone with the hub";
}

TEST_F (HarvaneTest, RandomAndMutatedMessagesLeaveTheTablesConsistent)
{
    std::mt19937 random (1234);
    const std::vector<std::string> seeds = {
        connect ("owner", "s1", "pw"), connect ("client", "s1", "pw"), connect ("client", "s1", "bad"),
        connect ("owner", "s2", ""),   connect ("client", "s2", ""),   connect ("admin", "", kAdminSecret),
        R"({"command":"disconnect"})", R"({"command":"configuration","x":1})",
        R"({"command":"connections","role":"admin","sessionName":"world"})", R"({"command":"restart!","role":"admin"})",
        R"({"command":"connect","role":1,"active":"yes","id":[]})", "not json", "[1,2,3]", "", "{}",
    };
    for (int round = 0; round < 3000; ++round)
    {
        const uint64_t id = 1 + random() % 8;
        switch (random() % 4)
        {
            case 0:
            case 1:
            {
                std::string message = seeds[random() % seeds.size()];
                for (int m = random() % 3; m > 0 && ! message.empty(); --m)
                    message[random() % message.size()] = (char) (random() % 256);
                text (id, message);
                break;
            }
            case 2:
            {
                std::vector<uint8_t> frame (random() % 64);
                for (auto& b : frame)
                    b = (uint8_t) random();
                if (! frame.empty() && random() % 2)
                    frame[0] = 1;
                binary (id, frame);
                break;
            }
            default: hub.OnDisconnect (id); break;
        }

        // Every registered member's session is open or still holds it as a client's; every open
        // session's owner is registered under it and its clients point back at it.
        for (uint64_t c = 1; c <= 8; ++c)
        {
            const auto connection = hub.FindConnection (c);
            if (connection == nullptr || connection->session == nullptr)
                continue;
            const auto& s = connection->session;
            if (s->owner == connection)
            {
                ASSERT_EQ (hub.FindSession (s->id), s) << "round " << round;
            }
        }
        for (const std::string key : { "s1", "s2" })
            if (const auto s = hub.FindSession (key))
            {
                ASSERT_EQ (hub.FindConnection (s->owner->id), s->owner) << "round " << round;
                for (uint64_t client : s->copyClients())
                {
                    const auto member = hub.FindConnection (client);
                    ASSERT_NE (member, nullptr) << "round " << round;
                    ASSERT_EQ (member->session, s) << "round " << round;
                }
            }
    }
}
