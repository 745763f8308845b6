#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The "MIDI Setup" dialog's content until the mixer's own MIDI device panel is in: it names what the
// panel offers and runs onClose when it goes (the opener's dialog-open flag).
class MidiSetupPlaceholder : public juce::Component
{
public:
    explicit MidiSetupPlaceholder (std::function<void()> onClose);
    ~MidiSetupPlaceholder() override;

    void resized() override;

    juce::Label inputsLabel { {}, "Active MIDI inputs:" };

private:
    std::function<void()> onClose;

    JUCE_DECLARE_NON_COPYABLE (MidiSetupPlaceholder)
};
