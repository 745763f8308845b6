#include "juce/MainMenuBar.h"

namespace pravel::platform
{
MainMenuBar::MainMenuBar (juce::DocumentWindow& windowToUse, juce::MenuBarModel& modelToUse,
                          juce::ApplicationCommandManager* commandsToUse, const juce::String& name)
    : window (windowToUse), model (modelToUse), commands (commandsToUse), applicationName (name)
{
    setApplicationCommandManagerToWatch (commands);
    model.addListener (this);

    window.setMenuBar (this);
    if (auto* bar = window.getMenuBarComponent())
        barHeight = bar->getHeight();
    window.setSize (window.getWidth(), window.getHeight() + barHeight);
}

MainMenuBar::~MainMenuBar()
{
    model.removeListener (this);
    if (window.getMenuBarComponent() != nullptr)
    {
        window.setMenuBar (nullptr);
        window.setSize (window.getWidth(), window.getHeight() - barHeight);
    }
}

juce::StringArray MainMenuBar::getMenuBarNames()
{
    auto names = model.getMenuBarNames();
    names.insert (0, applicationName);
    return names;
}

juce::PopupMenu MainMenuBar::getMenuForIndex (int index, const juce::String& menuName)
{
    if (index > 0)
        return model.getMenuForIndex (index - 1, menuName);

    juce::PopupMenu menu;
    const auto quitText = "Quit " + applicationName;
    if (commands != nullptr && commands->getCommandForID (juce::StandardApplicationCommandIDs::quit) != nullptr)
        menu.addCommandItem (commands, juce::StandardApplicationCommandIDs::quit, quitText);
    else
    {
        juce::PopupMenu::Item item (quitText);
        item.itemID = quitItemId;
        item.shortcutKeyDescription = juce::KeyPress ('q', juce::ModifierKeys::commandModifier, 0).getTextDescriptionWithIcons();
        menu.addItem (item);
    }
    return menu;
}

void MainMenuBar::menuItemSelected (int menuItemID, int index)
{
    if (index > 0)
    {
        model.menuItemSelected (menuItemID, index - 1);
        return;
    }

    if (menuItemID == quitItemId)
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
}

void MainMenuBar::menuBarActivated (bool isActive)
{
    model.menuBarActivated (isActive);
}

void MainMenuBar::menuBarItemsChanged (juce::MenuBarModel*)
{
    menuItemsChanged();
}

void MainMenuBar::menuCommandInvoked (juce::MenuBarModel*, const juce::ApplicationCommandTarget::InvocationInfo& info)
{
    // The model's own command items: the bar already shows them through the command manager.
    juce::ignoreUnused (info);
}
} // namespace pravel::platform
