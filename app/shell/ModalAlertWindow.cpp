#include "shell/ModalAlertWindow.h"

#include "shell/VelmorLookAndFeel.h"

#include "juce/DialogStacking.h"

namespace dialogs = pravel::platform::dialogs;

namespace
{
// How often, and for how long, a shown or raised alert checks that it is above its window with the
// focus: the windows' mapping and restacking reach the display server after the calls that ask.
constexpr int checkPeriodMs = 15;
constexpr int checks = 200;
} // namespace

ModalAlertWindow::ModalAlertWindow (const juce::String& title, const juce::String& message, juce::MessageBoxIconType icon,
                                    juce::Component* associatedComponent, juce::Component* mainWindow)
    : juce::AlertWindow (title, message, icon, associatedComponent)
{
    if (associatedComponent != nullptr)
        owner = associatedComponent->getTopLevelComponent();
    else
        owner = mainWindow;
}

ModalAlertWindow::~ModalAlertWindow()
{
    stopTimer();
}

juce::Component* ModalAlertWindow::getOwner() const
{
    return owner.getComponent();
}

void ModalAlertWindow::fitButtonsToTheirText()
{
    auto* lookAndFeel = dynamic_cast<VelmorLookAndFeel*> (&getLookAndFeel());
    if (lookAndFeel == nullptr)
        return;
    bool widened = false;
    for (auto* child : getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
        {
            const auto text = lookAndFeel->getDrawnButtonTextFont (*button).getStringWidthFloat (button->getButtonText());
            const auto needed = (int) std::ceil (text) + button->getHeight();
            if (button->getWidth() < needed)
            {
                button->setSize (needed, button->getHeight());
                widened = true;
            }
        }
    if (widened)
        lookAndFeelChanged(); // lays the alert out again around the wider buttons
}

void ModalAlertWindow::placeOverOwner()
{
    fitButtonsToTheirText();
    auto& displays = juce::Desktop::getInstance().getDisplays();
    auto* window = getOwner();
    const bool overWindow = window != nullptr && window->isShowing() && ! window->getScreenBounds().isEmpty();
    const auto centre = overWindow ? window->getScreenBounds().getCentre() : juce::Point<int>();
    const auto* display = overWindow ? displays.getDisplayForPoint (centre) : displays.getPrimaryDisplay();
    if (display == nullptr)
        return;

    auto bounds = getBounds().withCentre (overWindow ? centre : display->userArea.getCentre());
    setBounds (bounds.constrainedWithin (display->userArea));
    placed = placed || overWindow;
    positioned = true;
}

void ModalAlertWindow::windowCameForward (juce::Component& window)
{
    // Back to front, so the foremost alert is raised last.
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* alert = dynamic_cast<ModalAlertWindow*> (desktop.getComponent (i)); alert != nullptr && alert->isVisible())
        {
            if (alert->getOwner() == nullptr)
            {
                alert->owner = &window;
                alert->told = false;
            }
            if (alert->getOwner() != &window)
                continue;
            // Shown before its window was: centred on the window once that is on the screen.
            if (! alert->placed && window.isShowing())
                alert->placeOverOwner();
            alert->settle();
        }
}

void ModalAlertWindow::visibilityChanged()
{
    juce::AlertWindow::visibilityChanged();
    if (! isVisible())
    {
        stopTimer();
        return;
    }
    if (! positioned)
        placeOverOwner();
    settle();
}

void ModalAlertWindow::inputAttemptWhenModal()
{
    // A click on the window it blocks: the framework asks the window manager to bring it forward.
    juce::AlertWindow::inputAttemptWhenModal();
    settle();
}

void ModalAlertWindow::addToDesktop (int windowStyleFlags, void* nativeWindowToAttachTo)
{
    // Made again (an always-on-top change makes a new native window): the window manager is told again.
    juce::AlertWindow::addToDesktop (windowStyleFlags, nativeWindowToAttachTo);
    told = false;
}

void ModalAlertWindow::settle()
{
    checksLeft = checks;
    timerCallback();
    if (checksLeft > 0)
        startTimer (checkPeriodMs);
}

void ModalAlertWindow::timerCallback()
{
    if (! isShowing() || --checksLeft <= 0)
    {
        stopTimer();
        return;
    }
    if (! dialogs::isMapped (*this))
        return;

    auto* window = getOwner();
    const bool windowShown = window != nullptr && window->isShowing();
    if (windowShown && ! dialogs::isMapped (*window))
        return;
    if (windowShown && ! told)
    {
        dialogs::belongTo (*this, *window);
        told = true;
    }

    // Only the foremost of several alerts takes the keys; each stays above its window.
    const bool foremost = isCurrentlyModal();
    const bool aboveWindow = ! windowShown || dialogs::isAbove (*this, *window);
    const bool focused = ! foremost || dialogs::hasKeyboardFocus (*this);
    if (aboveWindow && focused)
    {
        stopTimer();
        checksLeft = 0;
        return;
    }
    if (! aboveWindow || foremost)
        dialogs::raise (*this);
    if (foremost)
        dialogs::focus (*this);
}
