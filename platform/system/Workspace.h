#pragma once

// The shared workspace's list of running applications: what the application reads to offer
// applications for capture, and what it observes for launches and quits. A plain registry: the
// simulated world fills it when it starts, tests and the world change it while it runs (the audio
// server keeps each application's audio clients itself, keyed by process id).
//
// Observers are told of every change on the message thread, through a posted message, in the order
// the changes were made.

#include <juce_graphics/juce_graphics.h>

#include <sys/types.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pravel::platform
{
// The platform's values: regular applications have a Dock icon and menus, accessory ones only
// windows, prohibited ones (background agents) neither.
enum class ApplicationActivationPolicy : int
{
    regular = 0,
    accessory = 1,
    prohibited = 2
};

struct RunningApplication
{
    std::string localizedName;
    pid_t processIdentifier = 0;
    std::string bundleIdentifier;
    juce::Image icon; // null: the application has none
    ApplicationActivationPolicy activationPolicy = ApplicationActivationPolicy::regular;
};

// The change as key-value observing reports it.
struct KeyValueChange
{
    enum Kind : int
    {
        setting = 1,
        insertion = 2,
        removal = 3,
        replacement = 4
    };

    Kind kind = setting;
    std::vector<RunningApplication> newValue; // with keyValueObservingOptionNew: inserted or replacing entries
    std::vector<RunningApplication> oldValue; // with keyValueObservingOptionOld: removed or replaced entries
    std::vector<size_t> indexes;              // positions in the list (none for a setting)
};

constexpr int keyValueObservingOptionNew = 0x01;
constexpr int keyValueObservingOptionOld = 0x02;

class KeyValueObserver
{
public:
    virtual ~KeyValueObserver() = default;
    virtual void observeValueForKeyPath (const std::string& keyPath, const void* object,
                                         const KeyValueChange* change, void* context) = 0;
};

class Workspace
{
public:
    static Workspace& shared();

    static constexpr const char* runningApplicationsKeyPath = "runningApplications";

    // What the application reads --------------------------------------------------------------
    std::vector<RunningApplication> runningApplications() const; // in launch order
    std::optional<RunningApplication> applicationWithProcessIdentifier (pid_t pid) const;

    // Observation of "runningApplications" (other key paths are accepted and never change).
    // An observer removed (on any thread) is never called afterwards.
    void addObserver (KeyValueObserver* observer, const std::string& keyPath, int options, void* context);
    void removeObserver (KeyValueObserver* observer, const std::string& keyPath, void* context);

    // What the world and tests change ----------------------------------------------------------
    // Appends an application; false when its process id is not positive or already running.
    bool launchApplication (const RunningApplication& application);
    // Removes the application with this process id; false when none runs.
    bool terminateApplication (pid_t pid);
    // Replaces the entry with the same process id in place (a renamed or re-iconed application).
    bool replaceApplication (const RunningApplication& application);
    // Replaces the whole list (the world starting); observers see a setting. Entries whose process
    // id is not positive or repeats an earlier one are dropped.
    void setRunningApplications (const std::vector<RunningApplication>& applications);

private:
    Workspace() = default;

    struct Observation
    {
        KeyValueObserver* observer;
        std::string keyPath;
        int options;
        void* context;
    };

    void post (KeyValueChange change);
    void deliver (const KeyValueChange& change);

    mutable std::mutex lock;
    std::vector<RunningApplication> applications;
    std::vector<Observation> observations;
    std::recursive_mutex delivery; // held while observers are called
};
} // namespace pravel::platform
