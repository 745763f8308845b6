/*
 * Paints the rounded plate behind the output strips' heading at the owning document's scale, and
 * switches its fill colour when the application's dark mode changes. The constructor and
 * destructor add and remove it as a dark-mode listener.
 */
#include "shell/OutputsBarComponent.h"

#include "mixer/GraphDocumentComponent.h"
#include "shell/HostStartup.h"

float documentScaleFactor (const GraphDocumentComponent* document)
{
    // A document scale of 125 gives a factor of 1.25.
    return document != nullptr ? document->applicationScale / 100.0f : 1.0f;
}

OutputsBarComponent::OutputsBarComponent (GraphDocumentComponent* ownerDocument)
    : owner (ownerDocument)
{
    if (auto* app = getAppIfAvailable())
        app->darkModeListeners.add (this);
}

OutputsBarComponent::~OutputsBarComponent()
{
    if (auto* app = getAppIfAvailable())
        app->darkModeListeners.remove (this);
}

void OutputsBarComponent::paint (juce::Graphics& g)
{
    const auto s = documentScaleFactor (owner);
    // Only the size of baseBounds, multiplied by the scale, is used here; the plate is drawn from
    // the component's own origin.
    const juce::Rectangle<float> plate (0.0f, 0.0f, (float) baseBounds.getWidth() * s, (float) baseBounds.getHeight() * s);
    g.setColour (colour);
    g.fillRoundedRectangle (plate, 10.0f * s);
    // The corner radius grows with the scale, but the outline stays 1 pixel wide.
    g.drawRoundedRectangle (plate, 10.0f * s, 1.0f);
}

void OutputsBarComponent::darkModeInternalChanged (bool isDark)
{
    colour = juce::Colour (isDark ? 0xff737b86 : 0xffb8bcbc);
    repaint();
}
