#pragma once

#include "CountingApp.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace shelltest
{
// Writes the picture under the test artifacts and returns its file.
juce::File writeArtifact (const juce::Image& image, const juce::String& name);

// The component as it shows on screen, on a background (its transparent parts show it).
juce::Image snapshot (juce::Component& component, juce::Colour background);

// Clicks a button as the user does (mouse down and up over it).
void click (juce::Button& button);
} // namespace shelltest
