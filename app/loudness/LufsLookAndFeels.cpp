/*
 * Three look-and-feels for the meter window and its views. LufsProcessorLookAndFeel multiplies
 * fonts and stroke sizes by scale, which the owners set in resized before laying out. It also
 * draws labels whose component ID is "vertical" turned a quarter turn. The clean-button
 * look-and-feel fills with the given colour whatever the hover or press state, and rounds only the
 * corners not joined to a neighbour. The font look-and-feel returns its one font, resized by
 * scale, for buttons, menus and labels.
 */
#include "loudness/LufsLookAndFeels.h"

namespace LufsApplication
{
juce::Font LufsProcessorLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    // Text buttons use 13 design pixels whatever the button height.
    return juce::Font (13.0f * scale);
}

juce::Font LufsProcessorLookAndFeel::getLabelFont (juce::Label& label)
{
    // The label's own font height is the design size and scale makes it the drawn size; for
    // example, height 15 at scale 1.5 draws at 22.5.
    return juce::Font (label.getFont().getHeight() * scale);
}

void LufsProcessorLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    // Boxes inside a ChoicePropertyComponent get square corners; all others get 3-design-pixel
    // corners.
    const float corner = box.findParentComponentOfClass<juce::ChoicePropertyComponent>() != nullptr ? 0.0f : 3.0f * scale;
    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, corner);
    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    // The outline is inset by half a pixel so the stroke of width scale stays inside the box, and
    // max keeps the size from going negative in tiny boxes.
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (0.0f, (float) width - 1.0f), std::max (0.0f, (float) height - 1.0f), corner, scale);

    // The chevron sits in the rightmost 20 design pixels. At width 100 and scale 1 it runs from
    // (83, c-2) down to (90, c+3) and up to (97, c-2).
    const int a = juce::roundToInt (20.0f * scale);
    const int c = height / 2;
    juce::Path arrow;
    arrow.startNewSubPath ((float) (width - a) + 3.0f * scale, (float) c - 2.0f * scale);
    arrow.lineTo ((float) (width - a / 2), (float) c + 3.0f * scale);
    arrow.lineTo ((float) width - 3.0f * scale, (float) c - 2.0f * scale);
    g.setColour (box.findColour (juce::ComboBox::arrowColourId).withAlpha (box.isEnabled() ? 0.9f : 0.2f));
    g.strokePath (arrow, juce::PathStrokeType (2.0f * scale));
}

void LufsProcessorLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));
    const float alpha = label.isEnabled() ? 1.0f : 0.5f;

    if (! label.isBeingEdited())
    {
        const auto font = getLabelFont (label);
        g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));
        g.setFont (font);
        const auto textArea = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());

        if (label.getComponentID() == "vertical")
        {
            // Reads bottom to top: a quarter turn anticlockwise about the text area's centre.
            const auto centre = textArea.toFloat().getCentre();
            juce::Graphics::ScopedSaveState saved (g);
            g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, centre.x, centre.y));
            // Width and height are swapped about the same centre, so after the rotation the text
            // runs along the label's long side.
            const auto turned = juce::Rectangle<float> ((float) textArea.getHeight(), (float) textArea.getWidth()).withCentre (centre);
            g.drawText (label.getText(), turned, juce::Justification::centredLeft, true);
        }
        else
        {
            // The line count is how many font heights fit in the text area, never fewer than one.
            g.drawFittedText (label.getText(), textArea, label.getJustificationType(),
                              std::max (1, (int) ((float) textArea.getHeight() / font.getHeight())), label.getMinimumHorizontalScale());
        }
        g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (alpha));
    }
    else if (label.isEnabled())
    {
        g.setColour (label.findColour (juce::Label::outlineColourId));
    }

    g.drawRect (label.getLocalBounds());
}

// A corner is squared when either of its two edges is joined; for example, a button joined on the
// left squares its top-left and bottom-left corners. A button with no joins gets a plain rounded
// rectangle.
void LufsProcessorCleanButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& colour, bool, bool)
{
    const float corner = 6.0f;
    // The half-pixel inset keeps the 1-pixel outline inside the button's bounds.
    const auto area = button.getLocalBounds().toFloat().reduced (0.5f, 0.5f);
    const auto outline = button.findColour (juce::ComboBox::outlineColourId);
    g.setColour (colour);

    const bool left = button.isConnectedOnLeft(), right = button.isConnectedOnRight();
    const bool top = button.isConnectedOnTop(), bottom = button.isConnectedOnBottom();
    if (! (left || right || top || bottom))
    {
        g.fillRoundedRectangle (area, corner);
        g.setColour (outline);
        g.drawRoundedRectangle (area, corner, 1.0f);
        return;
    }

    juce::Path path;
    path.addRoundedRectangle (area.getX(), area.getY(), area.getWidth(), area.getHeight(), corner, corner,
                              ! (left || top), ! (right || top), ! (left || bottom), ! (right || bottom));
    g.fillPath (path);
    g.setColour (outline);
    g.strokePath (path, juce::PathStrokeType (1.0f));
}

juce::Font LufsProcessorFontLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    // Each getter scales the stored font's height, so font holds the design size and scale is
    // applied on every call.
    return font.withHeight (font.getHeight() * scale);
}

juce::Font LufsProcessorFontLookAndFeel::getPopupMenuFont()
{
    return font.withHeight (font.getHeight() * scale);
}

juce::Font LufsProcessorFontLookAndFeel::getLabelFont (juce::Label&)
{
    return font.withHeight (font.getHeight() * scale);
}
} // namespace LufsApplication
