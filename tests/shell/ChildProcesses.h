#pragma once

// Programs a test starts beside itself (a display server, a window manager, a tray), each ended by the
// test that started it.
#include <juce_core/juce_core.h>

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace programtest
{
// Starts the program (looked up on PATH) with the test's environment, on `display` when one is given;
// its output goes nowhere. The process id, or -1.
pid_t spawnProgram (const std::vector<std::string>& arguments, const juce::String& display = {});

// The exit code once the process ended within the time (128 + the signal when a signal ended it),
// else -1, and then the process is killed.
int waitForExit (pid_t pid, std::chrono::seconds limit);

// Asks the process to end and waits for it.
void endProcess (pid_t pid);

// Ends the process when the test leaves early.
struct ProcessGuard
{
    ~ProcessGuard();
    pid_t pid = -1;
};

// A display server of the test's own, on which no window manager has run: its name (":N"), or empty.
struct PrivateDisplay
{
    // The screen as Xvfb's -screen option takes it (width x height x depth); more of Xvfb's options
    // (such as "-extension", "RENDER" for a server without it).
    explicit PrivateDisplay (const std::string& screen = "1280x1024x24", const std::vector<std::string>& options = {});
    ~PrivateDisplay();
    PrivateDisplay (const PrivateDisplay&) = delete;
    PrivateDisplay& operator= (const PrivateDisplay&) = delete;

    pid_t pid = -1;
    juce::String name;
};
} // namespace programtest
