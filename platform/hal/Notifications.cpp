/*
 * Runs tasks one at a time on a named thread of their own (SerialWorker), and uses one such worker
 * in ListenerRegistry to call property listeners away from the thread that reported a change. post
 * queues a copy of the addresses; deliver, on the worker, copies the matching entries under the
 * lock and calls each listener with the lock released. While a listener runs, its serial is kept
 * in runningSerial, so remove and removeAllExcept can wait until it returns. waitUntilIdle lets a
 * caller wait until every queued change has been delivered.
 */
#include "hal/Notifications.h"

#include "hal/HalObject.h"

#include <chrono>
#include <pthread.h>

namespace pravel::hal
{
SerialWorker::SerialWorker (const char* threadName)
{
    // The thread starts in the body, after every member exists. threadName is captured as a
    // pointer, so the string it points to must still exist when the thread starts.
    thread = std::thread ([this, threadName] {
        pthread_setname_np (pthread_self(), threadName);
        run();
    });
}

// stopping is set under the lock so run sees it at its next check. Queued tasks are dropped, not
// run, and a task already running finishes before join returns.
SerialWorker::~SerialWorker()
{
    {
        std::lock_guard<std::mutex> guard (lock);
        stopping = true;
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
}

// Posts made once stopping is set are discarded. Only run waits on wake, so notify_one always
// reaches the worker.
void SerialWorker::post (std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> guard (lock);
        if (stopping)
            return;
        tasks.push_back (std::move (task));
    }
    wake.notify_one();
}

// busy covers the time after pop_front when the queue is already empty but the task has not
// finished.
bool SerialWorker::isIdle()
{
    std::lock_guard<std::mutex> guard (lock);
    return tasks.empty() && ! busy;
}

bool SerialWorker::waitUntilIdle (int timeoutMs)
{
    // A task waiting for its own worker would keep busy true forever, so this returns false at
    // once, as a timeout does.
    if (isCurrentThread())
        return false;
    std::unique_lock<std::mutex> guard (lock);
    // The predicate also covers a worker that is already idle and spurious wake-ups.
    return idleChanged.wait_for (guard, std::chrono::milliseconds (timeoutMs),
                                 [this] { return tasks.empty() && ! busy; });
}

void SerialWorker::run()
{
    std::unique_lock<std::mutex> guard (lock);
    for (;;)
    {
        wake.wait (guard, [this] { return stopping || ! tasks.empty(); });
        if (stopping)
            break;
        auto task = std::move (tasks.front());
        tasks.pop_front();
        // busy is set before unlocking, so isIdle and waitUntilIdle never see an empty queue while
        // a task is still pending.
        busy = true;
        guard.unlock();
        task();
        // The task's captures are destroyed here, outside the lock, rather than when task is
        // reassigned on the next pass with the lock held.
        task = nullptr;
        guard.lock();
        busy = false;
        // Waiters are woken only once the queue has drained, not after every task.
        if (tasks.empty())
            idleChanged.notify_all();
    }
    // Reached only with stopping set. Waiters re-check, but queued tasks are never run, so with
    // tasks left over they still wait until their timeout.
    busy = false;
    idleChanged.notify_all();
}

//==================================================================================================

ListenerRegistry::ListenerRegistry() = default;
ListenerRegistry::~ListenerRegistry() = default;

static bool sameTuple (AudioObjectID object, const AudioObjectPropertyAddress& address,
                       AudioObjectPropertyListenerProc proc, void* clientData, AudioObjectID otherObject,
                       const AudioObjectPropertyAddress& otherAddress, AudioObjectPropertyListenerProc otherProc,
                       void* otherClientData)
{
    // Every address field is compared exactly, with no wildcard matching, and proc and clientData
    // must also be equal.
    return object == otherObject && address.mSelector == otherAddress.mSelector && address.mScope == otherAddress.mScope
        && address.mElement == otherAddress.mElement && proc == otherProc && clientData == otherClientData;
}

void ListenerRegistry::add (AudioObjectID object, const AudioObjectPropertyAddress& address,
                            AudioObjectPropertyListenerProc proc, void* clientData)
{
    std::lock_guard<std::mutex> guard (lock);
    for (auto& e : entries)
        if (sameTuple (object, address, proc, clientData, e.object, e.address, e.proc, e.clientData))
            return;
    // Serials start at 1 and only grow, so 0 can mean "none" in runningSerial. A listener that is
    // removed and added again gets a new serial, which a delivery still in progress cannot mistake
    // for the old one.
    entries.push_back ({ object, address, proc, clientData, nextSerial++ });
}

bool ListenerRegistry::remove (AudioObjectID object, const AudioObjectPropertyAddress& address,
                               AudioObjectPropertyListenerProc proc, void* clientData)
{
    std::unique_lock<std::mutex> guard (lock);
    for (auto it = entries.begin(); it != entries.end(); ++it)
    {
        if (! sameTuple (object, address, proc, clientData, it->object, it->address, it->proc, it->clientData))
            continue;
        // The serial is saved before erase invalidates the iterator.
        const auto serial = it->serial;
        entries.erase (it);
        // Once removal returns, the callback is not running and will not run again (unless the
        // caller is that very callback, on the notification thread).
        if (! worker.isCurrentThread())
            callbackDone.wait (guard, [&] { return runningSerial != serial; });
        return true;
    }
    return false;
}

// Returns without waiting for a callback in progress.
void ListenerRegistry::removeObject (AudioObjectID object)
{
    std::unique_lock<std::mutex> guard (lock);
    entries.erase (std::remove_if (entries.begin(), entries.end(), [&] (const Entry& e) { return e.object == object; }),
                   entries.end());
}

void ListenerRegistry::removeAllExcept (AudioObjectID keptObject)
{
    std::unique_lock<std::mutex> guard (lock);
    entries.erase (std::remove_if (entries.begin(), entries.end(),
                                   [&] (const Entry& e) { return e.object != keptObject; }),
                   entries.end());
    // Waits until no callback is running at all, including one of the kept object, because several
    // entries may have been dropped at once.
    if (! worker.isCurrentThread())
        callbackDone.wait (guard, [&] { return runningSerial == 0; });
}

size_t ListenerRegistry::count() const
{
    std::lock_guard<std::mutex> guard (lock);
    return entries.size();
}

void ListenerRegistry::post (AudioObjectID object, std::vector<AudioObjectPropertyAddress> addresses)
{
    if (addresses.empty())
        return;
    // The task captures this. worker is the last member, so it is destroyed first and joins its
    // thread before the entries go.
    worker.post ([this, object, addresses = std::move (addresses)] { deliver (object, addresses); });
}

void ListenerRegistry::deliver (AudioObjectID object, const std::vector<AudioObjectPropertyAddress>& addresses)
{
    // Candidates are copies, so listeners run without the lock and may add or remove listeners
    // themselves.
    std::vector<Entry> candidates;
    {
        std::lock_guard<std::mutex> guard (lock);
        for (auto& e : entries)
            if (e.object == object)
                candidates.push_back (e);
    }

    std::vector<AudioObjectPropertyAddress> matching;
    for (auto& candidate : candidates)
    {
        matching.clear();
        // Each listener gets only the posted addresses its own address matches. A post of three
        // addresses, one of which matches, calls it with a count of 1.
        for (auto& a : addresses)
            if (addressesMatch (candidate.address, a))
                matching.push_back (a);
        if (matching.empty())
            continue;

        {
            std::lock_guard<std::mutex> guard (lock);
            // A remove may have run since the snapshot, so the serial is checked again. Setting
            // runningSerial in the same locked step makes any later remove wait for this call.
            const bool stillThere = std::any_of (entries.begin(), entries.end(),
                                                 [&] (const Entry& e) { return e.serial == candidate.serial; });
            if (! stillThere)
                continue;
            runningSerial = candidate.serial;
        }
        candidate.proc (object, (UInt32) matching.size(), matching.data(), candidate.clientData);
        {
            std::lock_guard<std::mutex> guard (lock);
            runningSerial = 0;
        }
        // Waiting removers wake and find runningSerial cleared.
        callbackDone.notify_all();
    }
}
} // namespace pravel::hal
