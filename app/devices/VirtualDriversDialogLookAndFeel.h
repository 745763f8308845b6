#pragma once

#include "shell/FlatDialogLookAndFeel.h"

// The virtual devices dialog's look: image switches told apart by component name, light text buttons,
// invisible list component, and fonts at the dialog's scale.
class VirtualDriversDialogLookAndFeel : public FlatDialogLookAndFeel
{
public:
    VirtualDriversDialogLookAndFeel();

    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;

    // The pair for a component name: first and second picture; null images when none matches.
    static std::pair<juce::Image, juce::Image> getImagesFor (const juce::String& componentName);

private:
    void drawImageAtScale (juce::Graphics&, const juce::Image&) const;
    void drawTextButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VirtualDriversDialogLookAndFeel)
};
