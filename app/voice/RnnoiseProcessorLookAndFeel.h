#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The look of the noise suppressor's editor: a flat light knob with a dark pointer, a rounded
// combo box with a thin arrow, and labels in the embedded display font. Sizes scale with the
// width of the window against its 396-pixel design.
class RnnoiseProcessorLookAndFeel : public juce::LookAndFeel_V4
{
public:
    RnnoiseProcessorLookAndFeel() = default;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
};
