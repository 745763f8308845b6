#pragma once

#include <functional>

// The system's quit requests on this platform: SIGTERM (a logout, a service manager, kill) and SIGINT
// (Ctrl+C in a terminal) reach the application on the message thread, where its own quit flow runs.
// The framework's own SIGINT handler would stop the message loop and skip that flow. Install after
// the message manager exists; one object at a time.
namespace pravel::platform
{
class SystemQuitSignals
{
public:
    enum class Kind
    {
        interrupt, // SIGINT: the user at the terminal, who can be asked
        terminate  // SIGTERM: the sender waits a little, then kills; nobody is there to answer
    };

    // By default both kinds call the running application's systemRequestedQuit. Several signals
    // read at once are one request, a terminate when any of them was SIGTERM.
    explicit SystemQuitSignals (std::function<void (Kind)> onQuitRequest = {});
    ~SystemQuitSignals();

    bool isInstalled() const { return installed; }

    // Whether a SIGTERM arrived, set by the handler itself: work that runs before the message thread
    // reads the request (a start handed over meanwhile) can tell the program is ending.
    static bool terminationReceived();

private:
    std::function<void (Kind)> onQuitRequest;
    bool installed = false;

    SystemQuitSignals (const SystemQuitSignals&) = delete;
    SystemQuitSignals& operator= (const SystemQuitSignals&) = delete;
};
} // namespace pravel::platform
