#include "remote/DispatchQueue.h"

#include <algorithm>

DispatchQueue::DispatchQueue (std::string queueName, size_t threadCount) : name (std::move (queueName))
{
    try
    {
        for (size_t i = 0; i < threadCount; ++i)
            threads.emplace_back (&DispatchQueue::dispatchThreadHandler, this);
    }
    catch (...)
    {
        shutDown();
        throw;
    }
}

DispatchQueue::~DispatchQueue()
{
    shutDown();
}

void DispatchQueue::shutDown()
{
    ended->store (true);
    removePending();
    {
        std::lock_guard<std::mutex> lock (mutex);
        quit = true;
    }
    condition.notify_all();

    const auto self = std::this_thread::get_id();
    for (auto& t : threads)
    {
        if (! t.joinable())
            continue;
        if (t.get_id() == self)
            t.detach(); // the worker returns from the job that destroyed its queue and ends
        else
            t.join();
    }
    threads.clear();
}

void DispatchQueue::dispatch (Job job)
{
    {
        std::lock_guard<std::mutex> lock (mutex);
        jobs.push_back (std::move (job));
    }
    condition.notify_one();
}

void DispatchQueue::removePending()
{
    std::deque<Job> dropped;
    {
        std::lock_guard<std::mutex> lock (mutex);
        dropped.swap (jobs);
    }
    // Destroyed without the lock: a job may own what queues more work.
}

void DispatchQueue::dispatchThreadHandler()
{
    std::unique_lock<std::mutex> lock (mutex);
    const auto gone = ended;
    for (;;)
    {
        condition.wait (lock, [this] { return quit || ! jobs.empty(); });
        if (quit)
            break;

        Job job = std::move (jobs.front());
        jobs.pop_front();
        lock.unlock();
        job();
        // The job may hold the last reference to what owns this queue: once it is destroyed, the queue
        // may be gone too, and then nothing of it may be touched.
        job = nullptr;
        if (gone->load())
            return;
        lock.lock();
        if (quit)
            break;
    }
}
