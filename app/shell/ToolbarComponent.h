#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class GraphDocumentComponent;

// The column of icon buttons at the side of the mixer: colour mode, scale, the hot-key, MIDI and
// virtual-device dialogs, the resize grip and "Always On Top". It owns the application's colour mode:
// it reads and writes "darkMode", follows the desktop's appearance in "Follow System", stores the
// applied mode in the application object and tells every dark-mode listener.
class ToolbarComponent : public juce::Component,
                         public juce::DarkModeSettingListener
{
public:
    // A combo box that is never seen as a box: its menu is shown from a button. Choosing an item
    // reports a change even when it is the item already chosen.
    class MenuBox : public juce::ComboBox
    {
    public:
        void showPopup() override;
        // What the menu does with the user's choice (0: dismissed).
        void itemChosen (int itemId);
    };

    explicit ToolbarComponent (GraphDocumentComponent& owner);
    ~ToolbarComponent() override;

    // Applies the mode of darkModeSetting and tells every listener, also when nothing changed.
    void updateDarkMode();
    // Rebuilds the scale menu from the owner's current scale.
    void updateMenu();
    void darkModeSettingChanged() override;

    void paint (juce::Graphics&) override {}
    void resized() override;

    GraphDocumentComponent& owner;
    // 1 dark, 2 light, 3 follow the desktop.
    int darkModeSetting = 3;
    bool isDarkMode = false;
    MenuBox darkModeComboBox;
    MenuBox scalingComboBox;

    juce::DrawableButton darkLightModeButton { "darkLightModeButton", juce::DrawableButton::ImageStretched };
    juce::DrawableButton scalingButton { "scalingButton", juce::DrawableButton::ImageStretched };
    juce::DrawableButton hotKeysButton { "hotKeysButton", juce::DrawableButton::ImageStretched };
    juce::DrawableButton midiSetupButton { "midiSetupButton", juce::DrawableButton::ImageStretched };
    juce::DrawableButton virtualDriversSetupButton { "virtualDriversSetupButton", juce::DrawableButton::ImageStretched };
    juce::DrawableButton resizeButton { "resizeButton", juce::DrawableButton::ImageStretched };
    juce::DrawableButton pinButton { "pinButton", juce::DrawableButton::ImageStretched };

    // The toolbar's rectangle at 100 % scale; the document sets it, moves it and lays the toolbar out
    // from it.
    juce::Rectangle<int> baseBounds;

    // One mode's pictures.
    struct ImageSet
    {
        // Normal and mouse-over, for mode, scaling, hot keys, MIDI and virtual devices, in that order.
        std::array<std::unique_ptr<juce::Drawable>, 5> normal, over;
        std::unique_ptr<juce::Drawable> resize, pin, pinOver, pinOn;
    };
    ImageSet lightImages, darkImages;

private:
    void applyImages (const ImageSet&);
    void togglePin();
    // The window that contains the owner: the main window.
    template <typename Action>
    void onMainWindow (Action&& action);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToolbarComponent)
};
