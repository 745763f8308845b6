#pragma once

// Runs jobs in the order they were queued on worker threads of its own; each relay session has one,
// named "relay", with a single worker, so one session's sends never hold up another's.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class DispatchQueue
{
public:
    using Job = std::function<void()>;

    // Starts `threadCount` workers; throws std::system_error when a worker cannot be started (none is left running).
    DispatchQueue (std::string name, size_t threadCount = 1);
    ~DispatchQueue();

    DispatchQueue (const DispatchQueue&) = delete;
    DispatchQueue& operator= (const DispatchQueue&) = delete;

    void dispatch (Job job);
    // Destroys every job still waiting; a job that is running completes.
    void removePending();

    const std::string& getName() const { return name; }

private:
    void dispatchThreadHandler();
    // Ends the workers; a worker that is ending its own queue (its job held the queue's last owner)
    // is left to end on its own.
    void shutDown();

    std::string name;
    std::mutex mutex;
    std::vector<std::thread> threads;
    std::deque<Job> jobs;
    std::condition_variable condition;
    bool quit = false;
    // Set when the queue ends; each worker keeps its own reference, so it can read it after the queue is gone.
    std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>> (false);
};
