#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "base/DarkModeInternalListener.h"

class GraphDocumentComponent;

// The rounded plate behind the heading of the output strips. It joins the application's dark-mode
// listeners when built and leaves them when destroyed; the document lays it out from baseBounds.
class OutputsBarComponent : public juce::Component,
                            public DarkModeInternalListener
{
public:
    explicit OutputsBarComponent (GraphDocumentComponent* owner);
    ~OutputsBarComponent() override;

    void paint (juce::Graphics&) override;
    void darkModeInternalChanged (bool isDark) override;

    GraphDocumentComponent* owner;
    // The rectangle at 100 % scale.
    juce::Rectangle<int> baseBounds { 200, 0, 240, 26 };
    juce::Colour colour { 0xffb8bcbc };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputsBarComponent)
};

// The user-interface scale of a document as a factor (1 without a document).
float documentScaleFactor (const GraphDocumentComponent* document);
