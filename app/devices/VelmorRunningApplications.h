#pragma once

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include "system/Workspace.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

// How an application of the running-applications list is offered in the application drop-downs.
enum applicationDisplayState : int
{
    applicationDisplayUnchanged = 1, // a running application found by the workspace scan
    applicationDisplayWithClient = 2,
    applicationDisplayNever = 3,
    applicationDisplayAlways = 4,
    applicationDisplayWithIcon = 5
};

// One audio client of an application.
struct VelmorClient
{
    int clientID = 0; // the capture device's id; 0 when not known to it, -1 for a placeholder
    int processID = 0;
    juce::String bundleID;
    bool isDriverClient = false; // comes from the capture device's client list
    bool isDoingIO = false;
};

// What the drop-downs show of an application.
struct VelmorApplicationData
{
    juce::Image icon;
    bool isListed = false;
    bool isActive = false; // one of its clients did audio IO
    float volume = 0.0f;   // the strip level last set for it, in dB
    int menuItemId = -1;   // its item id in the drop-downs
};

// The entry whose strip plays every application that no strip has chosen.
inline constexpr const char* desktopAudioName = "Desktop Audio";

// The known applications: display name to the bundle identifiers of their audio clients ("dummy"
// matches none) and how they are listed. Built on first use, never changed.
using KnownApplicationsTable = std::map<juce::String, std::pair<juce::StringArray, applicationDisplayState>>;
const KnownApplicationsTable& applicationsHardListGroup();

// The "Desktop Audio" picture, through the image cache.
juce::Image getDesktopAudioIcon();

class VelmorRunningApplications;

// The list behind the application drop-downs: display name to its clients and display data, in the
// framework's string order. Entries are never removed; the mixer document refills their clients.
// Message thread only, except the observer's trigger.
class VelmorRunningApplicationsBridge
{
public:
    using Entry = std::pair<std::vector<VelmorClient>, VelmorApplicationData>;

    // Starts observing the workspace's running applications for the owner's asynchronous update.
    explicit VelmorRunningApplicationsBridge (juce::AsyncUpdater& owner);
    virtual ~VelmorRunningApplicationsBridge();

    // Adds the application (when new) and merges the client into it; the state decides whether it is listed.
    void addApplication (juce::String name, juce::Image icon, VelmorClient client, applicationDisplayState state);

    std::map<juce::String, Entry> applications;
    std::unique_ptr<VelmorRunningApplications> observer;
    juce::AsyncUpdater& owner;

    JUCE_DECLARE_NON_COPYABLE (VelmorRunningApplicationsBridge)
};

// Observes "runningApplications" of the shared workspace. It keeps no state: the bridge it serves is one
// file-level pointer, so a process serves one bridge. It may be called on any thread and only
// triggers the owner's asynchronous update.
class VelmorRunningApplications : public pravel::platform::KeyValueObserver
{
public:
    void storePravBridgePointer (VelmorRunningApplicationsBridge* bridge);
    void observeValueForKeyPath (const std::string& keyPath, const void* object,
                                 const pravel::platform::KeyValueChange* change, void* context) override;
};
