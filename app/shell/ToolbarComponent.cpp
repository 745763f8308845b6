/*
 * Builds the side toolbar. Most icon buttons either open the menu of a combo box or ask the main
 * window for a dialog; the pin toggles always-on-top, and the resize grip gets no click action
 * here. Both picture sets are loaded once, and updateDarkMode swaps them whenever it applies a
 * mode, then updates the application object and tells its listeners. The dark-mode choice is read
 * from the user settings at construction, applied through an asynchronous change notification, and
 * written back in the destructor. updateMenu rebuilds the scale menu from the owner's
 * applicationScale, and a choice from it sets the owner's scale.
 */
#include "shell/ToolbarComponent.h"

#include "mixer/GraphDocumentComponent.h"
#include "shell/HostStartup.h"
#include "shell/MainHostWindow.h"

#include <BinaryData.h>

namespace
{
std::unique_ptr<juce::Drawable> loadImage (const juce::String& name)
{
    int size = 0;
    if (const auto* data = BinaryData::getNamedResource ((name + "_png").toRawUTF8(), size))
        return juce::Drawable::createFromImageData (data, (size_t) size);
    return nullptr;
}

void loadSet (ToolbarComponent::ImageSet& set, const juce::String& mode)
{
    // These names follow the order of ImageSet::normal and of the button list in applyImages; for
    // example, they yield toolbar_midi_dark and toolbar_midi_dark_over.
    const char* icons[] = { "mode", "scaling", "hotkeys", "midi", "devices" };
    for (size_t i = 0; i < set.normal.size(); ++i)
    {
        set.normal[i] = loadImage (juce::String ("toolbar_") + icons[i] + "_" + mode);
        set.over[i] = loadImage (juce::String ("toolbar_") + icons[i] + "_" + mode + "_over");
    }
    set.resize = loadImage ("toolbar_resize_" + mode);
    set.pin = loadImage ("toolbar_pin_" + mode);
    set.pinOver = loadImage ("toolbar_pin_" + mode + "_over");
    set.pinOn = loadImage ("toolbar_pin_" + mode + "_on");
}
} // namespace

//==============================================================================
void ToolbarComponent::MenuBox::showPopup()
{
    // Works on a copy of the menu, so the ticks set here leave the box's own items unchanged.
    auto menu = *getRootMenu();
    const auto selected = getSelectedId();
    // Ticks only the selected id; items with id 0, such as separators, are left alone.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().itemID != 0)
            it.getItem().isTicked = it.getItem().itemID == selected;

    // The box's own text label, which places the menu.
    juce::Label* label = nullptr;
    // The last Label child wins. Without one, the menu is not shown at all, because the popup
    // options need it.
    for (auto* child : getChildren())
        if (auto* l = dynamic_cast<juce::Label*> (child))
            label = l;
    if (label == nullptr)
        return;

    auto& lf = getLookAndFeel();
    menu.setLookAndFeel (&lf);
    // The box may be deleted before the menu returns; the safe pointer then drops the result.
    menu.showMenuAsync (lf.getOptionsForComboBoxPopupMenu (*this, *label),
                        [safe = juce::Component::SafePointer<MenuBox> (this)] (int result)
                        {
                            if (safe != nullptr)
                                safe->itemChosen (result);
                        });
}

void ToolbarComponent::MenuBox::itemChosen (int itemId)
{
    // 0 is what the menu reports when it is dismissed without a choice.
    if (itemId == 0)
        return;
    // The box tells its listeners only about a new id; a repeated choice counts as well.
    if (itemId == getSelectedId())
        setSelectedId (0, juce::dontSendNotification);
    setSelectedId (itemId, juce::sendNotificationAsync);
}

//==============================================================================
ToolbarComponent::ToolbarComponent (GraphDocumentComponent& ownerDocument)
    : owner (ownerDocument)
{
    auto& desktop = juce::Desktop::getInstance();
    auto& defaultLookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();

    // The ids follow darkModeSetting's coding (1 dark, 2 light, 3 follow the desktop), while the
    // menu lists Light first.
    darkModeComboBox.addItem ("Light Mode", 2);
    darkModeComboBox.addItem ("Dark Mode", 1);
    darkModeComboBox.addItem ("Follow System", 3);
    if (auto* settings = getUserSettingsIfAvailable())
        darkModeSetting = settings->getIntValue ("darkMode", 3);
    // Applied when the change arrives, shortly after construction: the first notification of all listeners.
    darkModeComboBox.setSelectedId (darkModeSetting, juce::sendNotificationAsync);
    darkModeComboBox.setWantsKeyboardFocus (false);
    darkModeComboBox.setLookAndFeel (&defaultLookAndFeel);
    addAndMakeVisible (darkModeComboBox);
    darkModeComboBox.setTooltip ("Dark Mode");
    darkModeComboBox.onChange = [this]
    {
        darkModeSetting = darkModeComboBox.getSelectedId();
        updateDarkMode();
    };

    scalingComboBox.setWantsKeyboardFocus (false);
    updateMenu();
    scalingComboBox.setLookAndFeel (&defaultLookAndFeel);
    addAndMakeVisible (scalingComboBox);
    scalingComboBox.setTooltip ("Scaling");
    // The item id is the percentage itself, so choosing the 125% item sets the owner's scale to
    // 125.0.
    scalingComboBox.onChange = [this] { owner.setApplicationScale ((float) scalingComboBox.getSelectedId()); };

    loadSet (lightImages, "light");
    loadSet (darkImages, "dark");

    struct Entry
    {
        juce::DrawableButton& button;
        const char* tooltip;
        std::function<void()> action;
    };
    // A null tooltip or an empty action leaves the button without one; the resize grip gets
    // neither.
    const Entry entries[] = {
        { darkLightModeButton, nullptr, [this] { darkModeComboBox.showPopup(); } },
        { scalingButton, "Scaling", [this] { scalingComboBox.showPopup(); } },
        { hotKeysButton, "Hot Keys...", [this] { onMainWindow ([] (MainHostWindow& w) { w.showKeyMappingsDialog(); }); } },
        { midiSetupButton, "MIDI Setup...", [this] { onMainWindow ([] (MainHostWindow& w) { w.showMidiSettings(); }); } },
        { virtualDriversSetupButton, "Orbrook Audio Devices Setup...",
          [this] { onMainWindow ([] (MainHostWindow& w) { w.showVirtualDriversSetup(); }); } },
        { resizeButton, nullptr, nullptr },
        { pinButton, "Always On Top", [this] { togglePin(); } },
    };
    // Light pictures go on first; the queued dark-mode change above switches them to the dark set
    // if needed.
    applyImages (lightImages);
    for (const auto& entry : entries)
    {
        entry.button.setWantsKeyboardFocus (false);
        addAndMakeVisible (entry.button);
        if (entry.tooltip != nullptr)
            entry.button.setTooltip (entry.tooltip);
        if (entry.action)
            entry.button.onClick = entry.action;
    }
    pinButton.setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);

    // Registered last, once the combo box and the pictures exist, because any change in the
    // desktop's appearance calls darkModeSettingChanged.
    desktop.addDarkModeSettingListener (this);
}

ToolbarComponent::~ToolbarComponent()
{
    // Removed first, so no desktop change reaches a toolbar that is being torn down.
    juce::Desktop::getInstance().removeDarkModeSettingListener (this);
    if (auto* settings = getUserSettingsIfAvailable())
        settings->setValue ("darkMode", darkModeComboBox.getSelectedId());
    // Clears the look-and-feel pointers set in the constructor before the boxes are destroyed.
    darkModeComboBox.setLookAndFeel (nullptr);
    scalingComboBox.setLookAndFeel (nullptr);
}

template <typename Action>
void ToolbarComponent::onMainWindow (Action&& action)
{
    // Does nothing unless the owner's top-level component is a MainHostWindow.
    if (auto* window = dynamic_cast<MainHostWindow*> (owner.getTopLevelComponent()))
        action (*window);
}

void ToolbarComponent::applyImages (const ImageSet& set)
{
    juce::DrawableButton* iconButtons[] = { &darkLightModeButton, &scalingButton, &hotKeysButton, &midiSetupButton,
                                            &virtualDriversSetupButton };
    for (size_t i = 0; i < set.normal.size(); ++i)
    {
        auto* normal = set.normal[i].get();
        // The normal picture serves every state except mouse-over; the disabled-and-on state gets
        // none.
        iconButtons[i]->setImages (normal, set.over[i].get(), normal, normal, normal, normal, normal, nullptr);
    }

    auto* grip = set.resize.get();
    resizeButton.setImages (grip, grip, grip, grip, grip, grip, grip, grip);

    auto* on = set.pinOn.get();
    // The off states show pin and pinOver, and every on state except disabled shows pinOn, so the
    // button's toggle state picks the picture.
    pinButton.setImages (set.pin.get(), set.pinOver.get(), on, on, on, on, on, nullptr);
}

void ToolbarComponent::updateDarkMode()
{
    // Setting 2 gives light whatever the desktop shows; setting 3 gives dark only while the
    // desktop is dark.
    isDarkMode = darkModeSetting == 1 || (darkModeSetting == 3 && juce::Desktop::getInstance().isDarkModeActive());
    applyImages (isDarkMode ? darkImages : lightImages);

    if (auto* app = getAppIfAvailable())
    {
        app->isDarkMode = isDarkMode;
        // The one added last hears first; the look-and-feel, which joined first, hears last.
        const auto dark = isDarkMode;
        app->darkModeListeners.call ([dark] (DarkModeInternalListener& l) { l.darkModeInternalChanged (dark); });
    }
    repaint();
}

void ToolbarComponent::darkModeSettingChanged()
{
    // Desktop appearance changes matter only under Follow System; with a fixed mode they are
    // ignored.
    if (darkModeComboBox.getSelectedId() == 3)
        updateDarkMode();
}

void ToolbarComponent::updateMenu()
{
    scalingComboBox.clear (juce::dontSendNotification);
    // -1 matches no item, so nothing is selected until the step below finds the current scale.
    scalingComboBox.setSelectedId (-1, juce::dontSendNotification);

    auto* menu = scalingComboBox.getRootMenu();
    // A disabled title entry; id -2 cannot clash with any percentage.
    menu->addItem (-2, "Scaling", false, false);
    menu->addSeparator();

    // For example, an applicationScale of 124.6 rounds to 125, which ticks and selects the 125%
    // item; a scale not on the list leaves nothing selected.
    const auto current = juce::roundToInt (owner.applicationScale);
    for (const int percent : { 50, 75, 100, 125, 150, 200 })
        menu->addItem (percent, juce::String (percent) + "%", true, percent == current);
    if (scalingComboBox.indexOfItemId (current) >= 0 && current > 0)
        scalingComboBox.setSelectedId (current, juce::dontSendNotification);
}

void ToolbarComponent::togglePin()
{
    pinButton.setToggleState (! pinButton.getToggleState(), juce::dontSendNotification);
    owner.alwaysOnTop = ! owner.alwaysOnTop;
    const auto onTop = owner.alwaysOnTop;
    // The title band carries no pin of its own.
    pinButton.setToggleState (onTop, juce::dontSendNotification);

    // The main window's flag follows the owner's new value.
    if (auto* app = getAppIfAvailable())
        if (app->mainWindow != nullptr)
            app->mainWindow->setAlwaysOnTop (onTop);

    // Lets the main window rebuild its menu after the change.
    onMainWindow ([] (MainHostWindow& w) { w.updateMenu(); });
}

void ToolbarComponent::resized()
{
    // At scale 150, each control is 33 wide and 38 tall (37.5 rounded); the rows start at 0, 45,
    // 90 and so on, and the grip sits at 648.
    const auto s = owner.applicationScale / 100.0f;
    const auto place = [s] (juce::Component& c, int y)
    { c.setBounds (0, juce::roundToInt ((float) y * s), juce::roundToInt (22.0f * s), juce::roundToInt (25.0f * s)); };

    place (pinButton, 0);
    place (darkLightModeButton, 30);
    // Each combo box shares its button's rectangle. The button was added later, so it lies in
    // front, and the menu opens at the button.
    place (darkModeComboBox, 30);
    place (scalingButton, 60);
    place (scalingComboBox, 60);
    place (hotKeysButton, 90);
    place (midiSetupButton, 120);
    place (virtualDriversSetupButton, 150);
    place (resizeButton, 432);
}
