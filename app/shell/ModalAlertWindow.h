#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// An alert that belongs to a window: the component it was shown for, else the application's main
// window. It opens centred on that window (on the screen while the window is not shown) and inside
// the screen's work area, stays above the window, and has the keyboard focus while it is up, also
// where no window manager keeps dialogs above their windows.
class ModalAlertWindow : public juce::AlertWindow,
                         private juce::Timer
{
public:
    ModalAlertWindow (const juce::String& title, const juce::String& message, juce::MessageBoxIconType icon,
                      juce::Component* associatedComponent, juce::Component* mainWindow);
    ~ModalAlertWindow() override;

    // The window it belongs to; null while it has none yet.
    juce::Component* getOwner() const;

    // Centres it on its window when that is on the screen, else on the screen, inside the work area.
    // Called when it first shows; its size is the framework's layout for its text and buttons.
    void placeOverOwner();

    // The window came on the screen or to the front: its alerts (and alerts that have no window yet,
    // which take it as theirs) go above it again with the focus.
    static void windowCameForward (juce::Component& window);

    void visibilityChanged() override;
    void inputAttemptWhenModal() override;
    void addToDesktop (int windowStyleFlags, void* nativeWindowToAttachTo = nullptr) override;

private:
    void timerCallback() override;
    // Widens the buttons to their text as it is drawn, with a margin: the framework measures the
    // text in another font than the one it is drawn in.
    void fitButtonsToTheirText();
    // Checks the stacking and the focus until both are right, for a while.
    void settle();

    juce::Component::SafePointer<juce::Component> owner;
    bool told = false, placed = false, positioned = false;
    int checksLeft = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModalAlertWindow)
};
