#include "juce/MainMenuBar.h"

#include <algorithm>
#include <vector>

namespace pravel::platform
{
namespace
{
// An item's height as the framework's menu window gives it.
int itemHeight (juce::LookAndFeel& lf, const juce::PopupMenu::Item& item, const juce::PopupMenu::Options& options)
{
    int width = 80, height = 16;
    if (item.customComponent != nullptr)
        item.customComponent->getIdealSize (width, height);
    else
    {
        lf.getIdealPopupMenuItemSizeWithOptions (item.text, item.isSeparator && ! item.isSectionHeader,
                                                 item.isSectionHeader ? -1 : options.getStandardItemHeight(), width, height, options);
        if (item.isSectionHeader)
            height += height / 2;
    }
    return juce::jlimit (1, 600, height);
}

// The framework places a bar's menu below the bar only when it fits there (and, where the space
// above is larger, with 30 pixels to spare); otherwise it moves the menu up over the bar, where the
// release of the click that opened it lands on the menu and closes it. A menu too tall for the
// space below is split into the fewest columns that fit instead. Menus that bring their own columns,
// and menus no column count can fit, are left as they are.
void fitBelowBar (juce::PopupMenu& menu, juce::Component& bar)
{
    const auto options = juce::PopupMenu::Options().withTargetComponent (&bar).withTargetScreenArea (bar.getScreenBounds());
    const auto scale = juce::Component::getApproximateScaleFactorForComponent (&bar);
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (bar.getScreenBounds().getCentre());
    if (display == nullptr || scale <= 0.0f)
        return;
    const auto screen = display->safeAreaInsets.subtractedFrom (display->totalArea) / scale;
    const auto target = bar.getScreenBounds() / scale;

    auto& lf = bar.getLookAndFeel();
    std::vector<juce::PopupMenu::Item*> items;
    std::vector<int> heights;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        if (it.getItem().shouldBreakAfter)
            return;
        items.push_back (&it.getItem());
        heights.push_back (itemHeight (lf, it.getItem(), options));
    }
    // The framework leaves out a separator at the end.
    if (! items.empty() && items.back()->isSeparator)
    {
        items.pop_back();
        heights.pop_back();
    }

    const int below = screen.getBottom() - target.getBottom(), above = target.getY() - screen.getY();
    // The framework keeps 6 pixels free at the screen's bottom; it prefers the larger space above
    // unless the menu is more than 30 pixels shorter than the space below.
    const int room = below >= above ? below - 6 : below - 31;
    const int border = 2 * lf.getPopupMenuBorderSizeWithOptions (options);
    const int count = (int) items.size();

    for (int columns = 1; columns <= count; ++columns)
    {
        const int perColumn = (count + columns - 1) / columns;
        int tallest = 0;
        for (int first = 0; first < count; first += perColumn)
        {
            int height = 0;
            for (int i = first; i < std::min (count, first + perColumn); ++i)
                height += heights[(size_t) i];
            tallest = std::max (tallest, height);
        }
        if (tallest + border <= room)
        {
            for (int last = perColumn - 1; last < count - 1; last += perColumn)
                items[(size_t) last]->shouldBreakAfter = true;
            return;
        }
    }
}
} // namespace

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
    auto menu = index > 0 ? model.getMenuForIndex (index - 1, menuName) : applicationMenu();
    if (auto* bar = window.getMenuBarComponent(); bar != nullptr && bar->isShowing())
        fitBelowBar (menu, *bar);
    return menu;
}

juce::PopupMenu MainMenuBar::applicationMenu() const
{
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
