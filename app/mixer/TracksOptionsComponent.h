#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class GraphDocumentComponent;

// The least form of the panel with the add buttons: whether a hidden strip of each kind can be shown.
class TracksOptionsComponent : public juce::Component
{
public:
    explicit TracksOptionsComponent (GraphDocumentComponent& owner) : document (owner) {}

    // Whether an input (or microphone) strip, or an application strip, is still hidden and can be shown.
    bool canAddInputTrack = true;
    bool canAddApplicationTrack = true;

private:
    GraphDocumentComponent& document;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TracksOptionsComponent)
};
