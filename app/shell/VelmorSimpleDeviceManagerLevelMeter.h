#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/KestleGainProcessor.h"
#include "engine/VelmorAudioProcessorPlayer.h"
#include "shell/DarkModeInternalListener.h"

#include <array>
#include <functional>
#include <vector>

class GraphDocumentComponent;
class GraphEditorPanel;

// The peak meter of a strip. It reads one of the processor player's meters, chosen by its kind,
// at its source index, or the level meters of the strip's Kestle gain processor; the strip's
// timer polls it.
class VelmorSimpleDeviceManagerLevelMeter : public juce::Component,
                                            public DarkModeInternalListener
{
public:
    VelmorSimpleDeviceManagerLevelMeter (VelmorAudioProcessorPlayer& player, int meterType, int channel,
                                         GraphDocumentComponent* document, std::function<void()> onReset);
    ~VelmorSimpleDeviceManagerLevelMeter() override;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void darkModeInternalChanged (bool isDark) override;

    // Reads (and clears) the current peak and repaints.
    void timerWakeup();
    // Clears the shown and the held peak.
    void resetPeakMeter();
    // Takes the panel's Kestle gain processor meter that matches this meter's kind.
    void setProcessorManager (GraphEditorPanel* panel);

    // The shown level in dB, -64 for silence.
    float getShownLevel() const { return shownDb; }

    VelmorAudioProcessorPlayer& player;
    GraphDocumentComponent* document;
    GraphEditorPanel* panel = nullptr;
    const int meterType;
    int channelIndex;
    bool dimmed = false;
    std::vector<KestleGainProcessor::LevelMeter::Ptr> kestleMeters;
    // The player feeds its device-channel meters (kinds 5 to 8) only while a view holds them.
    VelmorAudioProcessorPlayer::LevelMeter::Ptr playerMeter;
    std::array<bool, 8> channelEnabled {};
    juce::Colour backgroundColour { 0xffdce0e0 };
    juce::Colour levelColour { 0xff68cd57 };
    std::function<void()> onReset;

private:
    float readPeak();
    float shownDb = -64.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmorSimpleDeviceManagerLevelMeter)
};
