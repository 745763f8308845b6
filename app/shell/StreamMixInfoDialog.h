#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The stream mix information shown in a call-out from a monitor strip: one picture, stretched over
// the whole dialog on an image button; a click on it closes the call-out. onClose runs when the
// dialog goes.
class StreamMixInfoDialog : public juce::Component
{
public:
    explicit StreamMixInfoDialog (std::function<void()> onClose);
    ~StreamMixInfoDialog() override;

    void resized() override;

    std::unique_ptr<juce::Drawable> picture;
    juce::DrawableButton button { {}, juce::DrawableButton::ImageStretched };

private:
    std::function<void()> onClose;

    JUCE_DECLARE_NON_COPYABLE (StreamMixInfoDialog)
};
