#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A translucent layer the main window lays over itself while a dialog is up. With closeOnClick, a
// click on the layer itself (or on its first child) hides it; clicks on anything above it do not.
class DialogDimLayer : public juce::Component
{
public:
    static constexpr juce::uint32 dimColour = 0x70000000;

    explicit DialogDimLayer (bool closeOnClick);

    // Gives the layer the size of the component it dims, keeping its position, and shows it in front
    // of that component's other children.
    void showOver (const juce::Component& dimmed);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

    const bool closeOnClick;
};
