/*
 * Dims a component: showOver gives the layer the component's size and raises it, paint fills it
 * with dimColour, and mouseDown hides it when closeOnClick is set.
 */
#include "shell/DialogDimLayer.h"

DialogDimLayer::DialogDimLayer (bool closeOnClickToUse)
    : closeOnClick (closeOnClickToUse)
{
}

void DialogDimLayer::showOver (const juce::Component& dimmed)
{
    setSize (dimmed.getWidth(), dimmed.getHeight());
    setVisible (true);
    // Over the window's content, which it dims; it waits behind it while hidden.
    toFront (false);
}

void DialogDimLayer::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (dimColour));
}

void DialogDimLayer::mouseDown (const juce::MouseEvent& e)
{
    if (! closeOnClick || ! isVisible())
        return;

    // Only a click that began on the layer or its first child hides it.
    if (e.originalComponent == this || (getNumChildComponents() > 0 && e.originalComponent == getChildComponent (0)))
        setVisible (false);
}
