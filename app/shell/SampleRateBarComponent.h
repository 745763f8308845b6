#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "base/DarkModeInternalListener.h"

class GraphDocumentComponent;

// The plate with rounded lower corners at the foot of the mixer that carries the sample-rate label,
// which the document writes. A dark-mode listener from construction to destruction.
class SampleRateBarComponent : public juce::Component,
                               public DarkModeInternalListener
{
public:
    explicit SampleRateBarComponent (GraphDocumentComponent* owner);
    ~SampleRateBarComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void darkModeInternalChanged (bool isDark) override;

    GraphDocumentComponent* owner;
    juce::Label label;
    // The rectangle at 100 % scale.
    juce::Rectangle<int> baseBounds { 0, 476, 251, 21 };
    juce::Colour colour { 0xffb8bcbc };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleRateBarComponent)
};
