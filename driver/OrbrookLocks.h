// A scoped POSIX mutex lock for the driver's locks.
#pragma once

#include <pthread.h>

class ScopedLock
{
public:
    explicit ScopedLock (pthread_mutex_t& m) : mutex (m) { pthread_mutex_lock (&mutex); }
    ~ScopedLock() { pthread_mutex_unlock (&mutex); }
    ScopedLock (const ScopedLock&) = delete;
    ScopedLock& operator= (const ScopedLock&) = delete;

private:
    pthread_mutex_t& mutex;
};
