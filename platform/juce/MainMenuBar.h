#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Stands in for the macOS main menu, which this platform does not have: the window gets its own
// menu bar with the model's menus, after an application menu holding "Quit <application>" (Ctrl+Q).
// The window grows by the bar's height, so its content keeps its size. The bar's menus open below
// it, in columns where one column would not fit there. While this object lives the
// bar is installed; destroying it takes the bar away again.
namespace pravel::platform
{
class MainMenuBar : public juce::MenuBarModel, private juce::MenuBarModel::Listener
{
public:
    // The quit item invokes the command manager's quit command when one is given (its key mapping
    // gives the Ctrl+Q shortcut); otherwise it asks the running application to quit itself.
    MainMenuBar (juce::DocumentWindow& window, juce::MenuBarModel& model, juce::ApplicationCommandManager* commands,
                 const juce::String& applicationName);
    ~MainMenuBar() override;

    static constexpr int quitItemId = 0x7fff0001;

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected (int menuItemID, int topLevelMenuIndex) override;
    void menuBarActivated (bool isActive) override;

    int getBarHeight() const { return barHeight; }

private:
    juce::PopupMenu applicationMenu() const;
    void menuBarItemsChanged (juce::MenuBarModel*) override;
    void menuCommandInvoked (juce::MenuBarModel*, const juce::ApplicationCommandTarget::InvocationInfo&) override;

    juce::DocumentWindow& window;
    juce::MenuBarModel& model;
    juce::ApplicationCommandManager* commands;
    juce::String applicationName;
    int barHeight = 0;

    JUCE_DECLARE_NON_COPYABLE (MainMenuBar)
};
} // namespace pravel::platform
