#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// A second start of a single-instance application hands its command line to the running one. The
// framework does that with a broadcast message that is empty on this platform; this stands in for
// it over a local socket that only the user can reach (in a private folder of the user's home, and
// the peer's user checked). The running instance gets the framework's broadcast message
// "<application name>/<command line>", so its anotherInstanceStarted runs as on the real system.
namespace pravel::platform
{
// ~/Library/Caches/<application name>/instance.socket
std::string instanceSocketPath (const juce::String& applicationName);

// In the running instance: listens while it lives.
class InstanceHandoverServer
{
public:
    explicit InstanceHandoverServer (const juce::String& applicationName);
    ~InstanceHandoverServer();

    bool isListening() const { return listenFd >= 0; }
    // Why it does not listen (the socket's path too long for a local socket, or the system's
    // reason); empty while it listens.
    const juce::String& getProblem() const { return problem; }

    static constexpr size_t maxMessageBytes = 64 * 1024;

    // While the instance ends (from the moment its quit is under way), a start is told so instead of
    // being taken: the start then waits for this instance to end and runs itself. False again when
    // the quit is given up. Any thread.
    void setEnding (bool isEnding);

    // A hand-over waiting for the message thread to take it.
    struct Delivery;

private:
    void run();
    void serve (int connection);

    juce::String applicationName;
    std::string path;
    juce::String problem;
    int listenFd = -1;
    int wakePipe[2] = { -1, -1 };
    std::shared_ptr<std::atomic<bool>> ending = std::make_shared<std::atomic<bool>> (false);
    std::mutex deliveryLock;
    std::shared_ptr<Delivery> delivery; // the one the server thread waits for
    std::thread thread;
};

// In a second instance: true when a running instance took the command line; otherwise whyNot (when
// given) says what failed, and ending (when given) whether the running instance is ending: it said
// so (saidEnding, when given), or its socket is gone while it still holds the lock.
bool handOverToRunningInstance (const juce::String& applicationName, const juce::String& commandLine,
                                juce::String* whyNot = nullptr, bool* ending = nullptr, bool* saidEnding = nullptr);

// For a start that found another instance running while it was still initialising: hands this
// start's command line over to it. False when the application had started, or nobody took it.
bool handOverIfSecondInstance (juce::JUCEApplicationBase& application, juce::String* whyNot = nullptr,
                               bool* ending = nullptr, bool* saidEnding = nullptr);

// One running instance per user (as the real system's lock is): an exclusive lock on a file in the
// user's private cache folder, held while this object lives. The framework's own lock is machine-wide
// here, so one user's instance would stop every other user's.
class UserInstanceLock
{
public:
    enum class State
    {
        held,           // this process runs as the user's instance
        heldByAnother,  // another process of the user holds it
        unusable        // the lock file cannot be made or locked (an unwritable home): nobody holds it
    };

    explicit UserInstanceLock (const juce::String& applicationName);
    ~UserInstanceLock();

    State getState() const { return state; }
    // For a lock another process holds: waits until that process lets it go and takes it; false
    // when it was still held after the time given.
    bool waitUntilHeld (std::chrono::milliseconds limit);
    bool isHeld() const { return state == State::held; }
    // The lock file, and for an unusable lock the system's reason.
    const std::string& getPath() const { return path; }
    const juce::String& getProblem() const { return problem; }

private:
    std::string path;
    juce::String problem;
    State state = State::unusable;
    int fd = -1;

    JUCE_DECLARE_NON_COPYABLE (UserInstanceLock)
};

// In the running instance: the hand-over's message "<application name>/<command line>" becomes the
// application's anotherInstanceStarted, while this object lives.
class InstanceHandoverListener : private juce::ActionListener
{
public:
    explicit InstanceHandoverListener (juce::JUCEApplicationBase& application);
    ~InstanceHandoverListener() override;

private:
    void actionListenerCallback (const juce::String& message) override;

    juce::JUCEApplicationBase& application;

    JUCE_DECLARE_NON_COPYABLE (InstanceHandoverListener)
};
} // namespace pravel::platform
