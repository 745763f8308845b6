#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A modal dialog's place among the desktop's windows. A window manager keeps a dialog that names its
// window (a transient, modal one) above that window and hands it the focus its window is given; a
// bare X server does neither, and the framework only asks the window manager to bring a window
// forward. These calls state the relation and restack the windows themselves.
namespace pravel::platform::dialogs
{
// Names the owner's window as the one the dialog belongs to and marks the dialog modal, for the window
// manager. Both must be on the desktop; a dialog not yet mapped takes it with its first mapping.
void belongTo (juce::Component& dialog, juce::Component& owner);

// Whether both windows are mapped on the screen (an unmapped one cannot be raised or focused).
bool isMapped (const juce::Component& window);

// Whether the dialog's window lies above the owner's in the screen's stacking order.
bool isAbove (const juce::Component& dialog, const juce::Component& owner);

// Raises the dialog's window above every other window of the screen. The dialog must be mapped.
void raise (juce::Component& dialog);
// Gives the dialog's window the keyboard focus. The dialog must be mapped.
void focus (juce::Component& dialog);

// Whether the keyboard focus is in the dialog's window (tests).
bool hasKeyboardFocus (const juce::Component& dialog);
} // namespace pravel::platform::dialogs
