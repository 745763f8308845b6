#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The look of the voice chain's editor: flat light knobs with a dark pointer, On/Off switches
// coloured by their state, and labels in the embedded display font.
class MultiEffects1ProcessorLookAndFeel : public juce::LookAndFeel_V4
{
public:
    MultiEffects1ProcessorLookAndFeel() = default;
    ~MultiEffects1ProcessorLookAndFeel() override;

    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;
    juce::Font getLabelFont (juce::Label&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
};
