#pragma once

#include <juce_core/juce_core.h>

class PluginGraph;
namespace SessionFile
{
struct MixerContent;
}

// The mixer that shows a session: the session file's mixer part (window, strips, main chain) is
// its own. Implemented by the mixer document (GraphDocumentComponent), which sets itself as its
// session document's (PluginGraph::documentComponent) while it lives. Message thread.
class SessionDocument
{
public:
    virtual ~SessionDocument() = default;

    // Plug-in windows open only while the mixer is on screen.
    virtual bool isMixerShowing() const = 0;

    // Writes the mixer's elements ("PRAVEL", the strips, "MAINPLUGINSINFO") into the session tree,
    // after the plug-ins.
    virtual void writeMixer (juce::XmlElement& root) = 0;
    // Applies a checked tree's mixer part once its plug-ins are in the graph; the strips claim
    // their restored nodes from the session.
    virtual void restoreMixer (PluginGraph& session, const juce::XmlElement& root, const SessionFile::MixerContent&) = 0;

    // A session file was read: the device setup is applied again and the chains reconnected.
    virtual void sessionFileLoaded() = 0;
};
