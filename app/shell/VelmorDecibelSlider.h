#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class GraphDocumentComponent;

// The kind of strip a decibel slider is made for; the slider keeps no use of it.
using eApplication = int;

// The volume fader of the mixer strips, valued in decibels: reports mouse hover to its owner, and a
// right click starts MIDI learn for the control instead of moving it.
class VelmorDecibelSlider : public juce::Slider
{
public:
    explicit VelmorDecibelSlider (eApplication kind, std::function<void()> onEnter = {}, std::function<void()> onExit = {});

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    // Decibels with two decimals, "-inf dB" at the range start and below; "-inf" (any case) reads back
    // as the range start, anything else as the number the text starts with.
    double getValueFromText (const juce::String& text) override;
    juce::String getTextFromValue (double value) override;

    // Set by the strip that configures the slider; null until then.
    GraphDocumentComponent* owner = nullptr;
    std::function<void()> onMouseEnter;
    std::function<void()> onMouseExit;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmorDecibelSlider)
};
