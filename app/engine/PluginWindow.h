#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The floating window of one graph node's editor, owned by the session document's window list.
// It keeps the node alive while it exists and remembers its place, size and open state in the
// node's properties, so a window reopens where it was and the session file knows it was open.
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

    // Shows the processor's editor for a normal window, the framework's generic editor of its
    // parameters when it has none of its own; placing, showing and listing the window is the
    // session document's (getOrCreateWindowFor).
    PluginWindow (juce::AudioProcessorGraph::Node* node, Type type, juce::OwnedArray<PluginWindow>& windowList);
    ~PluginWindow() override;

    // Moves and sizes the window as the node's properties remember it; a missing position is random
    // within the first 500 pixels.
    void placeFromProperties();

    static juce::String getTypeName (Type);
    static juce::String getOpenProp (Type type) { return "uiopen_" + getTypeName (type); }
    static juce::String getLastXProp (Type type) { return "uiLastX_" + getTypeName (type); }
    static juce::String getLastYProp (Type type) { return "uiLastY_" + getTypeName (type); }
    static juce::String getWindowWidthProp (Type type) { return "uiWidth_" + getTypeName (type); }
    static juce::String getWindowHeightProp (Type type) { return "uiHeight_" + getTypeName (type); }

    // Editors show at their own size whatever the interface scale.
    float getDesktopScaleFactor() const override { return 1.0f; }
    void moved() override;
    void closeButtonPressed() override;

    juce::OwnedArray<PluginWindow>& ownerWindowList;
    const juce::AudioProcessorGraph::Node::Ptr node;
    const Type type;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginWindow)
};
