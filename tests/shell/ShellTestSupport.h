#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace shelltest
{
// An application object that only counts the quit requests it is given.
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

// Writes the picture under the test artifacts and returns its file.
juce::File writeArtifact (const juce::Image& image, const juce::String& name);

// The component as it shows on screen, on a background (its transparent parts show it).
juce::Image snapshot (juce::Component& component, juce::Colour background);

// Clicks a button as the user does (mouse down and up over it).
void click (juce::Button& button);
} // namespace shelltest
