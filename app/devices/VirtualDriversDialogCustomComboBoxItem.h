#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// One channel count in the virtual devices dialog's chooser, in the application's embedded font.
class VirtualDriversDialogCustomComboBoxItem : public juce::PopupMenu::CustomComponent
{
public:
    VirtualDriversDialogCustomComboBoxItem (const juce::String& text, juce::ComboBox* comboBox, float scale);

    void paint (juce::Graphics&) override;
    void getIdealSize (int& width, int& height) override;

    juce::String text;
    juce::ComboBox* comboBox = nullptr;
    float scale = 1.0f;

private:
    juce::Font getBoxFont() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VirtualDriversDialogCustomComboBoxItem)
};
