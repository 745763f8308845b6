/*
 * Provides scaffolding for widget tests. WidgetSession builds a PluginHostApp under the session's
 * home folder, installs its look-and-feel and main window, and tears them down in reverse order.
 * It can also cycle through light and dark mode at several scales, so that one test body runs once
 * for each combination. The free functions paint components or drawables into ARGB images, then
 * count pixels that match a colour or report the largest channel difference between two images.
 */
#include "WidgetTestSupport.h"

#include "system/HomeFolder.h"

namespace shelltest
{
WidgetSession::WidgetSession (const std::function<void (PluginHostApp&)>& beforeMainWindow)
{
    // The home folder is redirected before the app and its settings store exist.
    pravel::platform::setHomeFolderForTesting (home.get().getFullPathName().toStdString());
    app = std::make_unique<PluginHostApp>();
    app->createSettingsStore();
    // The optional hook runs after the settings store exists but before the main window is built.
    if (beforeMainWindow)
        beforeMainWindow (*app);
    juce::LookAndFeel::setDefaultLookAndFeel (&app->lookAndFeel);
    app->mainWindow = std::make_unique<MainHostWindow>();
    // The look-and-feel keeps a raw pointer to the window, so the destructor clears it before
    // resetting the app.
    app->lookAndFeel.mainWindow = app->mainWindow.get();
}

WidgetSession::~WidgetSession()
{
    juce::PopupMenu::dismissAllActiveMenus();
    // Pumping the message loop lets the menu dismissal complete while the window still exists.
    pravel::test::runMessageLoopFor (10);
    app->lookAndFeel.mainWindow = nullptr;
    app.reset();
    pravel::test::runMessageLoopFor (10);
    // The home folder is restored only after the app has been destroyed.
    pravel::platform::setHomeFolderForTesting ({});
}

void WidgetSession::tellMode (bool dark)
{
    app->isDarkMode = dark;
    app->darkModeListeners.call ([dark] (DarkModeInternalListener& l) { l.darkModeInternalChanged (dark); });
}

void WidgetSession::forEachModeAndScale (std::initializer_list<float> scales,
                                         const std::function<void (bool, float, const juce::String&)>& body)
{
    for (const bool dark : { false, true })
        for (const auto scale : scales)
        {
            tellMode (dark);
            setScale (scale);
            // Scales are given as percentages. For example, 150 in dark mode passes 1.5 and
            // "dark-150". The int cast truncates, so 125.5 would be labelled "125".
            body (dark, scale / 100.0f, juce::String (dark ? "dark-" : "light-") + juce::String ((int) scale));
        }
}

int countPixels (const juce::Image& image, juce::Colour colour, int tolerance, int minAlpha)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            // The colour's own alpha is ignored. Only the pixel's alpha is checked against
            // minAlpha.
            if (p.getAlpha() >= minAlpha && std::abs (p.getRed() - colour.getRed()) <= tolerance
                && std::abs (p.getGreen() - colour.getGreen()) <= tolerance && std::abs (p.getBlue() - colour.getBlue()) <= tolerance)
                ++count;
        }
    return count;
}

int largestDifference (const juce::Image& a, const juce::Image& b)
{
    // 256 is larger than any possible channel difference (at most 255), so a size mismatch fails
    // every tolerance check.
    if (a.getBounds() != b.getBounds())
        return 256;
    int largest = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            largest = std::max ({ largest, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                  std::abs (p.getBlue() - q.getBlue()), std::abs (p.getAlpha() - q.getAlpha()) });
        }
    return largest;
}

juce::Image render (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    // Passing true ignores the component's own alpha level while painting.
    component.paintEntireComponent (g, true);
    return image;
}

bool samePicture (const juce::Drawable* a, const juce::Drawable* b)
{
    // Two nulls count as the same picture, but one null never does.
    if (a == nullptr || b == nullptr)
        return a == b;
    const auto draw = [] (const juce::Drawable& d)
    {
        // Both drawables go onto a fixed 60x60 canvas, so anything outside it is not compared.
        juce::Image image (juce::Image::ARGB, 60, 60, true);
        juce::Graphics g (image);
        d.draw (g, 1.0f);
        return image;
    };
    return largestDifference (draw (*a), draw (*b)) == 0;
}
} // namespace shelltest
