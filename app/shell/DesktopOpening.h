#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Opening a page or a folder with the desktop's programs from the message thread, without waiting for
// the desktop's opener: when it fails, the user is told what could not be opened and why, in an
// alert and on standard error.
namespace DesktopOpening
{
// Shows the alert (its title, its message); the default shows the program's plain warning box.
using Tell = std::function<void (const juce::String& title, const juce::String& message)>;

// Hands the path or address to the desktop's opener. A failure is written to standard error and told
// on the message thread, through tell when given (it is not called once the caller is gone: guard it).
void open (const juce::String& pathOrAddress, Tell tell = {});

// The alert's title and its message for a failure.
inline constexpr const char* failureTitle = "Could not open";
juce::String failureMessage (const juce::String& pathOrAddress, const juce::String& reason);
} // namespace DesktopOpening
