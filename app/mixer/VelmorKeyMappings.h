#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>

// The "Hot Keys" dialog's content: the key-mapping editor over the application's command key mappings,
// in the look-and-feel's colours, with a callback that runs when the content goes.
class VelmorKeyMappings : public juce::Component
{
public:
    VelmorKeyMappings (juce::KeyPressMappingSet& mappings, std::function<void()> onClose);
    ~VelmorKeyMappings() override;

    void lookAndFeelChanged() override;
    // The margin round the editor, in its background colour.
    void paint (juce::Graphics&) override;
    void resized() override;

    juce::KeyMappingEditorComponent editor;

private:
    juce::KeyPressMappingSet& keyMappings;
    std::function<void()> onClose;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmorKeyMappings)
};
