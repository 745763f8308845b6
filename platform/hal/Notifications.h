#pragma once

// Property listeners and the server's own threads: listener callbacks are delivered on the
// notification thread, never on the thread that caused the change; slower server work (plug-in
// device list changes, configuration changes) runs on the work thread.

#include <CoreAudio/AudioHardware.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pravel::hal
{
// A thread that runs posted tasks in order; idle() waits until nothing is queued or running.
class SerialWorker
{
public:
    explicit SerialWorker (const char* threadName);
    ~SerialWorker();

    void post (std::function<void()> task);
    bool waitUntilIdle (int timeoutMs = 10000); // false when it timed out
    bool isIdle();
    bool isCurrentThread() const { return std::this_thread::get_id() == thread.get_id(); }

private:
    void run();

    std::mutex lock;
    std::condition_variable wake, idleChanged;
    std::deque<std::function<void()>> tasks;
    bool busy = false;
    bool stopping = false;
    std::thread thread;
};

class ListenerRegistry
{
public:
    ListenerRegistry();
    ~ListenerRegistry();

    // Adding a tuple that is already registered changes nothing; removing needs the identical tuple.
    void add (AudioObjectID object, const AudioObjectPropertyAddress& address,
              AudioObjectPropertyListenerProc proc, void* clientData);
    bool remove (AudioObjectID object, const AudioObjectPropertyAddress& address,
                 AudioObjectPropertyListenerProc proc, void* clientData);
    // Drops every listener of an object that is gone. Never called with a callback of it running
    // on another thread than the notification thread.
    void removeObject (AudioObjectID object);
    void removeAllExcept (AudioObjectID keptObject);
    size_t count() const;

    // Queues a change; every listener whose address matches one of the addresses is called on the
    // notification thread with the matching addresses.
    void post (AudioObjectID object, std::vector<AudioObjectPropertyAddress> addresses);
    bool waitUntilDelivered (int timeoutMs = 10000) { return worker.waitUntilIdle (timeoutMs); }
    bool isIdle() { return worker.isIdle(); }
    bool onNotificationThread() const { return worker.isCurrentThread(); }

private:
    struct Entry
    {
        AudioObjectID object;
        AudioObjectPropertyAddress address;
        AudioObjectPropertyListenerProc proc;
        void* clientData;
        unsigned long serial;
    };

    void deliver (AudioObjectID object, const std::vector<AudioObjectPropertyAddress>& addresses);

    mutable std::mutex lock;
    std::condition_variable callbackDone;
    std::vector<Entry> entries;
    unsigned long nextSerial = 1;
    unsigned long runningSerial = 0; // the listener being called right now, 0 for none
    SerialWorker worker { "HAL notifications" };
};
} // namespace pravel::hal
