/*
 * Single-instance hand-over over a local stream socket, plus a per-user flock. The server binds an
 * owner-only socket in a private folder and runs a thread. That thread accepts one connection at a
 * time, checks the peer's user and reads the command line until the peer closes its write side. It
 * then posts the line to the message thread as a broadcast and replies with one byte once that
 * thread has it or the wait runs out. setEnding shares a flag with the posted callbacks and can
 * settle a waiting delivery. The client sends the line, half-closes the socket and reads the reply
 * byte.
 */
#include "juce/InstanceHandover.h"

#include "juce/SystemQuitSignals.h"
#include "system/HomeFolder.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace pravel::platform
{
namespace
{
// The server's only replies: one byte each, sent after the whole message was read.
constexpr char acknowledgement = 'k';
constexpr char endingReply = 'e';
// The client waits this long for the reply. That is longer than the server's delivery wait, so a
// reply taken on trust still arrives in time.
constexpr int clientTimeoutMs = 2000;
// How long a hand-over waits for the message thread to take it before it is taken on trust (a
// start-up that scans plug-ins keeps the thread busy; the message waits for the loop).
constexpr int deliveryWaitMs = 1000;
// A client that sends nothing for this long between reads is dropped without a reply.
constexpr int serverReadTimeoutMs = 1000;

// Empty paths and paths leaving no room for the terminator are refused; the memset makes sun_path
// zero-terminated.
bool makeAddress (const std::string& path, sockaddr_un& address)
{
    std::memset (&address, 0, sizeof (address));
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof (address.sun_path))
        return false;
    std::memcpy (address.sun_path, path.c_str(), path.size());
    return true;
}

// Waits for the descriptor; false on timeout or error.
bool waitFor (int fd, short events, int timeoutMs)
{
    pollfd p { fd, events, 0 };
    int r;
    do
        r = ::poll (&p, 1, timeoutMs);
    while (r < 0 && errno == EINTR);
    // poll is retried after EINTR; both timeout (0) and error give false.
    return r > 0;
}

juce::String systemReason (int error)
{
    return juce::String (std::strerror (error));
}

juce::String tooLongFor (const std::string& path)
{
    // The reported limit is sun_path's size minus one, the room left after the terminator.
    return "the path " + juce::String (path) + " is longer than a local socket's "
           + juce::String ((int) sizeof (sockaddr_un::sun_path) - 1) + " bytes";
}

// Makes the private folder of a socket or lock path; the system's reason when it cannot.
juce::String makePrivateFolderFor (const std::string& path)
{
    // The folder is everything before the last '/'. It is restricted to its owner (0700) after
    // being made or found.
    const auto folder = path.substr (0, path.find_last_of ('/'));
    if (const auto made = juce::File (juce::String (folder)).createDirectory(); made.failed())
        return "the folder " + juce::String (folder) + " cannot be made (" + made.getErrorMessage() + ")";
    ::chmod (folder.c_str(), 0700);
    return {};
}

bool sameUser (int connection)
{
    ucred credentials {};
    socklen_t size = sizeof (credentials);
    // A getsockopt failure counts as another user, so an unverifiable peer is refused.
    return ::getsockopt (connection, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == ::getuid();
}
} // namespace

// Shared by the server thread, the posted message-thread callback and setEnding, which may settle
// it from any thread.
struct InstanceHandoverServer::Delivery
{
    enum class Outcome
    {
        waiting,
        taken,
        ending
    };

    void settle (Outcome o)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            // Only the first outcome sticks, so a late "ending" cannot undo "taken" and the
            // reverse. Waiters are notified after the lock is released.
            if (outcome == Outcome::waiting)
                outcome = o;
        }
        settled.notify_all();
    }

    std::mutex mutex;
    std::condition_variable settled;
    Outcome outcome = Outcome::waiting;
};

std::string instanceSocketPath (const juce::String& applicationName)
{
    return pathInHome ("Library/Caches/" + applicationName.toStdString() + "/instance.socket");
}

// Each failure sets problem and leaves listenFd at -1, so no thread starts.
InstanceHandoverServer::InstanceHandoverServer (const juce::String& name)
    : applicationName (name), path (instanceSocketPath (name))
{
    sockaddr_un address;
    if (! makeAddress (path, address))
    {
        problem = tooLongFor (path);
        return;
    }

    // A private folder: nobody else may even reach the socket.
    if (problem = makePrivateFolderFor (path); problem.isNotEmpty())
        return;

    const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        problem = systemReason (errno);
        return;
    }

    // This instance holds the application's lock, so a socket file still there is a stale one.
    ::unlink (path.c_str());
    // The steps run in order: bind, restrict the socket file to 0600, listen with a backlog of 4,
    // then make the non-blocking pipe that wakes run().
    if (::bind (fd, (const sockaddr*) &address, sizeof (address)) != 0 || ::chmod (path.c_str(), 0600) != 0
        || ::listen (fd, 4) != 0 || ::pipe2 (wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        problem = "the socket " + juce::String (path) + " cannot be used (" + systemReason (errno) + ")";
        ::close (fd);
        return;
    }

    // listenFd is set only once every step has succeeded; the destructor relies on it to know a
    // thread exists.
    listenFd = fd;
    thread = std::thread ([this] { run(); });
}

InstanceHandoverServer::~InstanceHandoverServer()
{
    // A server that never listened has no thread to wake or join.
    if (listenFd < 0)
        return;

    const char wake = 0;
    // One byte in the pipe wakes run()'s poll. The join comes before closing the descriptors that
    // the thread polls.
    [[maybe_unused]] const auto written = ::write (wakePipe[1], &wake, 1);
    thread.join();

    ::close (listenFd);
    ::close (wakePipe[0]);
    ::close (wakePipe[1]);
    ::unlink (path.c_str());
}

// Connections are served in turn on this one thread, so a second client queues in the backlog
// until the first is done.
void InstanceHandoverServer::run()
{
    for (;;)
    {
        pollfd fds[2] = { { listenFd, POLLIN, 0 }, { wakePipe[0], POLLIN, 0 } };
        if (::poll (fds, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }
        // Any event on the wake pipe, error events included, ends the loop; so does a poll error
        // other than EINTR.
        if (fds[1].revents != 0)
            return;
        // Events on the listening socket other than POLLIN are ignored and it is polled again.
        if ((fds[0].revents & POLLIN) == 0)
            continue;

        const int connection = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        serve (connection);
        ::close (connection);
    }
}

void InstanceHandoverServer::serve (int connection)
{
    // A connection from another user is closed with no reply.
    if (! sameUser (connection))
        return;

    std::string message;
    char buffer[4096];
    for (;;)
    {
        // A timeout, a read error or more than maxMessageBytes ends the connection with no reply.
        // Reading stops normally only at end of stream (n == 0).
        if (! waitFor (connection, POLLIN, serverReadTimeoutMs))
            return;
        const auto n = ::read (connection, buffer, sizeof (buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return;
        if (n == 0)
            break;
        message.append (buffer, (size_t) n);
        if (message.size() > maxMessageBytes)
            return;
    }

    // While ending, the start is told so at once and nothing is posted.
    if (ending->load() || SystemQuitSignals::terminationReceived())
    {
        [[maybe_unused]] const auto written = ::send (connection, &endingReply, 1, MSG_NOSIGNAL);
        return;
    }

    // Taken only once the message thread has it: a quit that stops the loop first would lose it.
    auto waiting = std::make_shared<Delivery>();
    {
        const std::lock_guard<std::mutex> lock (deliveryLock);
        // Published under deliveryLock so that setEnding can settle it.
        delivery = waiting;
    }
    // For an application "App" and a message "--open x", the broadcast is "App/--open x". The
    // bytes are decoded as UTF-8 with their explicit length.
    const auto broadcast = applicationName + "/" + juce::String::fromUTF8 (message.data(), (int) message.size());
    // The callback holds its own shared_ptrs to the delivery and the flag, so it can run after
    // serve has returned or the server is gone.
    juce::MessageManager::callAsync ([broadcast, waiting, endingNow = ending]
                                     {
                                         // A termination whose request the loop has not read yet ends it too.
                                         if (endingNow->load() || SystemQuitSignals::terminationReceived())
                                             return waiting->settle (Delivery::Outcome::ending);
                                         // Settled as taken before delivery; the broadcast goes
                                         // out only while a MessageManager still exists.
                                         waiting->settle (Delivery::Outcome::taken);
                                         if (auto* mm = juce::MessageManager::getInstanceWithoutCreating())
                                             mm->deliverBroadcastMessage (broadcast);
                                     });

    auto outcome = Delivery::Outcome::waiting;
    {
        std::unique_lock<std::mutex> lock (waiting->mutex);
        // Waits at most deliveryWaitMs; the predicate covers spurious wake-ups.
        waiting->settled.wait_for (lock, std::chrono::milliseconds (deliveryWaitMs),
                                   [&waiting] { return waiting->outcome != Delivery::Outcome::waiting; });
        outcome = waiting->outcome;
    }
    {
        const std::lock_guard<std::mutex> lock (deliveryLock);
        // Cleared so that a later setEnding does not settle a finished hand-over.
        delivery.reset();
    }

    // An outcome still waiting after the timeout is acknowledged as taken; the posted callback may
    // deliver it later.
    const auto reply = outcome == Delivery::Outcome::ending ? endingReply : acknowledgement;
    [[maybe_unused]] const auto written = ::send (connection, &reply, 1, MSG_NOSIGNAL);
}

void InstanceHandoverServer::setEnding (bool isEnding)
{
    // Clearing the flag leaves a pending delivery alone; setting it settles that delivery as
    // ending unless it was already taken.
    ending->store (isEnding);
    if (! isEnding)
        return;
    const std::lock_guard<std::mutex> lock (deliveryLock);
    if (delivery != nullptr)
        delivery->settle (Delivery::Outcome::ending);
}

bool handOverToRunningInstance (const juce::String& applicationName, const juce::String& commandLine, juce::String* whyNot,
                                bool* ending, bool* saidEnding)
{
    // The outputs are reset first, so every return leaves them defined.
    if (ending != nullptr)
        *ending = false;
    if (saidEnding != nullptr)
        *saidEnding = false;
    const auto fail = [whyNot] (const juce::String& reason)
    {
        if (whyNot != nullptr)
            *whyNot = reason;
        return false;
    };

    const auto path = instanceSocketPath (applicationName);
    sockaddr_un address;
    if (! makeAddress (path, address))
        return fail (tooLongFor (path));

    const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail (systemReason (errno));

    bool delivered = false;
    juce::String reason;
    if (::connect (fd, (const sockaddr*) &address, sizeof (address)) != 0)
    {
        const auto error = errno;
        reason = "the socket " + juce::String (path) + " does not answer (" + systemReason (error) + ")";
        // The instance takes its socket away first as it ends.
        if (ending != nullptr)
            *ending = error == ENOENT || error == ECONNREFUSED;
    }
    else if (! sameUser (fd))
        reason = "the socket " + juce::String (path) + " belongs to another user";
    else
    {
        const auto bytes = commandLine.toStdString();
        size_t sent = 0;
        // Partial sends continue and EINTR is retried; a zero or failed send stops the loop, and
        // then no reply is read.
        while (sent < bytes.size())
        {
            const auto n = ::send (fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            sent += (size_t) n;
        }

        char reply = 0;
        // Shutting down the write side gives the server its end of stream. Without it the server
        // would wait out its read timeout and never reply.
        if (sent == bytes.size() && ::shutdown (fd, SHUT_WR) == 0 && waitFor (fd, POLLIN, clientTimeoutMs)
            && ::read (fd, &reply, 1) == 1)
            delivered = reply == acknowledgement;
        // If no reply byte was read, reply stays 0, so a silent server is not taken for an ending
        // one.
        if (reply == endingReply)
        {
            reason = "the running instance is ending";
            if (ending != nullptr)
                *ending = true;
            if (saidEnding != nullptr)
                *saidEnding = true;
        }
        else if (! delivered)
        {
            reason = "the running instance did not take the command line";
        }
    }

    ::close (fd);
    // fail always returns false, so this gives true or records the reason and gives false.
    return delivered || fail (reason);
}

bool handOverIfSecondInstance (juce::JUCEApplicationBase& application, juce::String* whyNot, bool* ending,
                               bool* saidEnding)
{
    // A running application never hands itself over.
    if (! application.isInitialising())
    {
        if (whyNot != nullptr)
            *whyNot = "the application is already running";
        return false;
    }
    return handOverToRunningInstance (application.getApplicationName(), juce::JUCEApplicationBase::getCommandLineParameters(),
                                      whyNot, ending, saidEnding);
}

// The lock file sits in the same private folder as the socket.
UserInstanceLock::UserInstanceLock (const juce::String& applicationName)
    : path (pathInHome ("Library/Caches/" + applicationName.toStdString() + "/instance.lock"))
{
    if (problem = makePrivateFolderFor (path); problem.isNotEmpty())
        return;

    const int handle = ::open (path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (handle < 0)
    {
        problem = systemReason (errno);
        return;
    }
    // The lock goes with the process, however it ends.
    if (::flock (handle, LOCK_EX | LOCK_NB) != 0)
    {
        const int error = errno;
        ::close (handle);
        if (error == EWOULDBLOCK)
            state = State::heldByAnother;
        else
            problem = systemReason (error);
        return;
    }
    fd = handle;
    state = State::held;
}

bool UserInstanceLock::waitUntilHeld (std::chrono::milliseconds limit)
{
    // A held lock gives true and an unusable one false, both at once.
    if (state != State::heldByAnother)
        return state == State::held;

    const int handle = ::open (path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (handle < 0)
        return false;
    // Tries a fresh descriptor every 20 ms until the limit, retrying EWOULDBLOCK and EINTR; with
    // 100 ms that is about five or six tries. On failure the state stays heldByAnother.
    for (const auto end = std::chrono::steady_clock::now() + limit;;)
    {
        if (::flock (handle, LOCK_EX | LOCK_NB) == 0)
        {
            fd = handle;
            state = State::held;
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            break;
        if (std::chrono::steady_clock::now() >= end)
            break;
        ::usleep (20 * 1000);
    }
    ::close (handle);
    return false;
}

UserInstanceLock::~UserInstanceLock()
{
    // Closing the descriptor releases the flock.
    if (fd >= 0)
        ::close (fd);
}

InstanceHandoverListener::InstanceHandoverListener (juce::JUCEApplicationBase& app) : application (app)
{
    // getInstance creates the MessageManager when none exists yet.
    juce::MessageManager::getInstance()->registerBroadcastListener (this);
}

InstanceHandoverListener::~InstanceHandoverListener()
{
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating())
        mm->deregisterBroadcastListener (this);
}

void InstanceHandoverListener::actionListenerCallback (const juce::String& message)
{
    const auto prefix = application.getApplicationName() + "/";
    // Only this application's broadcasts pass; "App/--x" becomes anotherInstanceStarted ("--x").
    if (message.startsWith (prefix))
        application.anotherInstanceStarted (message.substring (prefix.length()));
}
} // namespace pravel::platform
