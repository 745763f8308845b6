#include "remote/OscComponent.h"

// Without OSC channels there is no controller to tell.
void OscComponent::sendOscFloat (const juce::String&, float, int) {}
