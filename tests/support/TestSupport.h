#pragma once

#include <juce_events/juce_events.h>

#include <sys/resource.h>

#include <functional>

namespace pravel::test
{
// Runs the message loop until the predicate holds or the time runs out; true when it held.
bool runMessageLoopUntil (const std::function<bool()>& predicate, int timeoutMs = 5000);

// Runs the message loop for a while, delivering posted messages and timers.
void runMessageLoopFor (int milliseconds);

// What the body writes to standard error (the process's own, file descriptor 2) while it runs.
juce::String standardErrorOf (const std::function<void()>& body);

// A fresh temporary folder, removed when the object goes.
class TemporaryFolder
{
public:
    TemporaryFolder();
    ~TemporaryFolder();
    const juce::File& get() const { return folder; }

private:
    juce::File folder;
};

// Writes a WAV (mono 16-bit unless told) of `frames` frames of silence at 44.1 kHz that takes a
// header's worth of disk (the rest is a hole): it decodes to `frames` values a channel (8-bit frames
// are unsigned: there the hole is full scale below zero). False when it cannot be written.
bool writeSilentWav (const juce::File& file, juce::uint32 frames, int channels = 1, int bits = 16);

// The address space the process may still take, for as long as it lives: what it holds now and
// `more` bytes. (The sanitizers' allocators end the process when it runs out.)
class AddressSpaceLeft
{
public:
    explicit AddressSpaceLeft (juce::int64 more)
    {
        ::getrlimit (RLIMIT_AS, &before);
        const auto status = juce::File ("/proc/self/status").loadFileAsString();
        const auto held = status.fromFirstOccurrenceOf ("VmSize:", false, false).trim().getLargeIntValue() * 1024;
        rlimit limit = before;
        limit.rlim_cur = (rlim_t) (held + more);
        ::setrlimit (RLIMIT_AS, &limit);
    }
    ~AddressSpaceLeft() { ::setrlimit (RLIMIT_AS, &before); }

private:
    rlimit before {};
};
} // namespace pravel::test
