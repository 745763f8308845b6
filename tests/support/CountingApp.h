#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// An application object (never run) that only counts the quit requests it is given; tests of
// the quit paths make one so the framework has a running instance to ask.
class CountingApp : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "PRAVEL"; }
    const juce::String getApplicationVersion() override { return "0"; }
    void initialise (const juce::String&) override {}
    void shutdown() override {}
    void systemRequestedQuit() override { ++quitRequests; }

    int quitRequests = 0;
};
