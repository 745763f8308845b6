// What the mixer document does when its own controls are used, when an option changes and when the
// status item is clicked.
#include "mixer/GraphDocumentComponent.h"

#include "juce/ApplicationState.h"
#include "base/Commands.h"
#include "remote/OscComponent.h"
#include "shell/MainHostWindow.h"
#include "shell/ToolbarComponent.h"

namespace
{
// The main window the document is the content of, or null (a document on its own, in tools and tests).
MainHostWindow* mainWindowOf (juce::Component& document)
{
    return dynamic_cast<MainHostWindow*> (document.getTopLevelComponent());
}

void showOptionsInMenus (juce::Component& document)
{
    if (auto* window = mainWindowOf (document))
        window->menuItemsChanged();
}
} // namespace

//==============================================================================
void GraphDocumentComponent::buttonClicked (juce::Button* button)
{
    if (button == nullptr)
        return;
    const auto id = Commands::getCommandIdFromComponentId (button->getComponentID());
    if (id == -1)
        return;
    perform (juce::ApplicationCommandTarget::InvocationInfo (id), -1, false, false, noFloatValue, {});
    // The remote controllers follow the button whatever the executor made of it.
    if (oscComponent != nullptr)
        oscComponent->sendOscButton (button);
}

void GraphDocumentComponent::buttonStateChanged (juce::Button* button)
{
    if (button != nullptr && juce::ModifierKeys::currentModifiers.isRightButtonDown() && button->getState() == juce::Button::buttonDown)
        handleMidiLearn (button);
}

void GraphDocumentComponent::sliderValueChanged (juce::Slider* slider)
{
    // Other threads may move a fader too.
    const juce::MessageManagerLock lock;
    if (slider == nullptr)
        return;
    const auto id = Commands::getCommandIdFromComponentId (slider->getComponentID());
    if (id == -1)
        return;
    if (perform (juce::ApplicationCommandTarget::InvocationInfo (id), -1, false, false, noFloatValue, {}) && oscComponent != nullptr)
        oscComponent->sliderValueChanged (slider);
}

//==============================================================================
void GraphDocumentComponent::setAutomaticallyCheckForUpdates (bool enabled)
{
    automaticallyCheckForUpdates = enabled;
    showOptionsInMenus (*this);
}

void GraphDocumentComponent::setLaunchOnSystemStartup (bool on)
{
    launchOnSystemStartup = on;
    showOptionsInMenus (*this);
}

void GraphDocumentComponent::setAlwaysOnTop (bool on)
{
    alwaysOnTop = on;
    showOptionsInMenus (*this);
    if (toolbarComponent != nullptr)
        toolbarComponent->pinButton.setToggleState (alwaysOnTop, juce::dontSendNotification);
}

void GraphDocumentComponent::setDimWhenTalkBackIsEngaged (bool on)
{
    dimWhenTalkBackIsEngaged = on;
    showOptionsInMenus (*this);
}

//==============================================================================
void GraphDocumentComponent::CustomSystemTrayIconComponent::mouseUp (const juce::MouseEvent&)
{
    namespace application = pravel::platform::application;
    if (juce::SystemStats::isRunningInAppExtensionSandbox() || application::isActive())
        return;

    application::activateIgnoringOtherApps();
    if (auto* window = mainWindowOf (document))
    {
        window->isWindowShown = true;
        if (! window->isVisible())
            window->setVisible (true);
        window->toFront (true);
    }
}
