/*
 * Draws the update dialog's toggle buttons and labels for the look and feel its buttons take. A
 * button named "dontAskAgainButton", the name UpdateDialog's constructor gives, becomes a tick box
 * beside left-aligned text; every other button becomes a rounded dark panel with centred
 * single-line text. Labels keep their text on one line. Every text size and the tick box follow
 * the scale field, which the update checker copies from the dialog's scale before the buttons are
 * drawn. Disabled buttons and labels draw their text at half opacity.
 */
#include "updater/LatestVersionCheckerAndUpdaterLookAndFeel.h"

LatestVersionCheckerAndUpdaterLookAndFeel::~LatestVersionCheckerAndUpdaterLookAndFeel() = default;

void LatestVersionCheckerAndUpdaterLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                                                  bool highlighted, bool down)
{
    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();
    const auto alpha = button.isEnabled() ? 1.0f : 0.5f;

    if (button.getName() == "dontAskAgainButton")
    {
        // With h 34 and scale 1 the font is min (17, 15) = 15, and the box is 16.5 square, placed
        // 8.75 from the top so it sits centred in the height.
        const auto fontHeight = juce::jmin (0.5f * h, 15.0f * scale);
        const auto box = 1.1f * fontHeight;
        drawTickBox (g, button, 4.0f, (h - box) * 0.5f, box, box, button.getToggleState(), button.isEnabled(), highlighted, down);

        g.setColour (button.findColour (juce::ToggleButton::textColourId).withMultipliedAlpha (alpha));
        g.setFont (fontHeight);
        const int textX = juce::roundToInt (box) + 10;
        g.drawFittedText (button.getButtonText(), textX, 0, button.getWidth() - textX - 2, button.getHeight(),
                          juce::Justification::centredLeft, 10);
        return;
    }

    // Pressing contrasts the base more strongly than hovering, so pressed, hovered and idle stay
    // distinct.
    auto base = juce::Colour (0xff131313);
    if (down)
        base = base.contrasting (0.2f);
    else if (highlighted)
        base = base.contrasting (0.05f);

    // Inset by half a pixel so the one-pixel outline falls on whole pixels inside the button.
    const auto bounds = juce::Rectangle<float> (0.5f, 0.5f, w - 1.0f, h - 1.0f);
    const auto cornerSize = 6.0f;
    const bool flatLeft = button.isConnectedOnLeft(), flatRight = button.isConnectedOnRight();
    const bool flatTop = button.isConnectedOnTop(), flatBottom = button.isConnectedOnBottom();

    juce::Path path;
    // A corner stays rounded only while neither side meeting at it is connected to a neighbouring
    // button.
    path.addRoundedRectangle (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(), cornerSize, cornerSize,
                              ! (flatLeft || flatTop), ! (flatRight || flatTop), ! (flatLeft || flatBottom), ! (flatRight || flatBottom));
    g.setColour (base);
    g.fillPath (path);
    g.setColour (button.findColour (juce::ComboBox::outlineColourId));
    g.strokePath (path, juce::PathStrokeType (1.0f));

    g.setColour (button.findColour (juce::ToggleButton::textColourId).withMultipliedAlpha (alpha));
    g.setFont (juce::jmin (0.4f * h, 15.0f * scale));
    g.drawFittedText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, 1);
}

void LatestVersionCheckerAndUpdaterLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // The framework's label drawing, except that the text always stays on one line.
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    const auto alpha = label.isEnabled() ? 1.0f : 0.5f;
    if (! label.isBeingEdited())
    {
        const auto font = getLabelFont (label);
        g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));
        g.setFont (font);
        const auto area = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
        g.drawFittedText (label.getText(), area, label.getJustificationType(), 1, label.getMinimumHorizontalScale());
        g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (alpha));
    }
    else if (label.isEnabled())
    {
        // While the label is edited and disabled, no colour is set here, so the rectangle is drawn
        // in the background colour that fillAll left set.
        g.setColour (label.findColour (juce::Label::outlineColourId));
    }

    g.drawRect (label.getLocalBounds());
}
