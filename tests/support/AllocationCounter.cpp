// Interposes the C allocator in the test program (glibc's own entry points do the work) and
// counts calls (allocations and frees) from the one thread that asked for counting.
#include "AllocationCounter.h"

#include <atomic>
#include <cstddef>
#include <dlfcn.h>
#include <pthread.h>

// glibc's internal allocator entry points, called directly so the replacements below need no
// lookup and never call themselves.
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void __libc_free (void*);
}

namespace
{
// Every interposed call on any thread reads counting and countingThread, so these and the totals
// are atomics.
std::atomic<bool> counting { false };
std::atomic<pthread_t> countingThread {};
std::atomic<long> allocations { 0 };
std::atomic<long> releases { 0 };

// The flag is tested first, so outside a counting scope no thread compares its identity;
// pthread_equal is used because pthread_t need not be an integer.
inline bool isCountedThread() noexcept
{
    return counting.load (std::memory_order_relaxed) && pthread_equal (countingThread.load (std::memory_order_relaxed), pthread_self());
}

inline void noteAllocation() noexcept
{
    if (isCountedThread())
        allocations.fetch_add (1, std::memory_order_relaxed);
}

// Only the counted thread writes the table; it is read after the counting.
constexpr int maxLockObjects = 256;
std::atomic<long> lockCalls { 0 };
// Parallel arrays: entry i holds an object's address and how many lock calls named it. After 256
// distinct objects, a new object still raises lockCalls but gets no entry.
const void* lockObjects[maxLockObjects];
long lockCounts[maxLockObjects];
int numLockObjects = 0;

// A linear search over fixed arrays records a lock without allocating, so counting never calls
// malloc from inside the counted code.
inline void noteLock (const void* object) noexcept
{
    if (! isCountedThread())
        return;

    lockCalls.fetch_add (1, std::memory_order_relaxed);
    for (int i = 0; i < numLockObjects; ++i)
        if (lockObjects[i] == object)
        {
            ++lockCounts[i];
            return;
        }
    if (numLockObjects < maxLockObjects)
    {
        lockObjects[numLockObjects] = object;
        lockCounts[numLockObjects++] = 1;
    }
}

// The C library's own lock calls, looked up at their first use (a shared library's initialiser may
// lock before main) and before main in any case, so no counted call looks one up.
using MutexCall = int (*) (pthread_mutex_t*);
using RwLockCall = int (*) (pthread_rwlock_t*);
using CondWait = int (*) (pthread_cond_t*, pthread_mutex_t*);
using CondTimedWait = int (*) (pthread_cond_t*, pthread_mutex_t*, const timespec*);
using CondClockWait = int (*) (pthread_cond_t*, pthread_mutex_t*, clockid_t, const timespec*);
using CondNotify = int (*) (pthread_cond_t*);

struct LockCalls
{
    MutexCall mutexLock, mutexTryLock;
    RwLockCall rdLock, wrLock, tryRdLock, tryWrLock;
    CondWait condWait;
    CondTimedWait condTimedWait;
    CondClockWait condClockWait;
    CondNotify condSignal, condBroadcast;
};

// dlvsym with RTLD_NEXT returns the named version of the symbol from the objects after this one,
// which skips the wrappers defined in this file.
template <typename Function>
Function lookUp (const char* name, const char* version)
{
    return reinterpret_cast<Function> (dlvsym (RTLD_NEXT, name, version));
}

// A function-local static is filled once, on the first call; every lock wrapper calls through it.
const LockCalls& real()
{
    static const LockCalls calls {
        lookUp<MutexCall> ("pthread_mutex_lock", "GLIBC_2.2.5"),
        lookUp<MutexCall> ("pthread_mutex_trylock", "GLIBC_2.34"),
        lookUp<RwLockCall> ("pthread_rwlock_rdlock", "GLIBC_2.34"),
        lookUp<RwLockCall> ("pthread_rwlock_wrlock", "GLIBC_2.34"),
        lookUp<RwLockCall> ("pthread_rwlock_tryrdlock", "GLIBC_2.34"),
        lookUp<RwLockCall> ("pthread_rwlock_trywrlock", "GLIBC_2.34"),
        lookUp<CondWait> ("pthread_cond_wait", "GLIBC_2.3.2"),
        lookUp<CondTimedWait> ("pthread_cond_timedwait", "GLIBC_2.3.2"),
        lookUp<CondClockWait> ("pthread_cond_clockwait", "GLIBC_2.34"),
        lookUp<CondNotify> ("pthread_cond_signal", "GLIBC_2.3.2"),
        lookUp<CondNotify> ("pthread_cond_broadcast", "GLIBC_2.3.2"),
    };
    return calls;
}

// Constructor priority 101 runs among the earliest initialisers, so the table exists before any
// counting scope can begin.
__attribute__ ((constructor (101))) void lookUpBeforeMain()
{
    real();
}
} // namespace

// A sanitizer brings its own allocator; replacing it as well breaks the program at start-up.
#if ! PRAVEL_SANITIZED_ALLOCATOR
extern "C"
{
// malloc, calloc and realloc each count one allocation per call, whatever the size, then forward
// their arguments unchanged to glibc.
void* malloc (size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    noteAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* pointer, size_t size)
{
    noteAllocation();
    return __libc_realloc (pointer, size);
}

void free (void* pointer)
{
    // Freeing nothing costs nothing.
    if (pointer != nullptr && isCountedThread())
        releases.fetch_add (1, std::memory_order_relaxed);
    __libc_free (pointer);
}
}

// A sanitizer intercepts the lock calls as well: nothing is counted there either.
extern "C"
{
// Each lock wrapper records the call under its object, then forwards the same arguments and
// returns the real result, so a failed trylock still counts.
int pthread_mutex_lock (pthread_mutex_t* m)
{
    noteLock (m);
    return real().mutexLock (m);
}

int pthread_mutex_trylock (pthread_mutex_t* m)
{
    noteLock (m);
    return real().mutexTryLock (m);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* l)
{
    noteLock (l);
    return real().rdLock (l);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* l)
{
    noteLock (l);
    return real().wrLock (l);
}

int pthread_rwlock_tryrdlock (pthread_rwlock_t* l)
{
    noteLock (l);
    return real().tryRdLock (l);
}

int pthread_rwlock_trywrlock (pthread_rwlock_t* l)
{
    noteLock (l);
    return real().tryWrLock (l);
}

// A condition wait is recorded under the condition variable, not under the mutex passed with it.
int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
{
    noteLock (c);
    return real().condWait (c, m);
}

int pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const timespec* t)
{
    noteLock (c);
    return real().condTimedWait (c, m, t);
}

int pthread_cond_clockwait (pthread_cond_t* c, pthread_mutex_t* m, clockid_t clock, const timespec* t)
{
    noteLock (c);
    return real().condClockWait (c, m, clock, t);
}

int pthread_cond_signal (pthread_cond_t* c)
{
    noteLock (c);
    return real().condSignal (c);
}

int pthread_cond_broadcast (pthread_cond_t* c)
{
    noteLock (c);
    return real().condBroadcast (c);
}
}
#endif

namespace pravel::test
{
// Every counter and the object table are reset before the thread is stored, and counting is set
// last, so no earlier call lands in the fresh counts. A new scope restarts the counts for its own
// thread alone.
ScopedAllocationCounter::ScopedAllocationCounter()
{
    allocations = 0;
    releases = 0;
    lockCalls = 0;
    numLockObjects = 0;
    countingThread = pthread_self();
    counting = true;
}

// Calls from the thread go uncounted from here on; the totals stay until the next scope resets
// them.
ScopedAllocationCounter::~ScopedAllocationCounter() { counting = false; }

long ScopedAllocationCounter::count() const { return allocations.load(); }

long ScopedAllocationCounter::frees() const { return releases.load(); }

long ScopedAllocationCounter::locks() const { return lockCalls.load(); }

// Copies the table's first numLockObjects entries. The vector's own allocations count when made on
// the counted thread while the scope lives.
std::vector<ScopedAllocationCounter::LockUse> ScopedAllocationCounter::lockUses() const
{
    std::vector<LockUse> uses;
    for (int i = 0; i < numLockObjects; ++i)
        uses.push_back ({ lockObjects[i], lockCounts[i] });
    return uses;
}

// Uses the same macro that leaves the replacement functions out of sanitizer builds.
bool ScopedAllocationCounter::isAvailable() { return ! PRAVEL_SANITIZED_ALLOCATOR; }
} // namespace pravel::test
