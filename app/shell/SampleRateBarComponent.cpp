/*
 * Paints a plate under one label, with sizes scaled by the owner document's scale factor and a
 * colour set by the app's dark mode. The component joins the app's dark-mode listeners when an app
 * is available and leaves them when it is destroyed.
 */
#include "shell/SampleRateBarComponent.h"

#include "shell/HostStartup.h"
#include "shell/OutputsBarComponent.h"

SampleRateBarComponent::SampleRateBarComponent (GraphDocumentComponent* ownerDocument)
    : owner (ownerDocument)
{
    addAndMakeVisible (label);
    if (auto* app = getAppIfAvailable())
        app->darkModeListeners.add (this);
}

SampleRateBarComponent::~SampleRateBarComponent()
{
    if (auto* app = getAppIfAvailable())
        app->darkModeListeners.remove (this);
}

void SampleRateBarComponent::paint (juce::Graphics& g)
{
    const auto s = documentScaleFactor (owner);
    const auto w = (float) baseBounds.getWidth() * s;
    const auto h = (float) baseBounds.getHeight() * s;
    juce::Path plate;
    // Only the two bottom corners are rounded, with a radius of 10 times the scale.
    plate.addRoundedRectangle (0.0f, 0.0f, w, h, 10.0f * s, 10.0f * s, false, false, true, true);
    g.setColour (colour);
    g.fillPath (plate);
}

void SampleRateBarComponent::resized()
{
    const auto s = documentScaleFactor (owner);
    label.setBounds (juce::roundToInt (14.0f * s), juce::roundToInt (2.0f * s), juce::roundToInt (200.0f * s), juce::roundToInt (12.0f * s));
}

void SampleRateBarComponent::darkModeInternalChanged (bool isDark)
{
    // Repaints so the new colour shows at once.
    colour = juce::Colour (isDark ? 0xff737b86 : 0xffb8bcbc);
    repaint();
}
