#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace LufsApplication
{
// Fonts and shapes of the meter views and window that grow with the owner's scale factor.
class LufsProcessorLookAndFeel : public juce::LookAndFeel_V4
{
public:
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW, int buttonH,
                       juce::ComboBox&) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;

    float scale = 1.0f;
};

// A flat button: the same fill whatever its hover, press or focus state.
class LufsProcessorCleanButtonLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool isHighlighted,
                               bool isDown) override;
};

// One font for buttons, menus and labels, and combo boxes that show only their text.
class LufsProcessorFontLookAndFeel : public juce::LookAndFeel_V4
{
public:
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    juce::Font getPopupMenuFont() override;
    void drawComboBox (juce::Graphics&, int, int, bool, int, int, int, int, juce::ComboBox&) override {}
    juce::Font getLabelFont (juce::Label&) override;

    float scale = 1.0f;
    juce::Font font;
};
} // namespace LufsApplication
