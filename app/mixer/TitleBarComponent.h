#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "base/DarkModeInternalListener.h"

#include <memory>

class GraphDocumentComponent;

// The mixer's own title band: a tinted rounded plate with a close dot (hides the application) and a
// minimise dot at its left end.
class TitleBarComponent : public juce::Component,
                          public juce::Button::Listener,
                          public DarkModeInternalListener
{
public:
    explicit TitleBarComponent (GraphDocumentComponent* document);
    ~TitleBarComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void darkModeInternalChanged (bool isDark) override;

    // The layout rectangle in design units; the mixer's window sizing rewrites its width.
    juce::Rectangle<int> layoutBounds;
    juce::Colour panelColour { 0xffb8bcbc };

    std::unique_ptr<juce::DrawableButton> closeButton, minimizeButton;

private:
    GraphDocumentComponent* document;
    // Normal and hover pictures of both dots, for each appearance.
    std::unique_ptr<juce::Drawable> lightCloseNormal, lightCloseOver, lightMinimiseNormal, lightMinimiseOver;
    std::unique_ptr<juce::Drawable> darkCloseNormal, darkCloseOver, darkMinimiseNormal, darkMinimiseOver;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TitleBarComponent)
};
