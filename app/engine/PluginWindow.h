#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The floating window of one graph node's editor, owned by the session document's window list.
// It keeps the node alive while it exists. Showing the editor and remembering the window's
// place in the node's properties come with the editor windows themselves.
class PluginWindow : public juce::DocumentWindow
{
public:
    enum class Type
    {
        normal = 0,
        generic,
        programs,
        audioIO,
        debug,
        numTypes
    };

    PluginWindow (juce::AudioProcessorGraph::Node* node, Type type, juce::OwnedArray<PluginWindow>& windowList);

    static juce::String getTypeName (Type);
    static juce::String getOpenProp (Type type) { return "uiopen_" + getTypeName (type); }

    juce::OwnedArray<PluginWindow>& ownerWindowList;
    const juce::AudioProcessorGraph::Node::Ptr node;
    const Type type;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginWindow)
};
