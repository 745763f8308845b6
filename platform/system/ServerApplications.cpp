#include "system/ServerApplications.h"

#include "hal/AudioServer.h"

#include <functional>

namespace pravel::platform
{
juce::Image generatedApplicationIcon (const std::string& name)
{
    juce::Image icon (juce::Image::ARGB, 64, 64, true, juce::SoftwareImageType());
    const auto hue = (float) (std::hash<std::string> {}(name) % 360) / 360.0f;
    juce::Graphics g (icon);
    g.setColour (juce::Colour::fromHSV (hue, 0.6f, 0.85f, 1.0f));
    g.fillEllipse (4.0f, 4.0f, 56.0f, 56.0f);
    g.setColour (juce::Colours::white.withAlpha (0.8f));
    g.fillEllipse (22.0f, 22.0f, 20.0f, 20.0f);
    return icon;
}

ServerApplicationsFollower::ServerApplicationsFollower (std::vector<RunningApplication> appearance)
    : server (hal::AudioServer::acquire())
{
    for (auto& a : appearance)
        appearances[a.processIdentifier] = std::move (a);

    // What the workspace already lists (the world's applications) counts as mirrored.
    {
        std::lock_guard<std::mutex> guard (lock);
        for (auto& application : server->applications())
            if (Workspace::shared().applicationWithProcessIdentifier (application.processID).has_value())
                mirrored.insert (application.processID);
    }
    token = server->addApplicationsListener ([this] { synchronise(); });
    synchronise();
}

ServerApplicationsFollower::~ServerApplicationsFollower()
{
    server->removeApplicationsListener (token);
}

void ServerApplicationsFollower::synchronise()
{
    std::lock_guard<std::mutex> guard (lock);
    const auto running = server->applications();
    auto& workspace = Workspace::shared();

    std::set<pid_t> now;
    for (auto& application : running)
    {
        now.insert (application.processID);
        if (mirrored.count (application.processID) > 0)
            continue;
        RunningApplication entry;
        auto known = appearances.find (application.processID);
        if (known != appearances.end())
            entry = known->second;
        else if (! application.withoutIcon)
            entry.icon = generatedApplicationIcon (application.name);
        entry.localizedName = application.name;
        entry.processIdentifier = application.processID;
        entry.bundleIdentifier = application.bundleID;
        if (workspace.launchApplication (entry))
            mirrored.insert (application.processID);
    }

    for (auto it = mirrored.begin(); it != mirrored.end();)
    {
        if (now.count (*it) == 0)
        {
            workspace.terminateApplication (*it);
            it = mirrored.erase (it);
        }
        else
            ++it;
    }
}
} // namespace pravel::platform
