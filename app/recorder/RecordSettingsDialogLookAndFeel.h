#pragma once

#include "shell/FlatDialogLookAndFeel.h"

// The record settings dialog's look: flat light buttons and boxes without arrows, black menus, and
// button and label fonts that follow the interface scale.
class RecordSettingsDialogLookAndFeel : public FlatDialogLookAndFeel
{
public:
    RecordSettingsDialogLookAndFeel();
    ~RecordSettingsDialogLookAndFeel() override;

    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool isHighlighted, bool isDown) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getLabelFont (juce::Label&) override;

private:
    // The interface scale, from the running mixer where there is one.
    void refreshScale();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RecordSettingsDialogLookAndFeel)
};
