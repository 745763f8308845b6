#pragma once

#include "CountingApp.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ButtonBasedStatusItem;
class VelmorSystemTrayIconComponent;

namespace shelltest
{
// Writes the picture under the test artifacts and returns its file.
juce::File writeArtifact (const juce::Image& image, const juce::String& name);

// The component as it shows on screen, on a background (its transparent parts show it).
juce::Image snapshot (juce::Component& component, juce::Colour background);

// The mapped native windows inside the component's own window (its peer's): what shows over its
// painting on the screen, an embedded web view's window for one. -1 without a window or display.
int mappedNativeWindowsIn (juce::Component& component);

// Clicks a button as the user does (mouse down and up over it).
void click (juce::Button& button);

// A disc of the colour on a clear 64 × 64 picture (a status item's icon in tests).
juce::Image discPicture (juce::Colour);
// The status item's button-based item; null while it has none.
ButtonBasedStatusItem* statusItemOf (VelmorSystemTrayIconComponent&);
} // namespace shelltest
