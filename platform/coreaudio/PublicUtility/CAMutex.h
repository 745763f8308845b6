// A named POSIX mutex that knows its owner thread. Lock() on a mutex the calling thread already
// holds does not deadlock: it returns false, and the matching Locker then leaves it held.
#pragma once

#include <pthread.h>

#include <atomic>

class CAMutex
{
public:
    explicit CAMutex(const char* inName = "");
    ~CAMutex();

    CAMutex(const CAMutex&) = delete;
    CAMutex& operator=(const CAMutex&) = delete;

    // True when this call took the mutex, false when the thread held it already.
    bool Lock();
    void Unlock();

    // Takes the mutex when it is free. True when the thread holds it afterwards; outWasLocked
    // tells whether this call took it.
    bool Try(bool& outWasLocked);

    bool IsFree() const;
    bool IsOwnedByCurrentThread() const;
    const char* GetName() const { return mName; }

    // Holds the mutex for a scope (unless inLock is false), releasing it only if it took it.
    class Locker
    {
    public:
        explicit Locker(CAMutex& inMutex, bool inLock = true)
            : mMutex(inMutex), mNeedsRelease(inLock && inMutex.Lock()) {}
        ~Locker()
        {
            if (mNeedsRelease)
                mMutex.Unlock();
        }
        Locker(const Locker&) = delete;
        Locker& operator=(const Locker&) = delete;

    private:
        CAMutex& mMutex;
        bool mNeedsRelease;
    };

    // Lets go of a held mutex for a scope and takes it back afterwards.
    class Unlocker
    {
    public:
        explicit Unlocker(CAMutex& inMutex)
            : mMutex(inMutex), mNeedsLock(inMutex.IsOwnedByCurrentThread())
        {
            if (mNeedsLock)
                mMutex.Unlock();
        }
        ~Unlocker()
        {
            if (mNeedsLock)
                mMutex.Lock();
        }
        Unlocker(const Unlocker&) = delete;
        Unlocker& operator=(const Unlocker&) = delete;

    private:
        CAMutex& mMutex;
        bool mNeedsLock;
    };

private:
    const char* mName;
    pthread_mutex_t mMutex;
    std::atomic<pthread_t> mOwner;
    std::atomic<bool> mOwned { false };
};
