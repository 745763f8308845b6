// Components and look-and-feels paint into images on the (virtual) display.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
class FlatLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    // Only the window background colour is overridden, so the swatch's fill colour can come from
    // nowhere but this look-and-feel.
    FlatLookAndFeel() { setColour (juce::ResizableWindow::backgroundColourId, juce::Colours::darkorange); }
};

class Swatch final : public juce::Component
{
public:
    void paint (juce::Graphics& g) override
    {
        // The whole area gets the look-and-feel colour, then a 10-pixel white band covers the left
        // edge; the test samples x = 2 (white) and x = 30 (orange).
        g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
        g.setColour (juce::Colours::white);
        g.fillRect (getLocalBounds().removeFromLeft (10));
    }
};
} // namespace

TEST (ComponentPaint, LookAndFeelColourReachesTheImage)
{
    FlatLookAndFeel laf;
    Swatch swatch;
    swatch.setLookAndFeel (&laf);
    swatch.setBounds (0, 0, 40, 20);

    // At scale 1.0 the image is 40 × 20, so pixel coordinates are component coordinates.
    const auto image = swatch.createComponentSnapshot (swatch.getLocalBounds(), true, 1.0f);
    // The component's pointer to laf is cleared once the snapshot exists.
    swatch.setLookAndFeel (nullptr);

    ASSERT_EQ (image.getWidth(), 40);
    EXPECT_EQ (image.getPixelAt (30, 10).getARGB(), juce::Colours::darkorange.getARGB());
    EXPECT_EQ (image.getPixelAt (2, 10).getARGB(), juce::Colours::white.getARGB());
}
