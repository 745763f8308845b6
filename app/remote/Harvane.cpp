/*
 * Runs the relay hub. It keeps tables of connections and sessions, answers the few JSON commands
 * it knows, and forwards every text and binary frame that a session member sends. Text goes
 * through OnMessage(text), which runs a SAX pass to find a command and builds a full document only
 * for connect, restart! and connections. Binary frames are relayed on the network thread when the
 * session has nothing queued and its relay lock is free; otherwise they become RelayJobs on the
 * session's own worker. Each RelayJob counts itself live on the hub, so the destructor waits for
 * all of them. An owner and its session hold each other until the owner disconnects or ClearTables
 * breaks the link.
 */
#include "remote/Harvane.h"

#include "remote/StreamPacket.h"
#include "remote/TraceText.h"

#include <chrono>
#include <cstdio>

using nlohmann::json;

// Matching is exact and case-sensitive. Anything else, including an empty text, gives ERole_None,
// and OnMessage_connect answers that by disconnecting.
ERole toRole (std::string_view text)
{
    if (text == "owner")
        return ERole_Owner;
    if (text == "client")
        return ERole_Client;
    if (text == "admin")
        return ERole_Admin;
    return ERole_None;
}

const char* disconnectReasonText (int32_t reason)
{
    static const char* const texts[] = { "Disconnect on demand",
                                         "Owner disconnected",
                                         "Can't connect, invalid password",
                                         "Can't connect, session not exists",
                                         "Owner with same session ID already exists",
                                         "Connection failed, probably no internet connection to server" };
    // Codes 1 to 6 pick the texts in order. Zero, negative numbers and anything above 6 give an
    // empty text, so the trace line prints no reason.
    return reason >= 1 && reason <= 6 ? texts[reason - 1] : "";
}

// Leaves out untouched when the message is not an object, the key is missing, or the value has the
// wrong type, so the caller's default stands. Only bool and string are handled.
template <typename T>
void jget (const json& message, const char* key, T& out)
{
    if (! message.is_object())
        return;
    const auto found = message.find (key);
    if (found == message.end())
        return;
    if constexpr (std::is_same_v<T, bool>)
    {
        if (found->is_boolean())
            out = found->template get<bool>();
    }
    else
    {
        if (found->is_string())
            out = found->template get<std::string>();
    }
}

// Explicit instantiations let other translation units call jget for these two types without seeing
// the template body.
template void jget<bool> (const json&, const char*, bool&);
template void jget<std::string> (const json&, const char*, std::string&);

namespace
{
// Follows the parse only as far as the top-level object's "command" values; the parser itself decides
// what is valid, exactly as when it builds the document.
struct CommandFinder final : nlohmann::json_sax<json>
{
    std::string name;
    bool found = false;
    int depth = 0;
    bool topIsObject = false;
    // The SAX callbacks arrive in document order, so a key event is always followed by its value's
    // event, which consumes this flag.
    bool atCommand = false; // the next value is the top-level "command"'s

    // Called for every non-string value, and also at the start of an object or array. A top-level
    // "command" whose value is not a string therefore clears found.
    bool scalar()
    {
        if (atCommand)
            found = false; // a later "command" of another type replaces an earlier string
        atCommand = false;
        return true;
    }
    bool null() override { return scalar(); }
    bool boolean (bool) override { return scalar(); }
    bool number_integer (number_integer_t) override { return scalar(); }
    bool number_unsigned (number_unsigned_t) override { return scalar(); }
    bool number_float (number_float_t, const string_t&) override { return scalar(); }
    bool binary (binary_t&) override { return scalar(); }
    // Only the value right after a top-level "command" key is taken, so a later string command
    // replaces an earlier one.
    bool string (string_t& value) override
    {
        if (atCommand)
        {
            name = value;
            found = true;
        }
        atCommand = false;
        return true;
    }
    bool tooDeep = false;

    bool start_object (std::size_t) override
    {
        scalar();
        // The first container opened decides topIsObject. Its keys are at depth 1. A "command"
        // inside a nested object, as in {"a":{"command":"x"}}, is at depth 2 and is ignored.
        if (depth++ == 0)
            topIsObject = true;
        return withinDepth();
    }
    bool start_array (std::size_t) override
    {
        scalar();
        ++depth;
        return withinDepth();
    }
    // Deeper texts are not parsed on: the document's copies and its writer recurse once per level.
    bool withinDepth()
    {
        // Returning false aborts sax_parse, which then returns false with tooDeep left true. That
        // is how OnMessage tells a too-deep text apart from plain invalid JSON.
        tooDeep = depth > CHarvane::kMaxTextDepth;
        return ! tooDeep;
    }
    bool end_object() override
    {
        --depth;
        return true;
    }
    bool end_array() override
    {
        --depth;
        return true;
    }
    bool key (string_t& key) override
    {
        atCommand = depth == 1 && key == "command";
        return true;
    }
    // Any syntax error stops the pass with a failure instead of throwing.
    bool parse_error (std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};
} // namespace

// Returns true only when the whole text parses, its top value is an object, and the last top-level
// "command" was a string. tooDeep is reported even when the result is false.
bool findCommand (std::string_view text, std::string& name, bool* tooDeep)
{
    CommandFinder finder;
    // Strict mode makes trailing characters after the value fail the parse. The last argument
    // keeps comments from being accepted.
    const bool parsed = json::sax_parse (text.begin(), text.end(), &finder, json::input_format_t::json, true, false);
    if (tooDeep != nullptr)
        *tooDeep = finder.tooDeep;
    if (! parsed || ! finder.topIsObject || ! finder.found)
        return false;
    name = std::move (finder.name);
    return true;
}

// Acts as a cheap prefilter before any parse. A backslash is let through because a JSON escape can
// spell a command name without its plain letters. The listed substrings cover all five command
// names OnMessage handles.
bool mayNameAHubCommand (std::string_view text)
{
    // "connect" also stands in "disconnect" and "connections".
    return text.find ('\\') != std::string_view::npos || text.find ("connect") != std::string_view::npos
           || text.find ("configuration") != std::string_view::npos || text.find ("restart!") != std::string_view::npos;
}

namespace
{
// Keeps the low 32 bits of the id for the %08x trace lines.
uint32_t low32 (uint64_t id)
{
    return (uint32_t) id;
}

// Compares a peer's text with a password without letting the time tell how much of it matched: every
// byte the peer sent is looked at, whatever the first difference.
bool equalsInConstantTime (const std::string& given, const std::string& password)
{
    // A length mismatch starts difference at 1, so the result is false, yet the loop still runs
    // over every byte given. Indexing wraps modulo the password's length to stay in range. With an
    // empty password the index is 0, which std::string allows and which reads its terminating
    // null.
    unsigned char difference = given.size() == password.size() ? 0 : 1;
    for (size_t i = 0; i < given.size(); ++i)
        difference |= (unsigned char) (given[i] ^ password[password.empty() ? 0 : i % password.size()]);
    return difference == 0;
}

// The admin password: an empty one admits nobody.
bool equalsSecret (const std::string& given, const std::string& secret)
{
    // Without the empty-secret check, an empty given text would equal an empty secret.
    return equalsInConstantTime (given, secret) && ! secret.empty();
}
} // namespace

//==============================================================================
void CTraffic::count (int64_t now, uint64_t size)
{
    // first is set by the first call that finds no bytes counted yet; last moves with every call.
    last = now;
    if (bytes == 0)
        first = now;
    bytes += size;
}

// Times are steady-clock nanoseconds. Spans under one second give 0. Seconds are truncated:
// 2,500,000 bytes over 2.5 s gives seconds = 2 and 10,000,000 bits per second.
uint32_t CTraffic::bitRate() const
{
    const int64_t span = last - first;
    if (span < 1000000000)
        return 0;
    const uint64_t seconds = (uint64_t) span / 1000000000ull;
    return (uint32_t) (bytes * 8 / seconds);
}

// Copies under the lock, so another thread gets a consistent snapshot rather than half-written
// strings.
CConnection::Attributes CConnection::attributes() const
{
    std::lock_guard<std::mutex> lock (fieldsMutex);
    return fields;
}

CConnection::RelayFields CConnection::relayFields() const
{
    std::lock_guard<std::mutex> lock (fieldsMutex);
    return { fields.active, fields.broadcast, fields.index, fields.device };
}

void CConnection::setAttributes (bool active, std::string host, std::string version, std::string device, bool broadcast)
{
    std::lock_guard<std::mutex> lock (fieldsMutex);
    fields.active = active;
    fields.host = std::move (host);
    fields.version = std::move (version);
    fields.device = std::move (device);
    fields.broadcast = broadcast;
}

void CConnection::setIndex (uint32_t index)
{
    std::lock_guard<std::mutex> lock (fieldsMutex);
    fields.index = index;
}

void CConnection::countReceived (int64_t now, uint64_t size)
{
    std::lock_guard<std::mutex> lock (fieldsMutex);
    received.count (now, size);
}

void CConnection::countSent (int64_t now, uint64_t size)
{
    std::lock_guard<std::mutex> lock (fieldsMutex);
    sent.count (now, size);
}

// Taking the counter also resets it, so each connections listing measures only the traffic since
// the previous one.
CTraffic CConnection::takeReceived()
{
    std::lock_guard<std::mutex> lock (fieldsMutex);
    return std::exchange (received, {});
}

CTraffic CConnection::takeSent()
{
    std::lock_guard<std::mutex> lock (fieldsMutex);
    return std::exchange (sent, {});
}

// The single "relay" worker starts here. If it cannot start, std::system_error escapes, and
// OnMessage_connect catches it around CreateSession.
CSession::CSession() : queue ("relay", 1) {}

std::unordered_set<uint64_t> CSession::copyClients()
{
    std::lock_guard<std::mutex> lock (clientsMutex);
    return clients;
}

// assign replaces whatever the reused vector held. The owner is appended after the clients, and
// outside clientsMutex.
void CSession::copyMembers (std::vector<uint64_t>& members)
{
    {
        std::lock_guard<std::mutex> lock (clientsMutex);
        members.assign (clients.begin(), clients.end());
    }
    if (owner != nullptr)
        members.push_back (owner->id);
}

//==============================================================================
// One stream packet on its way through a session's worker. Whatever way it ends (relayed, dropped by
// removePending, or with its queue), it gives back its queue bytes and tells the hub it is done.
struct CHarvane::RelayJob
{
    RelayJob (CHarvane& h, std::shared_ptr<CSession> s, uint64_t from, std::vector<uint8_t> data,
              std::vector<uint64_t> to)
        : hub (h), session (std::move (s)), sender (from), bytes (std::move (data)), size (bytes.size()),
          recipients (std::move (to))
    {
        // The counters rise before the job is queued, so OnMessage already sees relayJobs as
        // nonzero and will not relay a later frame inline ahead of this one.
        session->queuedBytes += size;
        ++session->relayJobs;
        hub.JobStarted();
    }

    ~RelayJob()
    {
        session->queuedBytes -= size;
        --session->relayJobs;
        session.reset(); // may end the session: before the hub hears that the job is done
        hub.JobEnded();  // the hub may be gone from here on
    }

    CHarvane& hub;
    std::shared_ptr<CSession> session;
    uint64_t sender;
    std::vector<uint8_t> bytes;
    size_t size;
    std::vector<uint64_t> recipients;
};

// The default clocks give steady time in nanoseconds, for traffic counts, and wall time in
// microseconds, for creation and last-packet times. SetClocks can replace both.
CHarvane::CHarvane (CMyWebSocketHandler* h) : handler (h)
{
    steadyNow = [] {
        return (int64_t) std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    wallNow = [] {
        return (int64_t) std::chrono::duration_cast<std::chrono::microseconds> (std::chrono::system_clock::now().time_since_epoch()).count();
    };
}

CHarvane::~CHarvane()
{
    ClearTables();
    std::unique_lock<std::mutex> lock (jobsMutex);
    // Each RelayJob calls JobEnded on this hub from its destructor. The wait keeps the hub alive
    // until the last dropped or running job has finished with it.
    jobsDone.wait (lock, [this] { return liveJobs == 0; });
}

void CHarvane::SetAdminPassword (std::string password)
{
    adminPassword = std::move (password);
}

void CHarvane::SetClocks (std::function<int64_t()> steadyNanoseconds, std::function<int64_t()> wallMicroseconds)
{
    steadyNow = std::move (steadyNanoseconds);
    wallNow = std::move (wallMicroseconds);
}

void CHarvane::JobStarted()
{
    std::lock_guard<std::mutex> lock (jobsMutex);
    ++liveJobs;
}

void CHarvane::JobEnded()
{
    std::lock_guard<std::mutex> lock (jobsMutex);
    if (--liveJobs == 0)
        jobsDone.notify_all();
}

// The tables are emptied under their locks, but the connections and sessions are released only
// after the locks are gone, since ending them can run job destructors.
void CHarvane::ClearTables()
{
    std::unordered_map<uint64_t, std::shared_ptr<CConnection>> oldConnections;
    std::unordered_map<std::string, std::shared_ptr<CSession>> oldSessions;
    {
        std::lock_guard<std::mutex> lock (connectionsMutex);
        oldConnections.swap (connections);
    }
    {
        std::lock_guard<std::mutex> lock (sessionsMutex);
        oldSessions.swap (sessions);
    }
    // Owners and their sessions hold each other: let go of every session a connection holds, so each
    // session ends (its packets dropped, its worker stopped) once its last relay job has run.
    for (auto& [id, connection] : oldConnections)
        connection->session.reset();
    // The pending packets are destroyed now. Each RelayJob's destructor gives back its bytes and
    // reports to the hub.
    for (auto& [id, session] : oldSessions)
        session->queue.removePending();
}

size_t CHarvane::SessionCount()
{
    std::lock_guard<std::mutex> lock (sessionsMutex);
    return sessions.size();
}

std::shared_ptr<CConnection> CHarvane::FindConnection (uint64_t id)
{
    std::lock_guard<std::mutex> lock (connectionsMutex);
    const auto found = connections.find (id);
    return found != connections.end() ? found->second : nullptr;
}

std::shared_ptr<CSession> CHarvane::FindSession (const std::string& id)
{
    std::lock_guard<std::mutex> lock (sessionsMutex);
    const auto found = sessions.find (id);
    return found != sessions.end() ? found->second : nullptr;
}

std::shared_ptr<CConnection> CHarvane::CreateConnection (uint64_t id, const std::string& endpointName,
                                                         const std::string& roleText)
{
    std::lock_guard<std::mutex> lock (connectionsMutex);
    // operator[] inserts an empty entry for a new id. A repeated connect returns the existing
    // connection and keeps its first endpoint name and role.
    auto& entry = connections[id];
    if (entry == nullptr)
    {
        entry = std::make_shared<CConnection>();
        entry->id = id;
        entry->endpointName = endpointName;
        entry->role = toRole (roleText);
    }
    return entry;
}

std::shared_ptr<CSession> CHarvane::CreateSession (const std::string& id, const std::string& sessionName,
                                                   const std::string& password, const std::shared_ptr<CConnection>& owner)
{
    // If the session's worker cannot start, make_shared throws here, before the owner or the table
    // is touched.
    auto session = std::make_shared<CSession>();
    session->owner = owner;
    session->sessionName = sessionName;
    // The name is encoded once as a JSON string, so UpdateStatusToOwner can splice it in without
    // building a document.
    session->quotedName = json (sessionName).dump();
    session->id = id;
    session->password = password;
    owner->session = session;
    owner->role = ERole_Owner;
    // The owner takes its session's next index before any client joins.
    owner->setIndex ((uint32_t) session->nextIndex++);
    session->creationTime = wallNow();
    {
        std::lock_guard<std::mutex> lock (sessionsMutex);
        sessions[id] = session;
    }
    say ("Session[%s] Created, owner=%08x\n", traceText (sessionName).c_str(), low32 (owner->id));
    return session;
}

//==============================================================================
void CHarvane::SendJson (uint64_t id, const json& message)
{
    // Without a handler, messages are dropped silently.
    if (handler != nullptr)
        handler->SendMessage (id, message.dump());
}

void CHarvane::SendDisconnect (const std::shared_ptr<CConnection>& connection, int32_t reason)
{
    SendJson (connection->id, json { { "command", "disconnect" }, { "disconnectReason", reason } });
}

void CHarvane::SendConnectionStatus (const std::shared_ptr<CConnection>& connection)
{
    const auto session = connection->session;
    SendJson (connection->id, json { { "command", "status" },
                                     { "sessionName", session != nullptr ? session->sessionName : std::string() },
                                     { "active", connection->attributes().active } });
}

void CHarvane::UpdateStatusToOwner (const std::shared_ptr<CSession>& session)
{
    if (session->owner == nullptr)
        return;
    if (handler == nullptr)
        return;
    // Sent after every relayed text: written directly, as the JSON writer would (keys in byte order).
    std::string status = "{\"clientsCount\":";
    status += std::to_string (session->clients.size());
    status += ",\"command\":\"status\",\"sessionName\":";
    status += session->quotedName;
    status += '}';
    handler->SendMessage (session->owner->id, status);
}

void CHarvane::Disconnect (uint64_t id, int32_t reason)
{
    // An unknown id is ignored. Otherwise the peer is told why, its socket is closed, and
    // OnDisconnect removes it from the tables.
    const auto connection = FindConnection (id);
    if (connection == nullptr)
        return;
    say ("Disconnecting. Reason: %s\n", disconnectReasonText (reason));
    SendDisconnect (connection, reason);
    if (handler != nullptr)
        handler->Disconnect (id);
    OnDisconnect (id);
}

void CHarvane::RestartIfDue()
{
    // A restart that is not forced waits until the last session is gone. It is checked again after
    // every disconnect.
    if (restartPending && SessionCount() == 0 && handler != nullptr)
        handler->Restart();
}

//==============================================================================
void CHarvane::OnConnect (uint64_t) {}

// When an owner leaves, each client is told and closed, the session is removed, and the owner's
// link to it is cut. When a client leaves, it is removed from the clients and the owner gets a new
// count. In both cases the connection then leaves the table.
void CHarvane::OnDisconnect (uint64_t id)
{
    const auto connection = FindConnection (id);
    if (connection != nullptr && connection->session != nullptr)
    {
        const auto session = connection->session;
        if (session->clients.count (id) != 0)
            say ("Session[%s] Client removed: %08x\n", traceText (session->sessionName).c_str(), low32 (id));

        if (session->owner == connection)
        {
            const auto clients = session->copyClients();
            say ("Session[%s] Cleared\n", traceText (session->sessionName).c_str());
            for (uint64_t client : clients)
            {
                // A client whose connection is already gone gets no text, but the handler is still
                // asked to close it.
                if (const auto member = FindConnection (client))
                    SendDisconnect (member, EServerDisconnectReason_OwnerDisconnected);
                if (handler != nullptr)
                    handler->Disconnect (client);
            }
            {
                std::lock_guard<std::mutex> lock (session->clientsMutex);
                session->clients.clear();
            }
            {
                std::lock_guard<std::mutex> lock (sessionsMutex);
                sessions.erase (session->id);
            }
            // This breaks the owner-session cycle, so the session ends once its queued jobs let go
            // of it.
            connection->session.reset();
        }
        else
        {
            {
                // Waits for a running relay job of the session, which may be sending to this client.
                std::scoped_lock both (session->clientsMutex, session->relayMutex);
                session->clients.erase (id);
            }
            UpdateStatusToOwner (session);
        }
    }
    if (connection != nullptr)
    {
        std::lock_guard<std::mutex> lock (connectionsMutex);
        connections.erase (id);
    }
    RestartIfDue();
}

// The role must say admin, and a session member is always refused. A matching password grants the
// request. Otherwise it is granted only to a connection that connected as admin and proved the
// password then.
bool CHarvane::IsAdminRequest (const std::shared_ptr<CConnection>& sender, const json& message) const
{
    std::string role;
    jget (message, "role", role);
    if (toRole (role) != ERole_Admin)
        return false;
    // A session member's texts are relayed to others: it never speaks for an admin.
    if (sender != nullptr && sender->session != nullptr)
        return false;
    std::string password;
    jget (message, "password", password);
    if (equalsSecret (password, adminPassword))
        return true;
    return sender != nullptr && sender->role == ERole_Admin && sender->adminProven;
}

void CHarvane::OnMessage (uint64_t id, std::string_view text)
{
    const auto sender = FindConnection (id);

    // Most texts are only relayed: the document is built only for the commands that read its keys.
    std::string name;
    bool tooDeep = false;
    // Only a parse that stopped for depth gets the sender refused. Any other unparsable text
    // leaves name empty and may still be relayed below.
    if (mayNameAHubCommand (text) && ! findCommand (text, name, &tooDeep) && tooDeep)
    {
        // Nothing of it is read or relayed: its sender is refused.
        say ("Refused a text nested deeper than %d levels\n", kMaxTextDepth);
        if (handler != nullptr)
            handler->Disconnect (id);
        OnDisconnect (id);
        return;
    }
    if (! name.empty())
    {
        if (name == "disconnect")
            Disconnect (id, EServerDisconnectReason_OnDemand);
        else if (name == "configuration")
        {
            if (sender != nullptr && sender->role == ERole_Owner && sender->session != nullptr)
            {
                // The raw text is kept and sent unchanged to each client when it joins. Packets
                // still queued for the session are then dropped.
                sender->session->configuration = std::string (text);
                sender->session->queue.removePending();
            }
        }
        else if (name == "connect" || name == "restart!" || name == "connections")
        {
            // The command pass already succeeded, so the text is valid JSON. Exceptions stay off
            // anyway and comments are not accepted.
            const json message = json::parse (text.begin(), text.end(), nullptr, false, false);
            if (name == "connect")
                OnMessage_connect (id, message);
            else if (IsAdminRequest (sender, message))
            {
                // With force, the handler restarts at once. Without it, the restart is only marked
                // pending and RestartIfDue waits for the sessions to close.
                bool force = false;
                jget (message, "force", force);
                if (name == "connections")
                    OnMessage_connections (id, message);
                else if (force)
                {
                    if (handler != nullptr)
                        handler->Restart();
                }
                else
                {
                    restartPending = true;
                    RestartIfDue();
                }
            }
        }
    }

    // Every text of a session member is relayed, command or not.
    const auto member = FindConnection (id);
    // The connection is looked up again because the command may have just removed it or joined it
    // to a session. A connect text that joined a client is itself relayed to the owner.
    if (member == nullptr || member->session == nullptr || handler == nullptr)
        return;
    const auto session = member->session;
    // An owner's text goes to every client; a client's text goes only to the owner.
    if (session->owner == member)
    {
        for (uint64_t client : session->copyClients())
            handler->SendMessage (client, text);
    }
    else if (session->owner != nullptr)
        handler->SendMessage (session->owner->id, text);
    UpdateStatusToOwner (session);
}

void CHarvane::OnMessage_connect (uint64_t id, const json& message)
{
    // A connect without a string role, a boolean active and a string id is ignored, with no reply.
    const auto role = message.find ("role");
    const auto active = message.find ("active");
    const auto sessionId = message.find ("id");
    if (role == message.end() || ! role->is_string() || active == message.end() || ! active->is_boolean()
        || sessionId == message.end() || ! sessionId->is_string())
        return;

    std::string endpointName, sessionName, password, host, version, device;
    bool broadcast = false;
    jget (message, "endpointName", endpointName);
    jget (message, "sessionName", sessionName);
    jget (message, "password", password);
    jget (message, "host", host);
    jget (message, "version", version);
    jget (message, "device", device);
    jget (message, "broadcast", broadcast);
    // The reference points into message, which outlives every use below.
    const std::string& key = sessionId->get_ref<const std::string&>();

    const auto session = FindSession (key);
    // The role text counts only when the connection is new, because CreateConnection keeps an
    // existing role.
    const auto connection = CreateConnection (id, endpointName, role->get<std::string>());
    connection->setAttributes (active->get<bool>(), host, version, device, broadcast);

    switch (connection->role)
    {
        case ERole_None:
            Disconnect (id, EServerDisconnectReason_OnDemand);
            break;
        case ERole_Client:
            // A client that is already in a session is left as it is.
            if (session != nullptr && connection->session != nullptr)
                break;
            // With a session and a matching password the client joins. A wrong password gets
            // InvalidPassword. No session at all gets SessionNotExists.
            if (session != nullptr && equalsInConstantTime (password, session->password))
            {
                {
                    std::lock_guard<std::mutex> lock (session->clientsMutex);
                    session->clients.insert (id);
                }
                connection->session = session;
                connection->setIndex ((uint32_t) session->nextIndex++);
                SendConnectionStatus (connection);
                if (handler != nullptr)
                    handler->SendMessage (id, session->configuration);
                say ("Session[%s] Client \"%s\" joined: %08x, active=%d\n", traceText (session->sessionName).c_str(),
                     traceText (endpointName).c_str(), low32 (id), active->get<bool>() ? 1 : 0);
            }
            else if (session != nullptr)
                Disconnect (id, EServerDisconnectReason_InvalidPassword);
            else if (connection->session == nullptr)
                Disconnect (id, EServerDisconnectReason_SessionNotExists);
            break;
        case ERole_Owner:
            // An owner may not take an id that is already open.
            if (session != nullptr)
            {
                Disconnect (id, EServerDisconnectReason_SessionExists);
                break;
            }
            // An owner has one session: a second one would leave the first open with nobody to end it.
            if (connection->session != nullptr)
                break;
            try
            {
                CreateSession (key, sessionName, password, connection);
            }
            catch (const std::system_error&)
            {
                // No worker for its packets: the session cannot run.
                Disconnect (id, EServerDisconnectReason_OnDemand);
                break;
            }
            SendConnectionStatus (connection);
            break;
        case ERole_Admin:
            // Once the password has been proven, the admin flag stays set.
            connection->adminProven = connection->adminProven || equalsSecret (password, adminPassword);
            break;
    }
}

void CHarvane::OnMessage_connections (uint64_t id, const json& message)
{
    // Listings are only given for the sessionName "world".
    std::string world;
    jget (message, "sessionName", world);
    if (world != "world")
        return;

    // A null json becomes an array on the first push_back. With no sessions, "sessions" is sent as
    // null.
    json list = nullptr;
    std::vector<std::shared_ptr<CSession>> open;
    {
        std::lock_guard<std::mutex> lock (sessionsMutex);
        for (const auto& [key, session] : sessions)
            open.push_back (session);
    }
    for (const auto& session : open)
    {
        auto members = session->copyClients();
        if (session->owner != nullptr)
            members.insert (session->owner->id);

        json clients = json::array();
        for (uint64_t member : members)
        {
            const auto connection = FindConnection (member);
            if (connection == nullptr)
                continue;
            const auto a = connection->attributes();
            // takeSent resets the counter, so speed covers the time since the last listing, and
            // reads 0 when that traffic spans under one second.
            clients.push_back ({ { "owner", connection == session->owner },
                                 { "index", a.index },
                                 { "name", connection->endpointName },
                                 { "speed", connection->takeSent().bitRate() },
                                 { "active", a.active },
                                 { "host", a.host },
                                 { "version", a.version },
                                 { "device", a.device } });
        }

        // Wall time is in microseconds. A session counts as streaming when its last packet is at
        // most 1,000,000 µs old, and connectionTime is given in whole seconds.
        const int64_t now = wallNow();
        const auto owner = session->owner != nullptr ? session->owner->attributes() : CConnection::Attributes {};
        // A configuration that is missing or invalid is listed as null.
        json configuration = json::parse (session->configuration, nullptr, false);
        if (configuration.is_discarded())
            configuration = nullptr;
        list.push_back ({ { "name", session->sessionName },
                          { "id", session->id },
                          { "configuration", std::move (configuration) },
                          { "ConnectedCount", (uint64_t) members.size() },
                          { "active", owner.active },
                          { "host", owner.host },
                          { "version", owner.version },
                          { "clients", std::move (clients) },
                          { "streaming", now - session->lastPacketTime.load() <= 1000000 },
                          { "connectionTime", (now - session->creationTime) / 1000000 },
                          { "speed", session->owner != nullptr ? session->owner->takeReceived().bitRate() : 0u } });
    }

    // Without a handler, the version is reported as 0.0.0.
    uint32_t major = 0, minor = 0, subminor = 0;
    if (handler != nullptr)
        handler->GetVersion (major, minor, subminor);
    SendJson (id, json { { "command", "connections" },
                         { "sessions", std::move (list) },
                         { "restart", restartPending },
                         { "serverVersion", { { "major", major }, { "minor", minor }, { "subminor", subminor } } } });
}

//==============================================================================
void CHarvane::OnMessage (uint64_t id, const uint8_t* data, size_t size)
{
    // Binary frames from connections outside any session are ignored, and received bytes are
    // counted only for members.
    const auto connection = FindConnection (id);
    if (connection == nullptr || connection->session == nullptr)
        return;
    connection->countReceived (steadyNow(), size);
    const auto session = connection->session;

    // inlineMembers and inlineFrame are reused between calls. A queued job gets its own copy of
    // the member list.
    session->copyMembers (inlineMembers);

    // Relayed here only when nothing of the session is queued (it would be overtaken) and nobody holds
    // its relay lock: the network thread never waits for it.
    if (size <= kMaxInlineRelayBytes && session->relayJobs.load() == 0)
    {
        std::unique_lock<std::mutex> relay (session->relayMutex, std::try_to_lock);
        if (relay.owns_lock())
        {
            // The frame is copied because StampSenderIndex writes into it, while data is const.
            inlineFrame.assign (data, data + size);
            Relay (*session, connection, inlineFrame.data(), inlineFrame.size(), inlineMembers);
            return;
        }
    }

    // Only queued frames face the byte limit. A frame over it is dropped and counted.
    if (session->queuedBytes.load() + size > kMaxQueuedBytes)
    {
        ++session->droppedPackets;
        return;
    }

    // A shared_ptr keeps the lambda copyable for std::function. The job ends when the last copy
    // goes, whether it ran or was dropped by removePending.
    auto job = std::make_shared<RelayJob> (*this, session, id, std::vector<uint8_t> (data, data + size), inlineMembers);
    session->queue.dispatch ([job] { job->hub.RelayPacket (*job); });
}

void CHarvane::RelayPacket (RelayJob& job)
{
    // The relay lock is held for the whole send. That makes a leaving client's OnDisconnect wait,
    // and makes the inline path's try_lock fail.
    std::lock_guard<std::mutex> relay (job.session->relayMutex);
    // The sender may have left while its packet waited.
    const auto sender = FindConnection (job.sender);
    Relay (*job.session, sender, job.bytes.data(), job.bytes.size(), job.recipients);
}

void CHarvane::Relay (CSession& session, const std::shared_ptr<CConnection>& sender, uint8_t* frame, size_t size,
                      const std::vector<uint64_t>& recipients)
{
    // The time is stamped even when the sender has already left, so "streaming" reflects frames
    // that arrived.
    session.lastPacketTime = wallNow();

    if (sender == nullptr || session.owner == nullptr)
        return;
    const uint64_t senderId = sender->id;
    const auto from = sender->relayFields();
    // The owner's fields are read once per frame; when the sender is the owner, its own snapshot
    // is reused.
    const auto owner = sender == session.owner ? from : session.owner->relayFields();
    const bool sameDevice = from.device == owner.device;
    // A frame that does not start a packet is relayed as it came, without the sender's index.
    CStreamPacket::StampSenderIndex (frame, size, from.index);
    const int64_t sentAt = steadyNow();

    // Recipients were captured when the frame arrived. Those who have left since are skipped by
    // the lookup.
    for (uint64_t recipientId : recipients)
    {
        if (recipientId == senderId)
            continue;
        const auto recipient = FindConnection (recipientId);
        if (recipient == nullptr)
            continue;
        const auto to = recipient->relayFields();
        if (! to.active)
            continue;
        // A frame is sent if either side broadcasts, the sender shares the owner's device, or the
        // recipient does. With owner "A", sender "B" and recipient "C", none broadcasting, it is
        // skipped; a recipient on "A" gets it.
        if (! (from.broadcast || to.broadcast || sameDevice || to.device == owner.device))
            continue;
        if (handler != nullptr)
            handler->SendMessage (recipientId, frame, size);
        // Sent bytes are counted with one timestamp for the whole frame, even when there is no
        // handler.
        recipient->countSent (sentAt, size);
    }
}
