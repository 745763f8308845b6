#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The record settings dialog's look: flat light buttons and boxes without arrows, black menus, and
// button and label fonts that follow the interface scale.
class RecordSettingsDialogLookAndFeel : public juce::LookAndFeel_V4
{
public:
    RecordSettingsDialogLookAndFeel();
    ~RecordSettingsDialogLookAndFeel() override;

    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool isHighlighted, bool isDown) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Label* createComboBoxTextBox (juce::ComboBox&) override;
    juce::Font getLabelFont (juce::Label&) override;
    void drawGroupComponentOutline (juce::Graphics&, int, int, const juce::String&, const juce::Justification&,
                                    juce::GroupComponent&) override {}

    // The interface scale as a factor; refreshed from the running mixer where there is one.
    float scale = 1.0f;

private:
    void refreshScale();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RecordSettingsDialogLookAndFeel)
};
