/*
 * Keeps the process's activation and hiding state in one function-local State, meant for the
 * message thread, and reads focus and windows from the desktop's component peers. hide records the
 * visible windows other than the tray icon as SafePointers and hides them; unhide shows the
 * recorded windows that still exist and forgets them. activateIgnoringOtherApps unhides first,
 * then raises the main window set by setMainWindow, or else the first peer's component. The test
 * namespace can fix isActive's answer and read or clear the counters.
 */
#include "juce/ApplicationState.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace pravel::platform::application
{
namespace
{
// Message thread only, like the windows it keeps.
struct State
{
    // When set, isActive returns this instead of asking the peers; activating moves it to true and
    // hiding to false, but only while it is set.
    std::optional<bool> fixedActive;
    int activations = 0;
    int hideOthersRequests = 0;
    bool hidden = false;
    // SafePointers, so a window deleted while hidden reads as null and is skipped by hide and
    // unhide.
    juce::Array<juce::Component::SafePointer<juce::Component>> hiddenWindows;
    juce::Component::SafePointer<juce::Component> mainWindow;
};

State& state()
{
    static State s;
    return s;
}

juce::Array<juce::Component*> desktopWindows()
{
    juce::Array<juce::Component*> windows;
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        if (auto* peer = juce::ComponentPeer::getPeer (i))
            windows.add (&peer->getComponent());
    return windows;
}
} // namespace

bool isActive()
{
    if (state().fixedActive.has_value())
        return *state().fixedActive;
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        if (auto* peer = juce::ComponentPeer::getPeer (i); peer != nullptr && peer->isFocused())
            return true;
    return false;
}

void activateIgnoringOtherApps()
{
    auto& s = state();
    ++s.activations;
    if (s.hidden)
        unhide();

    juce::Component* window = s.mainWindow.getComponent();
    if (window == nullptr)
        window = desktopWindows().getFirst();
    if (window != nullptr)
    {
        window->setVisible (true);
        window->toFront (true);
    }
    if (s.fixedActive.has_value())
        s.fixedActive = true;
}

void hide()
{
    auto& s = state();
    s.hidden = true;
    // Collected first: hiding a window may change the desktop's list. A window shown again by other
    // means while hidden goes too. The status item stays in the tray: it is the way back.
    juce::Array<juce::Component*> shown;
    for (auto* window : desktopWindows())
        if (window->isVisible() && dynamic_cast<juce::SystemTrayIconComponent*> (window) == nullptr)
            shown.add (window);
    for (auto* window : shown)
        if (! s.hiddenWindows.contains (window))
            s.hiddenWindows.add (window);
    for (auto& window : s.hiddenWindows)
        if (window != nullptr)
            window->setVisible (false);
    if (s.fixedActive.has_value())
        s.fixedActive = false;
}

void unhide()
{
    auto& s = state();
    if (! s.hidden)
        return;
    s.hidden = false;
    // The list is taken out and cleared before any window is shown, so it is already empty if
    // showing a window leads back into hide or unhide.
    const auto windows = std::move (s.hiddenWindows);
    s.hiddenWindows.clear();
    for (auto& window : windows)
        if (window != nullptr)
            window->setVisible (true);
}

bool isHidden() { return state().hidden; }

void hideOtherApplications() { ++state().hideOthersRequests; }

void setMainWindow (juce::Component* window) { state().mainWindow = window; }

namespace test
{
    void setActive (std::optional<bool> active) { state().fixedActive = active; }
    int activations() { return state().activations; }
    int hideOthersRequests() { return state().hideOthersRequests; }
    juce::Component* mainWindow() { return state().mainWindow.getComponent(); }

    void reset()
    {
        auto& s = state();
        s.fixedActive.reset();
        s.activations = 0;
        s.hideOthersRequests = 0;
        s.hidden = false;
        s.hiddenWindows.clear();
    }
} // namespace test
} // namespace pravel::platform::application
