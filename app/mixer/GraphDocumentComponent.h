#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The mixer document: owns the engine objects and the strips and wires the session graph from the
// device routing. So far it holds only what the session document asks of it.
class GraphDocumentComponent : public juce::Component
{
public:
    GraphDocumentComponent() = default;

    // Applies the stored audio device setup; true when that changed the device configuration.
    bool updateAudioDeviceSetup();

    // Suspends the graph's processing and empties every panel's connection lists.
    void clearAllGraphConnectionsAndCaches();
    // Refill the panels' connection lists from the device routing.
    void refreshAllPravelInputConnections();
    void refreshAllPravelOutputConnections();

    // True from construction until the launch-time device setup has run.
    bool isApplicationLaunching = true;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphDocumentComponent)
};
