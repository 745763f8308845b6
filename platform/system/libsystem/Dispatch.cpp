// Dispatch queues over a shared pool of worker threads.
//
// A queue of width w runs at most w of its items at once (1 for serial queues). Runnable work is
// represented by tokens in one run list: a queue holds min(pending items, w - running items)
// tokens, and a worker that takes a token runs the queue's oldest item. Workers are added when
// there are more tokens than idle workers, so work that waits on other work never starves.
// Delayed work waits in a time-ordered list until the host clock reaches its time; a timer thread
// moves it to its queue, and so does a drain.
//
// The scheduler is never destroyed: its threads outlive static destruction at process exit.
#include <dispatch/dispatch.h>
#include <dispatch/dispatch_test.h>
#include <mach/mach_time.h>
#include <mach/mach_time_test.h>

#include "LibSystemInternal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <pthread.h>

struct dispatch_queue_attr_s
{
    int width;
};

struct dispatch_queue_attr_s _dispatch_queue_attr_concurrent { 64 };

namespace
{
    struct WorkItem
    {
        dispatch_function_t function;
        void* context;
    };
}

struct dispatch_queue_s
{
    dispatch_queue_s(const char* name, int queueWidth, bool isGlobal)
        : label(name != nullptr ? name : ""), width(queueWidth), immortal(isGlobal) {}

    std::atomic<long> references { 1 };
    const std::string label;
    const int width;
    const bool immortal;

    // Guarded by the scheduler's mutex.
    std::deque<WorkItem> pending;
    int running = 0;
    int tokens = 0;
};

namespace
{
    constexpr int kMaximumWorkers = 128;
    constexpr int kGlobalQueueWidth = 64;

    // The serial queue whose item the current thread runs, to catch a wait on oneself.
    thread_local dispatch_queue_t currentSerialQueue = nullptr;

    class Scheduler
    {
    public:
        static Scheduler& get()
        {
            static Scheduler* instance = new Scheduler();
            return *instance;
        }

        void enqueue(dispatch_queue_t queue, WorkItem item)
        {
            std::unique_lock<std::mutex> lock(mutex);
            retainLocked(queue);
            enqueueLocked(queue, item);
        }

        void enqueueAfter(dispatch_time_t when, dispatch_queue_t queue, WorkItem item)
        {
            std::unique_lock<std::mutex> lock(mutex);
            retainLocked(queue);
            delayed.emplace(when, Delayed { queue, item });
            startTimerThreadLocked();
            timerCondition.notify_all();
        }

        void retain(dispatch_queue_t queue)
        {
            if (! queue->immortal)
                queue->references.fetch_add(1, std::memory_order_relaxed);
        }

        void release(dispatch_queue_t queue)
        {
            if (queue->immortal)
                return;
            if (queue->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
                delete queue;
        }

        void drain()
        {
            std::unique_lock<std::mutex> lock(mutex);
            for (;;)
            {
                moveDueWorkLocked();
                if (outstanding == 0)
                    return;
                idleCondition.wait(lock);
            }
        }

        bool drainUntil(std::chrono::steady_clock::time_point deadline)
        {
            std::unique_lock<std::mutex> lock(mutex);
            for (;;)
            {
                moveDueWorkLocked();
                if (outstanding == 0)
                    return true;
                if (idleCondition.wait_until(lock, deadline) == std::cv_status::timeout)
                {
                    moveDueWorkLocked();
                    return outstanding == 0;
                }
            }
        }

        std::size_t delayedCount()
        {
            std::lock_guard<std::mutex> lock(mutex);
            return delayed.size();
        }

        void clockChanged()
        {
            std::lock_guard<std::mutex> lock(mutex);
            timerCondition.notify_all();
        }

    private:
        struct Delayed
        {
            dispatch_queue_t queue;
            WorkItem item;
        };

        Scheduler() = default;

        void retainLocked(dispatch_queue_t queue) { retain(queue); }

        // Takes over one reference to the queue, given back when the item has run.
        void enqueueLocked(dispatch_queue_t queue, WorkItem item)
        {
            queue->pending.push_back(item);
            ++outstanding;
            addTokensLocked(queue);
        }

        void addTokensLocked(dispatch_queue_t queue)
        {
            const int wanted = std::min(static_cast<int>(queue->pending.size()), queue->width - queue->running);
            while (queue->tokens < wanted)
            {
                ++queue->tokens;
                runList.push_back(queue);
                if (static_cast<int>(runList.size()) > idleWorkers && workers < kMaximumWorkers)
                    startWorkerLocked();
                else
                    workCondition.notify_one();
            }
        }

        void moveDueWorkLocked()
        {
            const dispatch_time_t now = mach_absolute_time();
            while (! delayed.empty() && delayed.begin()->first <= now)
            {
                const Delayed entry = delayed.begin()->second;
                delayed.erase(delayed.begin());
                enqueueLocked(entry.queue, entry.item);
            }
        }

        void startWorkerLocked()
        {
            ++workers;
            std::thread([this] { workerLoop(); }).detach();
        }

        void startTimerThreadLocked()
        {
            if (timerThreadStarted)
                return;
            timerThreadStarted = true;
            std::thread([this] { timerLoop(); }).detach();
        }

        void workerLoop()
        {
            pthread_setname_np(pthread_self(), "dispatch-worker");
            std::unique_lock<std::mutex> lock(mutex);
            for (;;)
            {
                while (runList.empty())
                {
                    ++idleWorkers;
                    workCondition.wait(lock);
                    --idleWorkers;
                }

                dispatch_queue_t queue = runList.front();
                runList.pop_front();
                --queue->tokens;
                const WorkItem item = queue->pending.front();
                queue->pending.pop_front();
                ++queue->running;

                lock.unlock();
                currentSerialQueue = queue->width == 1 ? queue : nullptr;
                item.function(item.context);
                currentSerialQueue = nullptr;
                lock.lock();

                --queue->running;
                addTokensLocked(queue);
                --outstanding;
                if (outstanding == 0)
                    idleCondition.notify_all();

                if (! queue->immortal && queue->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
                {
                    lock.unlock();
                    delete queue;
                    lock.lock();
                }
            }
        }

        void timerLoop()
        {
            pthread_setname_np(pthread_self(), "dispatch-timer");
            std::unique_lock<std::mutex> lock(mutex);
            for (;;)
            {
                moveDueWorkLocked();
                if (delayed.empty() || pravel::platform::detail::hostTimeFrozen())
                {
                    // A frozen clock moves only through the hooks, which wake this thread.
                    timerCondition.wait(lock);
                    continue;
                }
                const dispatch_time_t now = mach_absolute_time();
                const dispatch_time_t due = delayed.begin()->first;
                const std::uint64_t waitNanos = due > now ? due - now : 0;
                timerCondition.wait_for(lock, std::chrono::nanoseconds(std::min<std::uint64_t>(waitNanos, 3600ull * NSEC_PER_SEC)));
            }
        }

        std::mutex mutex;
        std::condition_variable workCondition;
        std::condition_variable timerCondition;
        std::condition_variable idleCondition;
        std::deque<dispatch_queue_t> runList;
        std::multimap<dispatch_time_t, Delayed> delayed;   // equal times keep their order
        std::size_t outstanding = 0;                       // items queued or running
        int workers = 0;
        int idleWorkers = 0;
        bool timerThreadStarted = false;
    };

    dispatch_queue_t globalQueue(int index)
    {
        static dispatch_queue_t queues[4] = {
            new dispatch_queue_s("com.apple.root.high-priority", kGlobalQueueWidth, true),
            new dispatch_queue_s("com.apple.root.default-priority", kGlobalQueueWidth, true),
            new dispatch_queue_s("com.apple.root.low-priority", kGlobalQueueWidth, true),
            new dispatch_queue_s("com.apple.root.background-priority", kGlobalQueueWidth, true),
        };
        return queues[index];
    }

    struct SyncWait
    {
        dispatch_function_t function;
        void* context;
        std::mutex mutex;
        std::condition_variable condition;
        bool done = false;

        static void run(void* self)
        {
            auto* wait = static_cast<SyncWait*>(self);
            wait->function(wait->context);
            std::lock_guard<std::mutex> lock(wait->mutex);
            wait->done = true;
            wait->condition.notify_all();
        }
    };
}

extern "C" dispatch_queue_t dispatch_get_global_queue(long identifier, unsigned long)
{
    switch (identifier)
    {
        case DISPATCH_QUEUE_PRIORITY_HIGH:
        case QOS_CLASS_USER_INTERACTIVE:
        case QOS_CLASS_USER_INITIATED:
            return globalQueue(0);
        case DISPATCH_QUEUE_PRIORITY_LOW:
        case QOS_CLASS_UTILITY:
            return globalQueue(2);
        case DISPATCH_QUEUE_PRIORITY_BACKGROUND:
        case QOS_CLASS_BACKGROUND:
            return globalQueue(3);
        default:
            return globalQueue(1);
    }
}

extern "C" dispatch_queue_t dispatch_queue_create(const char* label, dispatch_queue_attr_t attr)
{
    return new dispatch_queue_s(label, attr != nullptr ? std::max(1, attr->width) : 1, false);
}

extern "C" const char* dispatch_queue_get_label(dispatch_queue_t queue)
{
    return queue != nullptr ? queue->label.c_str() : "";
}

extern "C" void dispatch_retain(dispatch_object_t object)
{
    if (object != nullptr)
        Scheduler::get().retain(static_cast<dispatch_queue_t>(object));
}

extern "C" void dispatch_release(dispatch_object_t object)
{
    if (object != nullptr)
        Scheduler::get().release(static_cast<dispatch_queue_t>(object));
}

extern "C" void dispatch_async_f(dispatch_queue_t queue, void* context, dispatch_function_t work)
{
    if (queue == nullptr || work == nullptr)
        return;
    Scheduler::get().enqueue(queue, WorkItem { work, context });
}

extern "C" void dispatch_sync_f(dispatch_queue_t queue, void* context, dispatch_function_t work)
{
    if (queue == nullptr || work == nullptr)
        return;

    if (queue->width > 1)
    {
        // Nothing orders work on a concurrent queue: run it here, as the platform does.
        work(context);
        return;
    }

    if (currentSerialQueue == queue)
    {
        std::fprintf(stderr, "dispatch_sync called on queue \"%s\" already owned by the current thread\n",
                     queue->label.c_str());
        std::abort();
    }

    SyncWait wait;
    wait.function = work;
    wait.context = context;
    Scheduler::get().enqueue(queue, WorkItem { &SyncWait::run, &wait });
    std::unique_lock<std::mutex> lock(wait.mutex);
    wait.condition.wait(lock, [&wait] { return wait.done; });
}

extern "C" void dispatch_after_f(dispatch_time_t when, dispatch_queue_t queue, void* context, dispatch_function_t work)
{
    if (queue == nullptr || work == nullptr || when == DISPATCH_TIME_FOREVER)
        return;
    Scheduler::get().enqueueAfter(when, queue, WorkItem { work, context });
}

extern "C" dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta)
{
    if (when == DISPATCH_TIME_FOREVER)
        return DISPATCH_TIME_FOREVER;
    const std::uint64_t base = when == DISPATCH_TIME_NOW ? mach_absolute_time() : when;
    if (delta >= 0)
    {
        const auto step = static_cast<std::uint64_t>(delta);
        return step >= DISPATCH_TIME_FOREVER - base ? DISPATCH_TIME_FOREVER : base + step;
    }
    const std::uint64_t back = static_cast<std::uint64_t>(-(delta + 1)) + 1;
    return back >= base ? 1 : base - back;   // in the past, but never "now"
}

extern "C" void dispatch_once_f(dispatch_once_t* predicate, void* context, dispatch_function_t function)
{
    // 0: not run, 1: running, 2: done. Never destroyed, like the scheduler.
    static std::mutex& onceMutex = *new std::mutex();
    static std::condition_variable& onceCondition = *new std::condition_variable();

    auto* state = reinterpret_cast<std::atomic<intptr_t>*>(predicate);
    if (state->load(std::memory_order_acquire) == 2)
        return;

    std::unique_lock<std::mutex> lock(onceMutex);
    intptr_t expected = 0;
    if (state->compare_exchange_strong(expected, 1, std::memory_order_acq_rel))
    {
        lock.unlock();
        function(context);
        lock.lock();
        state->store(2, std::memory_order_release);
        onceCondition.notify_all();
        return;
    }
    onceCondition.wait(lock, [state] { return state->load(std::memory_order_acquire) == 2; });
}

namespace pravel::platform
{
    void drainDispatchQueues() { Scheduler::get().drain(); }

    bool drainDispatchQueuesFor(int timeoutMs)
    {
        return Scheduler::get().drainUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs)));
    }

    void advanceHostTimeAndDrain(std::uint64_t ticks)
    {
        advanceHostTime(ticks);
        drainDispatchQueues();
    }

    std::size_t pendingDelayedDispatchWork() { return Scheduler::get().delayedCount(); }

    namespace detail
    {
        void hostTimeChanged() { Scheduler::get().clockChanged(); }
    }
}
