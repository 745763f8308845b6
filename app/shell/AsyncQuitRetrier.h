#pragma once

#include <juce_events/juce_events.h>

// A one-shot retry of the quit request: it owns itself, and 500 ms after it is made it deletes
// itself and asks the running application to quit again. Made with new and never deleted by others.
class AsyncQuitRetrier : private juce::Timer
{
public:
    static constexpr int retryDelayMs = 500;

    AsyncQuitRetrier();

private:
    ~AsyncQuitRetrier() override = default;
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE (AsyncQuitRetrier)
};
