#pragma once

#include <functional>

// The system's quit request on this platform: SIGTERM (a logout, a service manager, kill) and SIGINT
// (Ctrl+C in a terminal) become the application's quit request on the message thread, where it
// runs the normal quit flow. The framework's own SIGINT handler would stop the message loop and
// skip that flow. Install after the message manager exists; one object at a time.
namespace pravel::platform
{
class SystemQuitSignals
{
public:
    // By default the running application's systemRequestedQuit is called.
    explicit SystemQuitSignals (std::function<void()> onQuitRequest = {});
    ~SystemQuitSignals();

    bool isInstalled() const { return installed; }

private:
    std::function<void()> onQuitRequest;
    bool installed = false;

    SystemQuitSignals (const SystemQuitSignals&) = delete;
    SystemQuitSignals& operator= (const SystemQuitSignals&) = delete;
};
} // namespace pravel::platform
