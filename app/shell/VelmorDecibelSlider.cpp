#include "shell/VelmorDecibelSlider.h"

#include "mixer/GraphDocumentComponent.h"

VelmorDecibelSlider::VelmorDecibelSlider (eApplication, std::function<void()> onEnter, std::function<void()> onExit)
    : onMouseEnter (std::move (onEnter)),
      onMouseExit (std::move (onExit))
{
}

void VelmorDecibelSlider::mouseEnter (const juce::MouseEvent&)
{
    if (onMouseEnter)
        onMouseEnter();
}

void VelmorDecibelSlider::mouseExit (const juce::MouseEvent&)
{
    if (onMouseExit)
        onMouseExit();
}

void VelmorDecibelSlider::mouseDown (const juce::MouseEvent& event)
{
    if (juce::ModifierKeys::currentModifiers.isRightButtonDown())
    {
        if (owner != nullptr)
            owner->handleMidiLearn (this);
        return;
    }

    juce::Slider::mouseDown (event);
}

double VelmorDecibelSlider::getValueFromText (const juce::String& text)
{
    const auto number = text.upToFirstOccurrenceOf ("dB", false, false).trim();
    if (number.equalsIgnoreCase ("-INF"))
        return getMinimum();
    return number.getDoubleValue();
}

juce::String VelmorDecibelSlider::getTextFromValue (double value)
{
    return juce::Decibels::toString (value, 2, getMinimum(), true, "-inf");
}
