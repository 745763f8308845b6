/*
 * Implements the editor window of one graph node. The node's properties, keyed by window type, are
 * the state it shares with the session. placeFromProperties reads the position and size back from
 * them. moved and the destructor write them, and closeButtonPressed clears the open flag before
 * the owner list deletes the window.
 */
#include "engine/PluginWindow.h"

#include "engine/PluginTexts.h"

namespace
{
int positionFromProperty (const juce::NamedValueSet& properties, const juce::String& name)
{
    // A stored value wins. A missing one gives a random offset from 0 to 499.
    if (const auto* value = properties.getVarPointer (name))
        return (int) *value;

    return juce::Random::getSystemRandom().nextInt (500);
}
} // namespace

PluginWindow::PluginWindow (juce::AudioProcessorGraph::Node* n, Type t, juce::OwnedArray<PluginWindow>& windowList)
    : DocumentWindow (n->getProcessor() != nullptr ? pluginNameOf (*n->getProcessor()) : juce::String(),
                      juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                      DocumentWindow::minimiseButton | DocumentWindow::closeButton),
      ownerWindowList (windowList),
      node (n),
      type (t)
{
    setUsingNativeTitleBar (true);

    if (type == Type::normal)
    {
        // The framework registers a new editor as current under the processor's own lock. A plug-in
        // without an editor of its own (most LV2 plug-ins here) shows its parameters in the
        // framework's generic editor instead of an empty window.
        if (auto* processor = node->getProcessor())
        {
            juce::AudioProcessorEditor* editor = processor->createEditorIfNeeded();
            if (editor == nullptr)
                editor = new juce::GenericAudioProcessorEditor (*processor);
            setContentOwned (editor, true); // the window follows the editor's size from now on
        }
    }
}

void PluginWindow::placeFromProperties()
{
    const auto& properties = node->properties;
    const auto x = positionFromProperty (properties, getLastXProp (type));
    const auto y = positionFromProperty (properties, getLastYProp (type));
    setTopLeftPosition (x, y);

    const auto width = (int) properties.getWithDefault (getWindowWidthProp (type), 0);
    const auto height = (int) properties.getWithDefault (getWindowHeightProp (type), 0);
    // A width or height of 0 (the default) means none was saved, so the editor's own size is kept.
    // resized is called at once so the content follows the restored size.
    if (width > 0 && height > 0)
    {
        setSize (width, height);
        resized();
    }
}

PluginWindow::~PluginWindow()
{
    node->properties.set (getWindowWidthProp (type), getWidth());
    node->properties.set (getWindowHeightProp (type), getHeight());
    // The size is saved while the window still has it. The content was set as owned, so clearing
    // it deletes the editor.
    clearContentComponent();
}

void PluginWindow::moved()
{
    node->properties.set (getLastXProp (type), getX());
    node->properties.set (getLastYProp (type), getY());
}

void PluginWindow::closeButtonPressed()
{
    node->properties.set (getOpenProp (type), false);
    // Removing the window from the owner list deletes it, so no member may be used after this
    // line.
    ownerWindowList.removeObject (this);
}

juce::String PluginWindow::getTypeName (Type type)
{
    switch (type)
    {
        case Type::normal:   return "Normal";
        case Type::generic:  return "Generic";
        case Type::programs: return "Programs";
        case Type::audioIO:  return "IO";
        case Type::debug:    return "Debug";
        case Type::numTypes: break;
    }
    return {};
}
