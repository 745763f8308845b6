#pragma once

#include <juce_core/juce_core.h>

// The remote-control object of the mixer document. So far it offers the one send that device routing
// uses; the OSC channels and their settings come with remote control.
class OscComponent
{
public:
    OscComponent() = default;

    // Sends a value under a control's component id on both channels.
    void sendOscFloat (const juce::String& componentId, float value, int);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OscComponent)
};
