#pragma once

#include <juce_core/juce_core.h>

// A channel strip as the session file sees it: it writes its own element and reads one back.
class SessionStrip
{
public:
    virtual ~SessionStrip() = default;

    // Writes the strip's attributes (its pool "index" among them), children and slot bindings.
    virtual void getTrackChunk (juce::XmlElement* element) = 0;
    // Applies an element the session reader has checked.
    virtual void setTrackChunk (juce::XmlElement* element) = 0;
    // The file being read holds no element for this strip: its plug-in slots let go of the old
    // session's nodes, whose ids restored plug-ins may now carry.
    virtual void emptyPluginSlots() = 0;

    // The listen-to toggle (monitor strips A, B and C); other strips have none.
    virtual bool getListenTo() const { return false; }
    // Sets the toggle without notification and shows it; the document applies it afterwards.
    virtual void setListenTo (bool) {}
};
