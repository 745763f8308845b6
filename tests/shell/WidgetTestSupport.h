#pragma once

// An application object with its settings store (in a temporary home folder), its main window and
// mixer document, and its look-and-feel as the default, as at start-up.
#include "ShellTestSupport.h"
#include "TestSupport.h"

#include "mixer/GraphDocumentComponent.h"
#include "shell/HostStartup.h"
#include "shell/MainHostWindow.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace shelltest
{
class WidgetSession : public ::testing::Test
{
protected:
    // beforeMainWindow runs on the application once its settings store exists.
    explicit WidgetSession (const std::function<void (PluginHostApp&)>& beforeMainWindow = {});
    ~WidgetSession() override;

    GraphDocumentComponent& document() { return *app->mainWindow->graphHolder; }
    juce::PropertiesFile& settings() { return *app->appProperties->getUserSettings(); }
    VelmorLookAndFeel& lookAndFeel() { return app->lookAndFeel; }
    // Sets the scale the widgets read.
    void setScale (float percent) { document().applicationScale = percent; }
    // Tells every dark-mode listener, as the toolbar does.
    void tellMode (bool dark);
    // Runs the body in light and then dark mode at each scale, with the scale factor and a file-name
    // part such as "dark-200".
    void forEachModeAndScale (std::initializer_list<float> scales, const std::function<void (bool dark, float s, const juce::String& tag)>&);
    // The mixer's background behind the widgets in pictures.
    static juce::Colour backgroundOf (bool dark) { return juce::Colour (dark ? 0xff272b34 : 0xfff2f4f4); }

    pravel::test::TemporaryFolder home;
    std::unique_ptr<PluginHostApp> app;
};

// Pixels of the image within a small distance of the colour, at least as opaque as minAlpha.
int countPixels (const juce::Image&, juce::Colour, int tolerance = 6, int minAlpha = 255);
// The largest channel difference between two pictures of one size.
int largestDifference (const juce::Image&, const juce::Image&);
// The component drawn into an image of its size at 1:1, on a transparent background.
juce::Image render (juce::Component&);
// Whether two drawables draw the same pixels.
bool samePicture (const juce::Drawable* a, const juce::Drawable* b);
} // namespace shelltest
