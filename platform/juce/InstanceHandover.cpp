#include "juce/InstanceHandover.h"

#include "system/HomeFolder.h"

#include <cerrno>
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
constexpr char acknowledgement = 'k';
constexpr int clientTimeoutMs = 2000;
constexpr int serverReadTimeoutMs = 1000;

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
    return r > 0;
}

juce::String systemReason (int error)
{
    return juce::String (std::strerror (error));
}

juce::String tooLongFor (const std::string& path)
{
    return "the path " + juce::String (path) + " is longer than a local socket's "
           + juce::String ((int) sizeof (sockaddr_un::sun_path) - 1) + " bytes";
}

// Makes the private folder of a socket or lock path; the system's reason when it cannot.
juce::String makePrivateFolderFor (const std::string& path)
{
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
    return ::getsockopt (connection, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == ::getuid();
}
} // namespace

std::string instanceSocketPath (const juce::String& applicationName)
{
    return pathInHome ("Library/Caches/" + applicationName.toStdString() + "/instance.socket");
}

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
    if (::bind (fd, (const sockaddr*) &address, sizeof (address)) != 0 || ::chmod (path.c_str(), 0600) != 0
        || ::listen (fd, 4) != 0 || ::pipe2 (wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        problem = "the socket " + juce::String (path) + " cannot be used (" + systemReason (errno) + ")";
        ::close (fd);
        return;
    }

    listenFd = fd;
    thread = std::thread ([this] { run(); });
}

InstanceHandoverServer::~InstanceHandoverServer()
{
    if (listenFd < 0)
        return;

    const char wake = 0;
    [[maybe_unused]] const auto written = ::write (wakePipe[1], &wake, 1);
    thread.join();

    ::close (listenFd);
    ::close (wakePipe[0]);
    ::close (wakePipe[1]);
    ::unlink (path.c_str());
}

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
        if (fds[1].revents != 0)
            return;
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
    if (! sameUser (connection))
        return;

    std::string message;
    char buffer[4096];
    for (;;)
    {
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

    [[maybe_unused]] const auto written = ::send (connection, &acknowledgement, 1, MSG_NOSIGNAL);

    const auto broadcast = applicationName + "/" + juce::String::fromUTF8 (message.data(), (int) message.size());
    juce::MessageManager::callAsync ([broadcast]
                                     {
                                         if (auto* mm = juce::MessageManager::getInstanceWithoutCreating())
                                             mm->deliverBroadcastMessage (broadcast);
                                     });
}

bool handOverToRunningInstance (const juce::String& applicationName, const juce::String& commandLine, juce::String* whyNot)
{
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
        reason = "the socket " + juce::String (path) + " does not answer (" + systemReason (errno) + ")";
    else if (! sameUser (fd))
        reason = "the socket " + juce::String (path) + " belongs to another user";
    else
    {
        const auto bytes = commandLine.toStdString();
        size_t sent = 0;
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
        if (sent == bytes.size() && ::shutdown (fd, SHUT_WR) == 0 && waitFor (fd, POLLIN, clientTimeoutMs)
            && ::read (fd, &reply, 1) == 1)
            delivered = reply == acknowledgement;
        if (! delivered)
            reason = "the running instance did not take the command line";
    }

    ::close (fd);
    return delivered || fail (reason);
}

bool handOverIfSecondInstance (juce::JUCEApplicationBase& application, juce::String* whyNot)
{
    // A running application never hands itself over.
    if (! application.isInitialising())
    {
        if (whyNot != nullptr)
            *whyNot = "the application is already running";
        return false;
    }
    return handOverToRunningInstance (application.getApplicationName(), juce::JUCEApplicationBase::getCommandLineParameters(), whyNot);
}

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

UserInstanceLock::~UserInstanceLock()
{
    if (fd >= 0)
        ::close (fd);
}

InstanceHandoverListener::InstanceHandoverListener (juce::JUCEApplicationBase& app) : application (app)
{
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
    if (message.startsWith (prefix))
        application.anotherInstanceStarted (message.substring (prefix.length()));
}
} // namespace pravel::platform
