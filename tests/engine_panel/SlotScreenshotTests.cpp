// A picture of a chain with three loaded slots, light and dark side by side, kept in the build
// folder as a test artifact.
#include "PanelTestSupport.h"

#include "TestSupport.h"

using namespace paneltest;

namespace
{
class SlotScreenshot : public PanelSession
{
};

// Draws the panel onto a canvas 40 pixels larger each way, filled with the background, with the
// panel at (20, 20). A 280 x 260 panel gives a 320 x 300 image, so pixel positions taken from the
// panel need 20 added.
juce::Image snapshot (GraphEditorPanel& panel, juce::Colour background)
{
    juce::Image image (juce::Image::ARGB, panel.getWidth() + 40, panel.getHeight() + 40, true);
    juce::Graphics g (image);
    g.fillAll (background);
    g.drawImageAt (panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f), 20, 20);
    return image;
}

void setDarkMode (PluginHostApp& app, bool dark)
{
    app.isDarkMode = dark;
    // The flag changes before the listeners are told, and each registered listener is called with
    // the new mode.
    app.darkModeListeners.call ([dark] (DarkModeInternalListener& l) { l.darkModeInternalChanged (dark); });
}
} // namespace

TEST_F (SlotScreenshot, ThreeLoadedSlotsInLightAndDarkMode)
{
    auto panel = makePanel (GraphEditorPanel::applicationPanel);
    // At scale 4 the bounds are the panel's 70 x 65 units times 4, so 280 x 260 pixels.
    panel->getScale = [] { return 4.0f; };
    panel->setBounds (0, 0, 70 * 4, 65 * 4);

    ASSERT_NE (load (*panel, 1, gainFixtureDescription()), 0u);
    ASSERT_NE (load (*panel, 2, internalDescription ("Voice Tressel")), 0u);
    ASSERT_NE (load (*panel, 3, internalDescription ("Voice Lumace")), 0u);
    panel->setPluginComponentBypassState (2, true);

    setDarkMode (*app, false);
    const auto light = snapshot (*panel, juce::Colour (0xfff4f5f7));
    setDarkMode (*app, true);
    const auto dark = snapshot (*panel, juce::Colour (0xff272b34));

    // Both snapshots share one height because they come from the same panel.
    juce::Image both (juce::Image::ARGB, light.getWidth() + dark.getWidth(), light.getHeight(), true);
    {
        juce::Graphics g (both);
        g.drawImageAt (light, 0, 0);
        g.drawImageAt (dark, light.getWidth(), 0);
    }

    const juce::File folder (PRAVEL_TEST_ARTIFACT_DIR);
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("plugin_panel_light_dark.png");
    // A stream opened on an existing file writes after its old contents, so any earlier picture
    // goes first.
    file.deleteFile();
    {
        juce::FileOutputStream stream (file);
        ASSERT_TRUE (stream.openedOk());
        juce::PNGImageFormat png;
        ASSERT_TRUE (png.writeImageToStream (both, stream));
    }
    EXPECT_GT (file.getSize(), 1000);

    // The modes differ where a hosted plug-in shows (green in light, amber in dark); the voice
    // processors' badges keep their black band in both.
    const auto onOffCentre = juce::Point<int> (20 + 8 * 4, 20 + 2 * 4);
    // Panel unit (8, 2) at scale 4 plus the 20-pixel margin gives pixel (52, 28).
    EXPECT_GT (light.getPixelAt (onOffCentre.x, onOffCentre.y).getGreen(), light.getPixelAt (onOffCentre.x, onOffCentre.y).getRed());
    EXPECT_GT (dark.getPixelAt (onOffCentre.x, onOffCentre.y).getRed(), dark.getPixelAt (onOffCentre.x, onOffCentre.y).getBlue());
    // Panel unit (27, 38) times 4 plus 20 gives pixel (128, 172).
    const auto bandCentre = juce::Point<int> (20 + (16 + 11) * 4, 20 + (23 + 15) * 4);
    EXPECT_LT (light.getPixelAt (bandCentre.x, bandCentre.y).getBrightness(), 0.2f);
    EXPECT_LT (dark.getPixelAt (bandCentre.x, bandCentre.y).getBrightness(), 0.2f);

    // This leaves the application in light mode for whatever runs next.
    setDarkMode (*app, false);
}
