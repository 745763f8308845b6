#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The stream mix information shown in a call-out from the first monitor strip: one picture on an
// image button that covers the dialog; a click on it closes the call-out. The strip owns the picture
// it passes; onClose runs when the dialog goes.
class StreamMixInfoDialog : public juce::Component
{
public:
    explicit StreamMixInfoDialog (std::function<void()> onClose);
    ~StreamMixInfoDialog() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::DrawableButton imageButton { "streamMixInfoImage", juce::DrawableButton::ImageStretched };

private:
    std::function<void()> onClose;

    JUCE_DECLARE_NON_COPYABLE (StreamMixInfoDialog)
};
