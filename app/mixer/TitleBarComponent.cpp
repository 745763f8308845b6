/*
 * Draws the mixer's title plate and its two dot buttons, scaled by the document's applicationScale
 * percentage. Clicks on both buttons go to buttonClicked, which tells the buttons apart by
 * component name and forwards to the enclosing DocumentWindow. While it exists, the component is
 * registered as a dark-mode listener; on each appearance change it swaps the plate colour and the
 * button pictures.
 */
#include "mixer/TitleBarComponent.h"

#include "BinaryData.h"
#include "mixer/GraphDocumentComponent.h"
#include "shell/HostStartup.h"

namespace
{
// The drawable is null if the data cannot be read as an image or a drawable.
std::unique_ptr<juce::Drawable> picture (const char* data, int size)
{
    return juce::Drawable::createFromImageData (data, (size_t) size);
}
} // namespace

TitleBarComponent::TitleBarComponent (GraphDocumentComponent* owner)
    : document (owner)
{
    lightCloseNormal = picture (BinaryData::titlebar_dot_svg, BinaryData::titlebar_dot_svgSize);
    lightCloseOver = picture (BinaryData::titlebar_close_over_svg, BinaryData::titlebar_close_over_svgSize);
    lightMinimiseNormal = picture (BinaryData::titlebar_dot_svg, BinaryData::titlebar_dot_svgSize);
    lightMinimiseOver = picture (BinaryData::titlebar_minimise_over_svg, BinaryData::titlebar_minimise_over_svgSize);
    darkCloseNormal = picture (BinaryData::titlebar_dot_svg, BinaryData::titlebar_dot_svgSize);
    darkCloseOver = picture (BinaryData::titlebar_close_over_svg, BinaryData::titlebar_close_over_svgSize);
    darkMinimiseNormal = picture (BinaryData::titlebar_dot_svg, BinaryData::titlebar_dot_svgSize);
    darkMinimiseOver = picture (BinaryData::titlebar_minimise_over_svg, BinaryData::titlebar_minimise_over_svgSize);

    const auto makeButton = [this] (const char* name, juce::Drawable* normal, juce::Drawable* over)
    {
        auto button = std::make_unique<juce::DrawableButton> (name, juce::DrawableButton::ImageStretched);
        addAndMakeVisible (*button);
        // The dots never take keyboard focus, so clicking them leaves the focus where it was.
        button->setWantsKeyboardFocus (false);
        // Buttons start with the light pictures; darkModeInternalChanged swaps them later.
        button->setImages (normal, over);
        button->addListener (this);
        return button;
    };
    closeButton = makeButton ("closeButton", lightCloseNormal.get(), lightCloseOver.get());
    minimizeButton = makeButton ("minimizeButton", lightMinimiseNormal.get(), lightMinimiseOver.get());

    // Without an application object the bar never registers and stays on the light look.
    if (auto* app = getAppIfAvailable())
        app->darkModeListeners.add (this);
}

TitleBarComponent::~TitleBarComponent()
{
    if (auto* app = getAppIfAvailable())
        app->darkModeListeners.remove (this);
    // Unregistering comes first, so no appearance change arrives while the buttons are being
    // reset.
    closeButton.reset();
    minimizeButton.reset();
}

void TitleBarComponent::paint (juce::Graphics& g)
{
    // applicationScale is a percentage: at 125 a 300 x 30 layout becomes a 375 x 37.5 plate with a
    // 12.5 corner radius, while the outline stays 1 px wide.
    const auto s = document->applicationScale / 100.0f;
    const juce::Rectangle<float> plate (0.0f, 0.0f, (float) layoutBounds.getWidth() * s, (float) layoutBounds.getHeight() * s);
    g.setColour (panelColour);
    g.fillRoundedRectangle (plate, 10.0f * s);
    g.drawRoundedRectangle (plate, 10.0f * s, 1.0f);
}

void TitleBarComponent::resized()
{
    const auto s = document->applicationScale / 100.0f;
    // Halves round up.
    const auto scaled = [s] (int v) { return (int) std::floor ((float) v * s + 0.5f); };
    // E.g. at scale 1.25, x 8 becomes 10, y 7 becomes 8.75 and rounds to 9, and the size 12
    // becomes 15.
    closeButton->setBounds (scaled (8), scaled (7), scaled (12), scaled (12));
    minimizeButton->setBounds (scaled (26), scaled (7), scaled (12), scaled (12));
}

void TitleBarComponent::buttonClicked (juce::Button* button)
{
    // Does nothing unless the bar sits inside a DocumentWindow; the names compared here must match
    // the names given in the constructor.
    auto* window = dynamic_cast<juce::DocumentWindow*> (getTopLevelComponent());
    if (button == nullptr || window == nullptr)
        return;

    if (button->getName() == "closeButton")
        window->closeButtonPressed();
    else if (button->getName() == "minimizeButton")
        window->minimiseButtonPressed();
}

void TitleBarComponent::darkModeInternalChanged (bool isDark)
{
    // The plate colour and both buttons' picture pairs are chosen by the same flag, then the plate
    // is repainted.
    panelColour = juce::Colour (isDark ? 0xff737b86 : 0xffb8bcbc);
    closeButton->setImages (isDark ? darkCloseNormal.get() : lightCloseNormal.get(), isDark ? darkCloseOver.get() : lightCloseOver.get());
    minimizeButton->setImages (isDark ? darkMinimiseNormal.get() : lightMinimiseNormal.get(),
                               isDark ? darkMinimiseOver.get() : lightMinimiseOver.get());
    repaint();
}
