#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/KestleGainProcessor.h"
#include "engine/VelmorAudioProcessorPlayer.h"
#include "base/DarkModeInternalListener.h"

#include <array>
#include <functional>
#include <vector>

class GraphDocumentComponent;
class GraphEditorPanel;

// The peak meter of a strip, on a -64 dB to 0 dB scale: it rises at once, falls by a quarter of its
// length per tick, and marks a clip that stays until the held peak is cleared (a reset or a click).
// It reads one of the processor player's channel tables at its index (kind 6 and 7 the application
// tables, 5 the microphone table, 8 the monitor table), or the average of the strip's Kestle gain
// meters (kinds 0 and 1, the soundboard). The strip's timer polls it; it never polls by itself.
class VelmorSimpleDeviceManagerLevelMeter : public juce::Component,
                                            public DarkModeInternalListener
{
public:
    VelmorSimpleDeviceManagerLevelMeter (VelmorAudioProcessorPlayer& player, int meterType, int channel,
                                         GraphDocumentComponent* document, std::function<void()> onReset);
    ~VelmorSimpleDeviceManagerLevelMeter() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void darkModeInternalChanged (bool isDark) override;

    // Reads (and clears) the current peak, moves the bar and repaints what changed. Does nothing
    // while the meter is not on screen: the peak gathered meanwhile shows at the first tick after.
    void timerWakeup();
    // Clears the held peak of the channel read (for every meter reading it) and the shown values.
    void resetPeakMeter();
    // The held peak of the channel read: the indexed entry, or the average of the enabled Kestle meters.
    float getPeakValue() const;
    // Takes the panel's Kestle gain processor meter that matches this meter's kind.
    void setProcessorManager (GraphEditorPanel* panel);

    // The level last read, in dB (-64 for silence).
    float getShownLevel() const { return currentDb; }
    // The bar's length in pixels along the meter.
    int getShownPixels() const { return shownLevel; }
    int getLength() const { return length; }
    int getEdge() const { return edge; }
    int getBarThickness() const { return barThickness; }

    VelmorAudioProcessorPlayer& player;
    GraphDocumentComponent* document;
    GraphEditorPanel* panel = nullptr;
    const int meterType;
    int channelIndex;
    // 1 horizontal, 0 vertical (the bar grows upward from the bottom).
    int orientation = 1;
    // When set the bar is drawn at 0.6 opacity.
    bool dimmed = false;
    std::vector<KestleGainProcessor::LevelMeter::Ptr> kestleMeters;
    // The player feeds its device-channel meters (kinds 5 to 8) only while a view holds them.
    VelmorAudioProcessorPlayer::LevelMeter::Ptr playerMeter;
    std::array<bool, 8> channelEnabled {};
    bool drawBackground = true;
    juce::Colour backgroundColour { 0xffdce0e0 };
    juce::Colour levelColour { 0xff68cd57 };
    juce::Colour clipColour { 0xffff0000 };
    std::function<void()> onReset;

private:
    // True for the soundboard's meters, which read the Kestle gain meters.
    bool readsKestleMeters() const noexcept { return meterType < 5; }
    float readPeak();
    // The held peak of the channel read, and clearing it.
    std::atomic<float>* heldPeakOfChannel() const;
    void clearHeldPeaks();
    // Pixels of the bar along the length, from the start (left, or bottom when vertical).
    juce::Rectangle<int> barArea (int from, int to) const;
    void clearShown();

    int shownLevel = 0;
    int lastShownLevel = 0;
    float currentDb = -64.0f;
    float lastDb = -64.0f;
    int edge = 3;
    int length = 0;
    float pixelsPerDb = 0.0f;
    int barThickness = 3;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmorSimpleDeviceManagerLevelMeter)
};
