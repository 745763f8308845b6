/*
 * The shared registry of running applications. Readers copy the list under `lock`. Each mutator
 * edits the list under `lock`, builds a KeyValueChange describing the edit, and posts it through
 * juce::MessageManager::callAsync once the lock is released; observers are then called later on
 * the message thread, in posting order. deliver holds the recursive `delivery` mutex for a whole
 * round, so removeObserver, which takes it first, waits for a round running on another thread to
 * end. On the delivering thread the mutex re-enters, so an observer may remove itself or another
 * from inside its callback. Both methods take `delivery` before `lock`.
 */
#include "system/Workspace.h"

#include <juce_events/juce_events.h>

#include <algorithm>

namespace pravel::platform
{
Workspace& Workspace::shared()
{
    static auto* workspace = new Workspace(); // never destroyed: late observers may still remove themselves
    return *workspace;
}

std::vector<RunningApplication> Workspace::runningApplications() const
{
    std::lock_guard<std::mutex> guard (lock);
    // A copy is returned, so callers read it without the lock while other threads keep changing
    // the list.
    return applications;
}

std::optional<RunningApplication> Workspace::applicationWithProcessIdentifier (pid_t pid) const
{
    std::lock_guard<std::mutex> guard (lock);
    // The first match is returned; launchApplication and setRunningApplications keep process ids
    // unique.
    for (auto& application : applications)
        if (application.processIdentifier == pid)
            return application;
    return std::nullopt;
}

void Workspace::addObserver (KeyValueObserver* observer, const std::string& keyPath, int options, void* context)
{
    // A null observer is dropped here, so deliver never calls through null. Adding the same
    // observer, key path and context twice stores two entries, and each is called on delivery.
    if (observer == nullptr)
        return;
    std::lock_guard<std::mutex> guard (lock);
    observations.push_back ({ observer, keyPath, options, context });
}

void Workspace::removeObserver (KeyValueObserver* observer, const std::string& keyPath, void* context)
{
    std::lock_guard<std::recursive_mutex> delivering (delivery); // waits for a call in flight elsewhere
    // Taking `lock` after `delivery` follows deliver's order, so the two cannot deadlock on each
    // other.
    std::lock_guard<std::mutex> guard (lock);
    auto it = std::find_if (observations.begin(), observations.end(), [&] (const Observation& o) {
        return o.observer == observer && o.keyPath == keyPath && o.context == context;
    });
    // Only the first matching entry is erased; an observation added twice needs two removals.
    if (it != observations.end())
        observations.erase (it);
}

bool Workspace::launchApplication (const RunningApplication& application)
{
    // The change is built under the lock but posted only after the block below releases it.
    KeyValueChange change;
    {
        std::lock_guard<std::mutex> guard (lock);
        // The checks and the append share one lock, so two concurrent launches with the same pid
        // cannot both succeed. A pid of 0 or -5 is refused.
        if (application.processIdentifier <= 0)
            return false;
        for (auto& running : applications)
            if (running.processIdentifier == application.processIdentifier)
                return false;
        applications.push_back (application);
        change.kind = KeyValueChange::insertion;
        change.newValue = { application };
        // The index is the new last position: the third application launched gets index 2.
        change.indexes = { applications.size() - 1 };
    }
    post (std::move (change));
    return true;
}

bool Workspace::terminateApplication (pid_t pid)
{
    KeyValueChange change;
    {
        std::lock_guard<std::mutex> guard (lock);
        auto it = std::find_if (applications.begin(), applications.end(),
                                [pid] (const RunningApplication& a) { return a.processIdentifier == pid; });
        if (it == applications.end())
            return false;
        change.kind = KeyValueChange::removal;
        change.oldValue = { *it };
        // The position is taken before erase, which invalidates the iterator.
        change.indexes = { (size_t) std::distance (applications.begin(), it) };
        applications.erase (it);
    }
    post (std::move (change));
    return true;
}

bool Workspace::replaceApplication (const RunningApplication& application)
{
    KeyValueChange change;
    {
        std::lock_guard<std::mutex> guard (lock);
        auto it = std::find_if (applications.begin(), applications.end(), [&] (const RunningApplication& a) {
            return a.processIdentifier == application.processIdentifier;
        });
        if (it == applications.end())
            return false;
        change.kind = KeyValueChange::replacement;
        change.oldValue = { *it };
        change.newValue = { application };
        // The list keeps its length and order; only this entry's contents change.
        change.indexes = { (size_t) std::distance (applications.begin(), it) };
        *it = application;
    }
    post (std::move (change));
    return true;
}

void Workspace::setRunningApplications (const std::vector<RunningApplication>& list)
{
    KeyValueChange change;
    {
        std::lock_guard<std::mutex> guard (lock);
        change.kind = KeyValueChange::setting;
        // The whole previous list becomes the old value; a setting leaves indexes empty.
        change.oldValue = applications;
        applications.clear();
        for (auto& application : list)
        {
            // The first entry with a given pid wins. For pids 7, 0, 7, 9 the list becomes 7, 9:
            // the 0 fails the positive test and the second 7 repeats.
            const bool repeated = std::any_of (applications.begin(), applications.end(), [&] (const RunningApplication& a) {
                return a.processIdentifier == application.processIdentifier;
            });
            if (application.processIdentifier > 0 && ! repeated)
                applications.push_back (application);
        }
        change.newValue = applications;
    }
    // A setting is posted even when the new list equals the old one.
    post (std::move (change));
}

void Workspace::post (KeyValueChange change)
{
    // Capturing `this` holds because shared() never destroys the workspace; the change is moved
    // into the posted message.
    juce::MessageManager::callAsync ([this, change = std::move (change)] { deliver (change); });
}

void Workspace::deliver (const KeyValueChange& change)
{
    // Held across every callback in this round; removeObserver waits on it from other threads.
    std::lock_guard<std::recursive_mutex> delivering (delivery);
    // Targets are copied under `lock`, then called without it, so an observer may call
    // runningApplications or addObserver without deadlocking on the non-recursive mutex. An
    // observer added during this round is not in the copy and misses this change.
    std::vector<Observation> targets;
    {
        std::lock_guard<std::mutex> guard (lock);
        // Only observers of runningApplicationsKeyPath are ever called; observations of other key
        // paths are stored and never notified.
        for (auto& o : observations)
            if (o.keyPath == runningApplicationsKeyPath)
                targets.push_back (o);
    }

    for (auto& target : targets)
    {
        {
            // An observer removed by an earlier one during this delivery is skipped.
            std::lock_guard<std::mutex> guard (lock);
            const bool stillObserving = std::any_of (observations.begin(), observations.end(), [&] (const Observation& o) {
                return o.observer == target.observer && o.keyPath == target.keyPath && o.context == target.context;
            });
            if (! stillObserving)
                continue;
        }

        KeyValueChange shown;
        shown.kind = change.kind;
        shown.indexes = change.indexes;
        // Kind and indexes always reach the observer; old and new values only when its options
        // asked for them.
        if ((target.options & keyValueObservingOptionNew) != 0)
            shown.newValue = change.newValue;
        if ((target.options & keyValueObservingOptionOld) != 0)
            shown.oldValue = change.oldValue;
        // `shown` is a local, so the pointer the observer gets is valid only during this call.
        target.observer->observeValueForKeyPath (runningApplicationsKeyPath, this, &shown, target.context);
    }
}
} // namespace pravel::platform
