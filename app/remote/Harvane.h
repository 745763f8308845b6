#pragma once

// The session relay hub behind the WebSocket server. Peers say who they are with a JSON "connect": an
// owner opens a password-protected session under a session id, clients join it with the same id and
// password, and the hub relays texts between owner and clients and binary stream packets between the
// members (on the session's own worker). An admin, proven by the admin password, lists the sessions
// and restarts the service.

#include "remote/DispatchQueue.h"
#include "remote/WebSocketInterfaces.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

enum ERole : uint32_t
{
    ERole_None = 0,
    ERole_Owner = 1,
    ERole_Client = 2,
    ERole_Admin = 3
};

ERole toRole (std::string_view text);

enum EServerDisconnectReason : int32_t
{
    EServerDisconnectReason_OnDemand = 1,
    EServerDisconnectReason_OwnerDisconnected = 2,
    EServerDisconnectReason_InvalidPassword = 3,
    EServerDisconnectReason_SessionNotExists = 4,
    EServerDisconnectReason_SessionExists = 5,
    EServerDisconnectReason_ConnectionFailed = 6
};

const char* disconnectReasonText (int32_t reason);

class CSession;

// Traffic of stream packets in one measuring window (steady clock, nanoseconds).
struct CTraffic
{
    int64_t first = 0, last = 0;
    uint64_t bytes = 0;

    void count (int64_t now, uint64_t size);
    // Bits per second over whole seconds of the window; 0 for a window under a second. Low 32 bits.
    uint32_t bitRate() const;
};

// One registered peer. Its attributes and traffic are shared with the relay workers, so they are
// read and written under the connection's own lock.
class CConnection
{
public:
    struct Attributes
    {
        bool active = false, broadcast = false;
        std::string host, version, device;
        uint32_t index = 0;
    };

    uint64_t id = 0;
    std::string endpointName;
    std::shared_ptr<CSession> session; // network thread only
    ERole role = ERole_None;
    bool adminProven = false;          // an admin "connect" that carried the admin password

    Attributes attributes() const;
    // What the relay rule reads of a member.
    struct RelayFields
    {
        bool active = false, broadcast = false;
        uint32_t index = 0;
        std::string device;
    };
    RelayFields relayFields() const;
    void setAttributes (bool active, std::string host, std::string version, std::string device, bool broadcast);
    void setIndex (uint32_t index);

    void countReceived (int64_t now, uint64_t size);
    void countSent (int64_t now, uint64_t size);
    // The window's figures; the counters start a new window.
    CTraffic takeReceived();
    CTraffic takeSent();

private:
    mutable std::mutex fieldsMutex;
    Attributes fields;
    CTraffic received, sent;
};

class CSession
{
public:
    // Throws std::system_error when its relay worker cannot be started.
    CSession();

    std::shared_ptr<CConnection> owner;
    std::unordered_set<uint64_t> clients;
    std::string sessionName, id, password;
    std::string quotedName; // `sessionName` as a JSON string, for the owner's status after every relayed text
    std::string configuration;
    int32_t nextIndex = 1;
    std::mutex clientsMutex;
    std::mutex relayMutex;
    int64_t creationTime = 0;                // wall clock, microseconds
    std::atomic<int64_t> lastPacketTime { 0 }; // wall clock, microseconds
    std::atomic<uint64_t> queuedBytes { 0 };   // stream packet bytes waiting in `queue`
    std::atomic<uint32_t> relayJobs { 0 };     // relay jobs queued or running
    std::atomic<uint64_t> droppedPackets { 0 }; // frames refused because the queue was full
    DispatchQueue queue;

    std::unordered_set<uint64_t> copyClients();
    // The clients' ids followed by the owner's: who a stream packet may reach.
    void copyMembers (std::vector<uint64_t>& members);
};

class CHarvane : public CMyWebSocketInterface
{
public:
    // A session's relay queue holds at most this many bytes of stream packets.
    static constexpr uint64_t kMaxQueuedBytes = 4ull * 32000000ull;
    // The deepest nesting of a text the hub parses; a deeper one refuses its sender.
    static constexpr int kMaxTextDepth = 256;
    // A stream packet up to this size is relayed at once on the network thread when its session has no
    // relay job queued or running and its relay lock is free: its sends only queue it for that thread
    // to write, which costs less than handing it to the worker and back. Larger ones go to the worker.
    static constexpr size_t kMaxInlineRelayBytes = 65536;

    explicit CHarvane (CMyWebSocketHandler* handler);
    ~CHarvane() override;

    // The secret an admin proves itself with ("password" of its message or of its "connect"); empty:
    // no admin command is honoured.
    void SetAdminPassword (std::string password);

    // Clocks, replaceable for tests: steady nanoseconds and wall-clock microseconds.
    void SetClocks (std::function<int64_t()> steadyNanoseconds, std::function<int64_t()> wallMicroseconds);

    void OnConnect (uint64_t id) override;
    void OnDisconnect (uint64_t id) override;
    void OnMessage (uint64_t id, std::string_view text) override;
    void OnMessage (uint64_t id, const uint8_t* data, size_t size) override;

    // Empties both tables and ends their sessions (their queued packets are dropped); used by the
    // server's restart and by destruction.
    void ClearTables();

    std::shared_ptr<CConnection> FindConnection (uint64_t id);
    std::shared_ptr<CSession> FindSession (const std::string& id);
    bool IsRestartPending() const { return restartPending; }
    size_t SessionCount();

private:
    struct RelayJob;
    friend struct RelayJob;

    std::shared_ptr<CConnection> CreateConnection (uint64_t id, const std::string& endpointName, const std::string& roleText);
    std::shared_ptr<CSession> CreateSession (const std::string& id, const std::string& sessionName, const std::string& password,
                                             const std::shared_ptr<CConnection>& owner);
    void Disconnect (uint64_t id, int32_t reason);
    void SendDisconnect (const std::shared_ptr<CConnection>& connection, int32_t reason);
    void SendConnectionStatus (const std::shared_ptr<CConnection>& connection);
    void UpdateStatusToOwner (const std::shared_ptr<CSession>& session);
    void SendJson (uint64_t id, const nlohmann::json& message);
    void OnMessage_connect (uint64_t id, const nlohmann::json& json);
    void OnMessage_connections (uint64_t id, const nlohmann::json& json);
    bool IsAdminRequest (const std::shared_ptr<CConnection>& sender, const nlohmann::json& json) const;
    void RestartIfDue();

    void RelayPacket (RelayJob& job);
    // Relays one frame by the session's rule; the caller holds the session's relayMutex.
    void Relay (CSession& session, const std::shared_ptr<CConnection>& sender, uint8_t* frame, size_t size,
                const std::vector<uint64_t>& recipients);
    void JobStarted();
    void JobEnded();

    CMyWebSocketHandler* handler;
    std::unordered_map<std::string, std::shared_ptr<CSession>> sessions;
    std::unordered_map<uint64_t, std::shared_ptr<CConnection>> connections;
    std::mutex sessionsMutex;
    std::mutex connectionsMutex;
    bool restartPending = false;
    std::string adminPassword;

    std::function<int64_t()> steadyNow, wallNow;

    // Network thread only, reused for every stream packet: its members, and its bytes when relayed
    // there (at most kMaxInlineRelayBytes).
    std::vector<uint64_t> inlineMembers;
    std::vector<uint8_t> inlineFrame;

    // Relay jobs queued or running: the hub outlives them all.
    std::mutex jobsMutex;
    std::condition_variable jobsDone;
    size_t liveJobs = 0;
};

template <typename T>
void jget (const nlohmann::json& json, const char* key, T& out);

// The command a text carries: true, with its name, when the text parses as a JSON object whose
// "command" is a string (the last one when the key repeats, as the parsed object keeps it). Decides as
// a full parse does, without building the document. `name` is left as it was otherwise.
// A text nested deeper than CHarvane::kMaxTextDepth is not parsed on: false, with `tooDeep` set.
bool findCommand (std::string_view text, std::string& name, bool* tooDeep = nullptr);

// False when the text cannot name one of the hub's commands: none of their names stands in it and no
// escape could spell one. Most relayed texts are told apart by this alone, without a parse.
bool mayNameAHubCommand (std::string_view text);
