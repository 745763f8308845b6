/*
 * Draws the voice chain editor's knobs, On/Off switches and labels, with sizes scaled against a
 * 550-pixel design width. A knob takes its scale from its parent component, and a switch takes it
 * from the top-level window. Label and switch text use a typeface built from the embedded font
 * data on first use. A label's font height follows the label's own height.
 */
#include "voice/MultiEffects1ProcessorLookAndFeel.h"

#include <BinaryData.h>

namespace
{
// Each typeface is parsed once per process, on first use, and kept until the process exits.
juce::Typeface::Ptr makeDisplayTypeface()
{
    // Each call parses the embedded font bytes again and returns a new typeface, so each accessor
    // below holds its own copy.
    return juce::Typeface::createSystemTypefaceFor (BinaryData::RighteousRegular_ttf,
                                                    (size_t) BinaryData::RighteousRegular_ttfSize);
}

const juce::Typeface::Ptr& switchTypeface()
{
    // A function-local static is built once, on the first call, even if threads race to it; later
    // calls return the same pointer.
    static const juce::Typeface::Ptr typeface = makeDisplayTypeface();
    return typeface;
}

const juce::Typeface::Ptr& labelTypeface()
{
    static const juce::Typeface::Ptr typeface = makeDisplayTypeface();
    return typeface;
}

// A slider with no parent falls back to its own width, so it can still draw, scaled by itself.
int widthOf (const juce::Component* component, int fallback)
{
    return component != nullptr ? component->getWidth() : fallback;
}
} // namespace

MultiEffects1ProcessorLookAndFeel::~MultiEffects1ProcessorLookAndFeel() = default;

juce::Font MultiEffects1ProcessorLookAndFeel::getLabelFont (juce::Label& label)
{
    // The font is three quarters of the label's height, for example 15 pixels in a 20-pixel label.
    return juce::Font (labelTypeface()).withHeight (0.75f * (float) label.getHeight());
}

void MultiEffects1ProcessorLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                                          float sliderPosProportional, float rotaryStartAngle,
                                                          float rotaryEndAngle, juce::Slider& slider)
{
    // Scaled by the knob's own wrapper, so the pointer keeps its proportions at any knob size.
    const auto f = (float) widthOf (slider.getParentComponent(), slider.getWidth()) / 550.0f;
    // Half the smaller side, less a margin that scales. For example, a 100 x 80 knob inside a
    // 550-wide wrapper gives f = 1 and a radius of 36.
    const auto radius = (float) juce::jmin (width / 2, height / 2) - 4.0f * f;
    const auto angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    const auto centreX = (float) x + (float) width * 0.5f;
    const auto centreY = (float) y + (float) height * 0.5f;

    g.setColour (juce::Colour (0xfff5f5f5));
    g.fillEllipse (centreX - radius, centreY - radius, 2.0f * radius, 2.0f * radius);

    juce::Path pointer;
    // The pointer is built pointing up from the origin (38f wide, 0.6 of the radius long, reaching
    // the rim), then rotated by the knob's angle and moved onto the centre.
    pointer.addRoundedRectangle (-19.0f * f, -radius, 38.0f * f, 0.6f * radius, 20.0f * f);
    pointer.applyTransform (juce::AffineTransform::rotation (angle).translated (centreX, centreY));
    g.setColour (juce::Colour (0xff151c20));
    g.fillPath (pointer);
}

void MultiEffects1ProcessorLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                                          bool shouldDrawButtonAsHighlighted,
                                                          bool shouldDrawButtonAsDown)
{
    // A 1100-wide window gives s = 2, so corners of 12 and an outline 2 pixels thick.
    const auto s = (float) widthOf (button.getTopLevelComponent(), button.getWidth()) / 550.0f;
    // Inset by half a pixel so a one-pixel outline stays inside the bounds; jmax keeps the size
    // from going negative on buttons under a pixel.
    const auto area = juce::Rectangle<float> (0.5f, 0.5f, juce::jmax (0.0f, (float) button.getWidth() - 1.0f),
                                              juce::jmax (0.0f, (float) button.getHeight() - 1.0f));
    const auto cornerSize = 6.0f * s;

    // The base colour depends on the toggle state; saturation is raised while the button or a
    // child has focus, and alpha is halved when it is disabled.
    auto colour = juce::Colour (button.getToggleState() ? 0xff263137 : 0xff1aa6d9)
                      .withMultipliedSaturation (button.hasKeyboardFocus (true) ? 1.3f : 0.9f)
                      .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f);

    // Pressing shifts the colour more than hovering does (0.2 against 0.05).
    if (shouldDrawButtonAsDown || shouldDrawButtonAsHighlighted)
        colour = colour.contrasting (shouldDrawButtonAsDown ? 0.2f : 0.05f);

    // A corner is square when either of its sides is connected to a neighbour.
    const auto left = button.isConnectedOnLeft(), right = button.isConnectedOnRight();
    const auto top = button.isConnectedOnTop(), bottom = button.isConnectedOnBottom();
    juce::Path background;
    // The flags run top-left, top-right, bottom-left, bottom-right. A button connected only on its
    // left gets square left corners and round right ones.
    background.addRoundedRectangle (area.getX(), area.getY(), area.getWidth(), area.getHeight(), cornerSize, cornerSize,
                                    ! (left || top), ! (right || top), ! (left || bottom), ! (right || bottom));
    g.setColour (colour);
    g.fillPath (background);
    g.setColour (button.findColour (juce::ComboBox::outlineColourId));
    g.strokePath (background, juce::PathStrokeType (s));

    g.setColour (button.findColour (juce::ToggleButton::textColourId)
                     .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));
    // 65% of the button's height, capped at 15s. A 30-pixel button at s = 1 gets 15, not 19.5.
    g.setFont (juce::Font (switchTypeface())
                   .withHeight (juce::jmin (0.65f * (float) button.getHeight(), 15.0f * s)));

    const auto indent = juce::roundToInt (5.0f * s);
    // What is left after the indent and a 2s right margin, never negative. At s = 1 on a 60-wide
    // button the text gets 53 pixels starting at x = 5.
    const auto textWidth = juce::jmax (0, juce::jmax (0, button.getWidth() - indent) - juce::roundToInt (2.0f * s));
    g.drawFittedText (button.getButtonText(), indent, 0, textWidth, button.getHeight(),
                      juce::Justification::centred, juce::roundToInt (10.0f * s), 0.0f);
}
