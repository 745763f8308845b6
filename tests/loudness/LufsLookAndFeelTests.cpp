/*
 * Checks the lufs look-and-feel classes by asking them for fonts or drawing into blank images and
 * inspecting the pixels, with plain JUCE widgets and no processor or message loop. Font sizes must
 * follow the scale, a label whose component ID is "vertical" must draw tall ink, the clean
 * button's background must not change with hover or press, and the font-only look-and-feel must
 * leave a combo box unpainted.
 */
#include "LoudnessViewSupport.h"

#include <gtest/gtest.h>

using namespace LufsApplication;

namespace
{
// Makes a fully transparent ARGB canvas (the last argument clears it), so any visible pixel
// afterwards was drawn by the code under test.
juce::Image blank (int w, int h)
{
    return juce::Image (juce::Image::ARGB, w, h, true);
}

// The box around the non-transparent pixels of an image.
juce::Rectangle<int> inkBounds (const juce::Image& image)
{
    juce::Rectangle<int> box;
    // Pixels with alpha 60 or below are skipped, so faint antialiasing fringes do not widen the
    // box; an empty result means nothing visible was drawn.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 60)
                box = box.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : box.getUnion ({ x, y, 1, 1 });
    return box;
}

TEST (LufsLookAndFeel, FontsGrowWithTheScale)
{
    LufsProcessorLookAndFeel laf;
    laf.scale = 2.0f;
    juce::TextButton button;
    juce::Label label;
    label.setFont (juce::Font (15.0f));
    // With scale 2 the expected heights are twice a base: 13 for the button font gives 26, and the
    // label's own 15 gives 30.
    EXPECT_FLOAT_EQ (laf.getTextButtonFont (button, 40).getHeight(), 26.0f);
    EXPECT_FLOAT_EQ (laf.getLabelFont (label).getHeight(), 30.0f);

    LufsProcessorFontLookAndFeel fonts;
    fonts.scale = 2.0f;
    fonts.font = juce::Font (10.0f);
    // This class sizes from its font field: 10 times scale 2 gives 20 for buttons, menus and
    // labels alike, whatever the label's own 15.
    EXPECT_FLOAT_EQ (fonts.getTextButtonFont (button, 40).getHeight(), 20.0f);
    EXPECT_FLOAT_EQ (fonts.getPopupMenuFont().getHeight(), 20.0f);
    EXPECT_FLOAT_EQ (fonts.getLabelFont (label).getHeight(), 20.0f);
}

TEST (LufsLookAndFeel, AVerticalLabelReadsBottomToTop)
{
    LufsProcessorLookAndFeel laf;
    for (bool vertical : { false, true })
    {
        juce::Label label ({}, "Momentary");
        label.setColour (juce::Label::textColourId, juce::Colours::white);
        label.setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
        // Only the component ID differs between the two passes; both draw the same text into a
        // 120-pixel square.
        label.setComponentID (vertical ? "vertical" : "plain");
        label.setSize (120, 120);
        auto image = blank (120, 120);
        juce::Graphics g (image);
        laf.drawLabel (g, label);
        const auto ink = inkBounds (image);
        ASSERT_FALSE (ink.isEmpty());
        // A vertical label's ink must be more than twice as tall as wide, a plain one more than
        // twice as wide as tall.
        if (vertical)
        {
            EXPECT_GT (ink.getHeight(), 2 * ink.getWidth());
        }
        else
            EXPECT_GT (ink.getWidth(), 2 * ink.getHeight());
    }
}

TEST (LufsLookAndFeel, ACleanButtonLooksTheSameInEveryState)
{
    LufsProcessorCleanButtonLookAndFeel laf;
    // Edge flags 0 and all four connected edges cover both the free-standing and the fully joined
    // outline.
    for (int edges : { 0, juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight | juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom })
    {
        juce::TextButton button;
        button.setConnectedEdges (edges);
        button.setSize (40, 20);
        juce::Image images[3];
        // Rows are (highlighted, down): normal, highlighted, pressed; images 1 and 2 are then
        // compared pixel by pixel with image 0.
        const bool states[3][2] = { { false, false }, { true, false }, { false, true } };
        for (int i = 0; i < 3; ++i)
        {
            images[i] = blank (40, 20);
            juce::Graphics g (images[i]);
            laf.drawButtonBackground (g, button, juce::Colours::red, states[i][0], states[i][1]);
        }
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 40; ++x)
                for (int i = 1; i < 3; ++i)
                    ASSERT_EQ (images[i].getPixelAt (x, y), images[0].getPixelAt (x, y)) << x << "," << y << " edges " << edges;
        // The centre pixel must be exactly the colour passed in, so the background is drawn opaque
        // and unblended.
        EXPECT_EQ (images[0].getPixelAt (20, 10), juce::Colours::red);
    }
}

TEST (LufsLookAndFeel, TheFontLookAndFeelsComboBoxDrawsNothing)
{
    LufsProcessorFontLookAndFeel laf;
    juce::ComboBox box;
    box.setSize (80, 20);
    box.setColour (juce::ComboBox::backgroundColourId, juce::Colours::red);
    auto image = blank (80, 20);
    juce::Graphics g (image);
    // The box asks for a red background, yet the font look-and-feel must leave every pixel
    // transparent.
    laf.drawComboBox (g, 80, 20, false, 60, 0, 20, 20, box);
    EXPECT_TRUE (inkBounds (image).isEmpty());

    LufsProcessorLookAndFeel drawing;
    // Drawing into the same image with the full look-and-feel fills the box, so its centre turns
    // red.
    drawing.drawComboBox (g, 80, 20, false, 60, 0, 20, 20, box);
    EXPECT_EQ (image.getPixelAt (40, 10), juce::Colours::red);
}
} // namespace
