#pragma once

// The simulated world from a file: the hardware devices (with what their inputs play), the capture
// device, the running applications (with their audio clients, icons and activation policies) and
// the driver bundles. The file is "World.json" in the audio server's data folder; without it the
// built-in default world holds. The format is described in the README.

#include "hal/World.h"
#include "system/Workspace.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <string>
#include <vector>

namespace pravel::platform
{
struct SimulatedWorld
{
    hal::WorldDescription audio;                   // what the audio server starts with
    std::vector<RunningApplication> applications;  // the shared workspace's list, in the same order
};

// "<data folder>/World.json".
juce::File worldFile();

// Reads a world file. On any error (unreadable, not JSON, a wrong type or value) the result says
// what and where, and `world` is left as it was. Icons are kept at most images::iconSide pixels a
// side, each file read once however many applications name it; an icon past the bound of the file's
// pictures together is left out (its application has none), and `warnings` gets
// "<file>: <place>: <why>" for it.
juce::Result readWorldFile (const juce::File& file, SimulatedWorld& world, juce::StringArray* warnings = nullptr);

// The built-in world: the server's default world, and its applications with generated icons.
SimulatedWorld defaultSimulatedWorld();

// The world file's world when the file exists and reads, else the default one (a bad file is
// reported on standard error and ignored, as is an icon past the bound of its pictures).
SimulatedWorld loadSimulatedWorld();

// Makes the audio server start with `loadSimulatedWorld()` when a client call first starts it,
// and fills the shared workspace with its applications at that moment.
void useWorldFile();

class ServerApplicationsFollower;

// The audio system the started program runs on, set up in this one place: the world is chosen
// (`loadSimulatedWorld()`: the world file when it reads, else the built-in world; a broken file is
// named on standard error with the reason), the server starts with it at once and the workspace
// lists its applications. While this lives, the workspace follows the applications the server
// starts and stops; one that comes back under its process id keeps its icon and activation policy.
// Does not restart a server that already runs. Message thread; construct before any audio call.
class SimulatedAudioSystem
{
public:
    SimulatedAudioSystem();
    ~SimulatedAudioSystem();

    SimulatedAudioSystem (const SimulatedAudioSystem&) = delete;
    SimulatedAudioSystem& operator= (const SimulatedAudioSystem&) = delete;

private:
    std::unique_ptr<ServerApplicationsFollower> follower;
};
} // namespace pravel::platform
