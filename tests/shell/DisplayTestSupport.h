#pragma once

// What a user sees of the windows on a display (the test's own or a private one): shared
// by the tests that drive bin/PRAVEL from outside. Include it last: the X headers define short macros
// (None, Bool, Window) that other headers use as names. Link X11 and Xtst.
#include "ChildProcesses.h"

#include <juce_core/juce_core.h>

#include <X11/Xlib.h>

namespace programtest
{
// The standard output of a shell command.
juce::String run (const juce::String& command);

// The ids of the windows with that name (on the given display, else the test's own).
juce::StringArray windowIds (const juce::String& name, const juce::String& display = {});

// True once a window with that name is mapped (viewable).
bool windowIsMapped (const juce::String& name, const juce::String& display = {});

// A click at (x, y) inside the window, as the user makes it.
void clickInWindow (Display* display, Window window, int x, int y);

// Whether the root window has the property (a window manager's check window, for one).
bool rootHasProperty (Display* display, const char* property);

// Whether the window manager lists the window among the ones it manages.
bool isManaged (Display* display, Window window);

// What a window manager's close button asks (the EWMH request the manager carries out as its own close).
void askTheWindowManagerToClose (Display* display, Window window);
} // namespace programtest
