#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

// The application's standing among the desktop's applications, as the system's application object
// offers it elsewhere: whether it is active, bringing it to the front, hiding and showing its windows.
// On this desktop the application is active while one of its windows has the keyboard focus; hiding
// takes its windows off the screen (audio and timers run on) and showing brings the same windows back.
namespace pravel::platform::application
{
// True while a window of this process has the keyboard focus.
bool isActive();

// Brings the main window to the front with the keyboard focus, whatever other application is in front;
// a hidden application is shown first. The main window is the one set below, else the first window
// on the desktop.
void activateIgnoringOtherApps();

// Takes every window of the process off the screen but the status item's; they keep their state and
// come back with unhide. Hiding again while hidden also takes the windows shown since.
void hide();
void unhide();
bool isHidden();

// Other applications' windows are theirs on this desktop: the request is counted and nothing is hidden.
void hideOtherApplications();

// The window activateIgnoringOtherApps brings forward; null returns to the first window on the desktop.
// The window must clear it before it goes.
void setMainWindow (juce::Component* window);

namespace test
{
    // Fixes the answer of isActive (nullopt: the focus decides again); activating sets it true.
    void setActive (std::optional<bool> active);
    // How often each request was made since the last reset.
    int activations();
    int hideOthersRequests();
    // The window set by setMainWindow while it exists.
    juce::Component* mainWindow();
    // Clears the fixed answer, the counts and the hidden state.
    void reset();
} // namespace test
} // namespace pravel::platform::application
