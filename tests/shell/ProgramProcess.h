#pragma once

// The built application as its own process, started as a user starts it: shared by the tests that
// drive bin/PRAVEL from outside.
#include "ChildProcesses.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <functional>
#include <sys/types.h>

namespace programtest
{
// Starts PRAVEL_EXECUTABLE with HOME set to `home` and the given arguments, on `display` when one is
// given (else the test's own). Its standard output goes nowhere; its standard error goes to `errors`,
// or nowhere when that is the default file. The process id, or -1.
pid_t startApplication (const juce::File& home, const juce::StringArray& arguments = {}, const juce::File& errors = {},
                        const juce::String& display = {});

// Polls the condition every 50 ms until it holds or the time is up; its last answer.
bool waitUntil (const std::function<bool()>& condition, std::chrono::milliseconds limit);
} // namespace programtest
