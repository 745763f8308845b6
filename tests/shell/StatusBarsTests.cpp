// The outputs and sample-rate bars: their plates, label and colours.
#include "WidgetTestSupport.h"

#include "shell/OutputsBarComponent.h"
#include "shell/SampleRateBarComponent.h"

using namespace shelltest;

namespace
{
using StatusBars = WidgetSession;

// A plate of the size (fractions included) in an image of whole pixels.
juce::Image plate (float width, float height, float corner, bool roundedTop, juce::Colour colour)
{
    // Size is rounded up so a fractional plate fits: 376.5 x 31.5 at 150 % gives a 377 x 32 image.
    // The last argument clears it to transparent.
    juce::Image image (juce::Image::ARGB, (int) std::ceil (width), (int) std::ceil (height), true);
    juce::Graphics g (image);
    juce::Path p;
    // Bottom corners are always rounded, top corners only when roundedTop is set.
    p.addRoundedRectangle (0.0f, 0.0f, width, height, corner, corner, roundedTop, roundedTop, true, true);
    g.setColour (colour);
    g.fillPath (p);
    if (roundedTop)
        g.strokePath (p, juce::PathStrokeType (1.0f));
    return image;
}
} // namespace

TEST_F (StatusBars, PlatesFollowTheScale)
{
    OutputsBarComponent outputs (&document());
    SampleRateBarComponent sampleRate (&document());
    // baseBounds are the unscaled layout rectangles; the plates below are drawn from their sizes
    // times the scale.
    EXPECT_EQ (outputs.baseBounds, juce::Rectangle<int> (200, 0, 240, 26));
    EXPECT_EQ (sampleRate.baseBounds, juce::Rectangle<int> (0, 476, 251, 21));

    for (const float scale : { 100.0f, 150.0f })
    {
        setScale (scale);
        const auto s = scale / 100.0f;
        outputs.setBounds (0, 0, 400, 60);
        // At 150 %: w = 360, h = 39.
        const auto w = juce::roundToInt (240 * s), h = juce::roundToInt (26 * s);
        const auto picture = render (outputs);
        // A tolerance of 2 absorbs small anti-aliasing differences between the bar's drawing and
        // the reference plate.
        EXPECT_LE (largestDifference (picture.getClippedImage ({ 0, 0, w, h }), plate (240 * s, 26 * s, 10.0f * s, true, juce::Colour (0xffb8bcbc))), 2) << scale;
        // Two pixels past the plate's right edge is transparent, so the plate does not fill the
        // 400-wide bounds.
        EXPECT_EQ (picture.getPixelAt (w + 2, h / 2).getAlpha(), 0) << scale;

        // The bar's own rectangle, 251 x 21 times the scale (376.5 x 31.5 at 150 %).
        const auto expected = plate (251 * s, 21 * s, 10.0f * s, false, juce::Colour (0xffb8bcbc));
        sampleRate.setBounds (0, 0, expected.getWidth(), expected.getHeight());
        EXPECT_LE (largestDifference (render (sampleRate), expected), 2) << scale;
        // Label bounds scale with rounding, e.g. (21, 3, 300, 18) at 150 %.
        EXPECT_EQ (sampleRate.label.getBounds(),
                   juce::Rectangle<int> (juce::roundToInt (14 * s), juce::roundToInt (2 * s), juce::roundToInt (200 * s), juce::roundToInt (12 * s)));
    }
    // At 150 % the outputs plate is 360 x 39 with corners of 15.
    EXPECT_EQ (render (outputs).getPixelAt (359, 19), juce::Colour (0xffb8bcbc));
    EXPECT_EQ (render (outputs).getPixelAt (1, 1).getAlpha(), 0);
}

TEST_F (StatusBars, ColoursInBothModes)
{
    OutputsBarComponent outputs (&document());
    SampleRateBarComponent sampleRate (&document());
    outputs.setBounds (0, 0, 240, 26);
    sampleRate.setBounds (0, 0, 251, 21);
    // Before the first notification, then light, dark and light again.
    for (const int step : { -1, 0, 1, 0 })
    {
        // Step -1 renders before any notification and expects the light colour.
        if (step >= 0)
            tellMode (step == 1);
        const juce::Colour expected (step == 1 ? 0xff737b86 : 0xffb8bcbc);
        EXPECT_EQ (render (outputs).getPixelAt (120, 13), expected) << step;
        EXPECT_EQ (render (sampleRate).getPixelAt (120, 10), expected) << step;
    }
    // Both bars leave the list when they go.
    int listeners = 0;
    // The listener count with both bars alive. Another bar adds one, and the count falls back when
    // it goes out of scope.
    app->darkModeListeners.call ([&listeners] (DarkModeInternalListener&) { ++listeners; });
    {
        OutputsBarComponent another (&document());
        int withAnother = 0;
        app->darkModeListeners.call ([&withAnother] (DarkModeInternalListener&) { ++withAnother; });
        EXPECT_EQ (withAnother, listeners + 1);
    }
    int after = 0;
    app->darkModeListeners.call ([&after] (DarkModeInternalListener&) { ++after; });
    EXPECT_EQ (after, listeners);
}

TEST_F (StatusBars, Pictures)
{
    OutputsBarComponent outputs (&document());
    SampleRateBarComponent sampleRate (&document());
    sampleRate.label.setText ("Sample Rate: 48000 Hz", juce::dontSendNotification);
    forEachModeAndScale ({ 100.0f, 200.0f }, [&] (bool dark, float s, const juce::String& tag)
        {
            juce::Component board;
            // The board leaves a margin around both bars at scale s.
            board.setSize (juce::roundToInt (270 * s), juce::roundToInt (70 * s));
            board.addAndMakeVisible (outputs);
            board.addAndMakeVisible (sampleRate);
            outputs.setBounds (juce::roundToInt (10 * s), juce::roundToInt (5 * s), juce::roundToInt (240 * s), juce::roundToInt (26 * s));
            sampleRate.setBounds (juce::roundToInt (10 * s), juce::roundToInt (40 * s), juce::roundToInt (251 * s), juce::roundToInt (21 * s));
            const auto picture = snapshot (board, backgroundOf (dark));
            writeArtifact (picture, "bars-" + tag + ".png");

            // Both plates in the mode's colour on the background, and the rate's text on its plate.
            SCOPED_TRACE (tag);
            const juce::Colour plateColour (dark ? 0xff737b86 : 0xffb8bcbc);
            ASSERT_EQ (picture.getBounds(), board.getLocalBounds());
            EXPECT_EQ (picture.getPixelAt (2, 2), backgroundOf (dark));
            EXPECT_EQ (picture.getPixelAt (outputs.getX() + juce::roundToInt (120 * s), outputs.getBottom() - juce::roundToInt (4 * s)), plateColour);
            EXPECT_EQ (picture.getPixelAt (sampleRate.getRight() - juce::roundToInt (12 * s), sampleRate.getY() + juce::roundToInt (4 * s)), plateColour);
            const auto text = picture.getClippedImage (sampleRate.label.getBounds() + sampleRate.getPosition());
            // Fewer than 95 % of the label's pixels may match the plate colour, so some text must
            // be drawn over it.
            EXPECT_LT (countPixels (text, plateColour, 8, 255), text.getWidth() * text.getHeight() * 95 / 100);
            // The same two bars are added to a new board on each call, so they are taken off this
            // one first.
            board.removeAllChildren();
        });
}
