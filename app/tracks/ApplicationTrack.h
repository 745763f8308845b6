#pragma once

#include "mixer/StripSessionChunk.h"
#include "tracks/Track.h"

// The least form of an application strip: one application's captured audio. It keeps its session element in a
// StripSessionChunk until the strip's own controls read and write it.
class ApplicationTrack : public Track
{
public:
    ApplicationTrack (int poolIndex, GraphDocumentComponent& document, PluginGraph& graph);
    ~ApplicationTrack() override;

    StripSessionChunk sessionChunk;

    // The application choice. The base's main drop-down is the application drop-down; the mixer
    // document's routing reads its text and sets the fader, icon, name label and tooltip.
    // Rebuilds the drop-down from the document's application list, keeping the chosen text.
    void updateClientDropDownList();
    void setApplicationDropDownTooltip (const juce::String& text);
    // The drop-down's order: case ignored, the no-device text last.
    static bool cicompare (const juce::String& a, const juce::String& b);
    // The application last taken over from the drop-down.
    juce::String selectedApplicationName;

private:
    void initApplicationChoice();
    void applicationChosen();

public:

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ApplicationTrack)
};
