#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The virtual devices dialog's look: image switches told apart by component name, light text buttons,
// invisible list component, and fonts at the dialog's scale.
class VirtualDriversDialogLookAndFeel : public juce::LookAndFeel_V4
{
public:
    VirtualDriversDialogLookAndFeel();

    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Label* createComboBoxTextBox (juce::ComboBox&) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;
    void drawGroupComponentOutline (juce::Graphics&, int width, int height, const juce::String& text,
                                    const juce::Justification&, juce::GroupComponent&) override;

    // The pair for a component name: first and second picture; null images when none matches.
    static std::pair<juce::Image, juce::Image> getImagesFor (const juce::String& componentName);

    float scale = 1.0f;

private:
    void drawImageAtScale (juce::Graphics&, const juce::Image&) const;
    void drawTextButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VirtualDriversDialogLookAndFeel)
};
