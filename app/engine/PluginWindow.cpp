#include "engine/PluginWindow.h"

PluginWindow::PluginWindow (juce::AudioProcessorGraph::Node* n, Type t, juce::OwnedArray<PluginWindow>& windowList)
    : DocumentWindow (n->getProcessor() != nullptr ? n->getProcessor()->getName() : juce::String(),
                      juce::Colours::darkgrey, DocumentWindow::minimiseButton | DocumentWindow::closeButton),
      ownerWindowList (windowList),
      node (n),
      type (t)
{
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
