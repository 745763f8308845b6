#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>

// The "Hot Keys" dialog's content until the mixer's own key-mapping panel is in: the framework's
// key-mapping editor over the application's mappings, with the reset button; it keeps mapped keys
// working while it has the focus. onClose runs when it goes.
class HotKeysPlaceholder : public juce::Component
{
public:
    HotKeysPlaceholder (juce::KeyPressMappingSet& mappings, std::function<void()> onClose);
    ~HotKeysPlaceholder() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::KeyMappingEditorComponent editor;

private:
    juce::KeyPressMappingSet& mappings;
    std::function<void()> onClose;

    JUCE_DECLARE_NON_COPYABLE (HotKeysPlaceholder)
};
