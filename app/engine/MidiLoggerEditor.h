#pragma once

#include "engine/MidiLoggerPluginDemoProcessor.h"
#include "engine/MidiTable.h"

// The logger's editor: the table and a button that empties it; its size lives in the
// processor's state.
class MidiLoggerPluginDemoProcessor::Editor final : public juce::AudioProcessorEditor,
                                                    private juce::Value::Listener
{
public:
    explicit Editor (MidiLoggerPluginDemoProcessor& ownerIn);
    ~Editor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    MidiTable& getTable() { return table; }
    juce::TextButton& getClearButton() { return clearButton; }

private:
    void valueChanged (juce::Value&) override;

    MidiLoggerPluginDemoProcessor& owner;
    MidiTable table { owner.model };
    juce::TextButton clearButton { "Clear" };
    juce::Value lastUIWidth, lastUIHeight;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Editor)
};
