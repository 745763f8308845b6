/*
 * Pairs a pthread mutex with an atomic owner thread and an owned flag so that recursive Lock and
 * Try calls are detected instead of deadlocking.
 */
#include "CAMutex.h"

CAMutex::CAMutex(const char* inName) : mName(inName != nullptr ? inName : ""), mOwner(pthread_t {})
{
    pthread_mutex_init(&mMutex, nullptr);
}

CAMutex::~CAMutex() { pthread_mutex_destroy(&mMutex); }

bool CAMutex::IsOwnedByCurrentThread() const
{
    return mOwned.load(std::memory_order_acquire) && pthread_equal(mOwner.load(std::memory_order_relaxed), pthread_self());
}

bool CAMutex::IsFree() const { return ! mOwned.load(std::memory_order_acquire); }

bool CAMutex::Lock()
{
    if (IsOwnedByCurrentThread())
        return false;
    pthread_mutex_lock(&mMutex);
    mOwner.store(pthread_self(), std::memory_order_relaxed);
    // The owner is stored before the release store of mOwned, so a thread that reads mOwned as
    // true also sees this owner.
    mOwned.store(true, std::memory_order_release);
    return true;
}

void CAMutex::Unlock()
{
    if (! IsOwnedByCurrentThread())
        return;
    // Cleared while the mutex is still held, so it cannot overwrite the flag set by the next
    // thread to lock.
    mOwned.store(false, std::memory_order_release);
    pthread_mutex_unlock(&mMutex);
}

bool CAMutex::Try(bool& outWasLocked)
{
    outWasLocked = false;
    if (IsOwnedByCurrentThread())
        return true;
    if (pthread_mutex_trylock(&mMutex) != 0)
        return false;
    mOwner.store(pthread_self(), std::memory_order_relaxed);
    mOwned.store(true, std::memory_order_release);
    outWasLocked = true;
    return true;
}
