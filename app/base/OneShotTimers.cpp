#include "base/OneShotTimers.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace
{
class OneShot final : private juce::Timer
{
public:
    explicit OneShot (std::function<void()> c) : call (std::move (c)) {}
    ~OneShot() override { stopTimer(); }

    void start (int milliseconds) { startTimer (milliseconds); }

private:
    void timerCallback() override;

    std::function<void()> call;
};

// The pending calls, deleted with the framework's other objects at shutdown. The lock is taken
// before the framework's timer lock, never while it is held (the framework releases it around a
// timer's callback); no call runs and nothing is freed under it.
std::mutex pendingLock;

class Pending final : private juce::DeletedAtShutdown
{
public:
    ~Pending() override
    {
        std::vector<std::unique_ptr<OneShot>> cancelled;
        {
            const std::lock_guard<std::mutex> held (pendingLock);
            cancelled.swap (calls);
            if (instance == this)
                instance = nullptr;
        }
    }

    static Pending* instance;
    std::vector<std::unique_ptr<OneShot>> calls;
};
Pending* Pending::instance = nullptr;

void OneShot::timerCallback()
{
    std::unique_ptr<OneShot> self;
    {
        const std::lock_guard<std::mutex> held (pendingLock);
        if (auto* pending = Pending::instance)
        {
            auto& calls = pending->calls;
            const auto found = std::find_if (calls.begin(), calls.end(), [this] (const auto& c) { return c.get() == this; });
            if (found != calls.end())
            {
                self = std::move (*found);
                calls.erase (found);
            }
        }
    }
    if (self == nullptr)
        return;
    stopTimer();
    const auto run = std::move (call);
    self.reset(); // this object is gone from here on
    if (run)
        run();
}
} // namespace

void OneShotTimers::callAfterDelay (int milliseconds, std::function<void()> call)
{
    auto shot = std::make_unique<OneShot> (std::move (call));
    const std::lock_guard<std::mutex> held (pendingLock);
    if (Pending::instance == nullptr)
        Pending::instance = new Pending();
    shot->start (std::max (1, milliseconds));
    Pending::instance->calls.push_back (std::move (shot));
}

void OneShotTimers::cancelAll()
{
    std::vector<std::unique_ptr<OneShot>> cancelled;
    const std::lock_guard<std::mutex> held (pendingLock);
    if (Pending::instance != nullptr)
        cancelled.swap (Pending::instance->calls);
}

int OneShotTimers::numPending()
{
    const std::lock_guard<std::mutex> held (pendingLock);
    return Pending::instance != nullptr ? (int) Pending::instance->calls.size() : 0;
}
