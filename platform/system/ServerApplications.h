#pragma once

// Keeps the shared workspace in step with the simulated audio server's running applications: an
// application the server starts (its world, a test hook) is launched in the workspace, one that
// quits is terminated there, so observers of the workspace hear of both. Applications put into the
// workspace directly are left alone.

#include "system/Workspace.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace pravel::hal
{
class AudioServer;
}

namespace pravel::platform
{
class ServerApplicationsFollower
{
public:
    // Follows the running server (starting it when none runs). Applications the workspace already
    // lists (the world's, with their icons) are taken as they are; for those launched later
    // `appearance` gives icons and activation policies by process id, else a generated icon (none for
    // an application that asks for none) and the regular policy.
    explicit ServerApplicationsFollower (std::vector<RunningApplication> appearance = {});
    ~ServerApplicationsFollower(); // once it returns, nothing more is mirrored

    ServerApplicationsFollower (const ServerApplicationsFollower&) = delete;
    ServerApplicationsFollower& operator= (const ServerApplicationsFollower&) = delete;

private:
    void synchronise();

    std::shared_ptr<hal::AudioServer> server;
    int token = 0;
    std::mutex lock;
    std::map<pid_t, RunningApplication> appearances;
    std::set<pid_t> mirrored;
};

// A round picture in a colour of its own, for an application that brings no icon.
juce::Image generatedApplicationIcon (const std::string& name);
} // namespace pravel::platform
