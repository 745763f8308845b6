#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The update dialog's buttons: "Install" and "Remind me later" drawn as dark push buttons, "Don't
// ask again" as a tick box; sizes follow the interface scale.
class LatestVersionCheckerAndUpdaterLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ~LatestVersionCheckerAndUpdaterLookAndFeel() override;

    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;

    float scale = 1.0f;
};
