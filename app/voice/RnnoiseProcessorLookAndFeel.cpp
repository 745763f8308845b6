/*
 * Draws the noise suppressor editor's knob, combo box and labels. The combo box and its text scale
 * with the top-level window's width against a 396-pixel design, while the knob scales with its own
 * drawn width against 171. Labels use a typeface parsed once from the embedded font data.
 */
#include "voice/RnnoiseProcessorLookAndFeel.h"

#include <BinaryData.h>

namespace
{
constexpr float lumaceDesignWidth = 396.0f;

// Parsed once per process, on first use, and kept until the process exits.
const juce::Typeface::Ptr& lumaceLabelTypeface()
{
    static const juce::Typeface::Ptr typeface = juce::Typeface::createSystemTypefaceFor (
        BinaryData::RighteousRegular_ttf, (size_t) BinaryData::RighteousRegular_ttfSize);
    return typeface;
}

float scaleOf (juce::Component& component)
{
    // getTopLevelComponent returns the component itself when it has no parent, so an unattached
    // box scales by its own width. A 792-wide window gives s = 2.
    return (float) component.getTopLevelComponent()->getWidth() / lumaceDesignWidth;
}
} // namespace

void RnnoiseProcessorLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                                    float sliderPosProportional, float rotaryStartAngle,
                                                    float rotaryEndAngle, juce::Slider&)
{
    // A 171-wide knob gives k = 1, so a 4-pixel margin and an 8-pixel pointer. The pointer is
    // drawn up from the centre, then rotated and moved onto it.
    const auto k = (float) width / 171.0f;
    const auto radius = (float) juce::jmin (width / 2, height / 2) - 4.0f * k;
    const auto centreX = (float) x + 0.5f * (float) width;
    const auto centreY = (float) y + 0.5f * (float) height;
    const auto angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);

    g.setColour (juce::Colour (0xfff5f5f5));
    g.fillEllipse (centreX - radius, centreY - radius, 2.0f * radius, 2.0f * radius);

    juce::Path pointer;
    pointer.addRoundedRectangle (-4.0f * k, -radius, 8.0f * k, 0.6f * radius, 4.0f * k);
    pointer.applyTransform (juce::AffineTransform::rotation (angle).translated (centreX, centreY));
    g.setColour (juce::Colour (0xff151c20));
    g.fillPath (pointer);
}

void RnnoiseProcessorLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                                juce::ComboBox& box)
{
    const auto s = scaleOf (box);
    const auto cornerSize = 3.0f * s;

    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    // The fill covers the whole box; the outline is inset half a pixel and stroked s thick so it
    // stays inside.
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, cornerSize);
    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, (float) width - 1.0f), juce::jmax (0.0f, (float) height - 1.0f),
                            cornerSize, s);

    // The arrow zone starts 30s from the right edge and is 20s wide. At s = 1 on a 200-wide box it
    // spans 170 to 190, and the arrow runs from 173 to 187 with its tip at 180.
    const auto zoneLeft = (float) (width - juce::roundToInt (30.0f * s));
    const auto zoneWidth = (float) juce::roundToInt (20.0f * s);
    const auto centreY = (float) (height / 2);
    juce::Path arrow;
    arrow.startNewSubPath (zoneLeft + 3.0f * s, centreY - 2.0f * s);
    arrow.lineTo (zoneLeft + 0.5f * zoneWidth, centreY + 3.0f * s);
    arrow.lineTo (zoneLeft + zoneWidth - 3.0f * s, centreY - 2.0f * s);
    // isEnabled() is false when the box or any parent is disabled.
    g.setColour (box.findColour (juce::ComboBox::arrowColourId).withAlpha ((juce::uint8) (box.isEnabled() ? 0xE6 : 0x33)));
    g.strokePath (arrow, juce::PathStrokeType (2.0f * s));
}

void RnnoiseProcessorLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    const auto s = scaleOf (box);
    // The label stops 30s short of the right edge, the same offset as the arrow zone in
    // drawComboBox; change the two together.
    label.setBounds (1, 1, box.getWidth() - juce::roundToInt (30.0f * s), box.getHeight() - juce::roundToInt (2.0f * s));
    label.setFont (getComboBoxFont (box));
    label.setJustificationType (juce::Justification::horizontallyCentred);
}

juce::Font RnnoiseProcessorLookAndFeel::getLabelFont (juce::Label& label)
{
    // The same rule as the voice chain's labels: the font is three quarters of the label's height.
    return juce::Font (lumaceLabelTypeface()).withHeight (0.75f * (float) label.getHeight());
}
