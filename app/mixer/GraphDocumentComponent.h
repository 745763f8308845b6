#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "devices/VelmorAudioDeviceSettingsPanel.h"
#include "mixer/StripSessionChunk.h"

#include <array>
#include <memory>

class GraphEditorPanel;

// The mixer document: owns the engine objects and the strips and wires the session graph from the
// device routing. So far it holds only what the session document and the plug-in panels ask of it.
class GraphDocumentComponent : public juce::Component
{
public:
    static constexpr int numMonitorTracks = 4;
    static constexpr int numApplicationTracks = 8;
    static constexpr int numInputTracks = 6;

    GraphDocumentComponent();
    ~GraphDocumentComponent() override;

    // Applies the stored audio device setup; true when that changed the device configuration.
    bool updateAudioDeviceSetup();

    // Suspends the graph's processing and empties every panel's connection lists.
    void clearAllGraphConnectionsAndCaches();
    // Refill the panels' connection lists from the device routing.
    void refreshAllPravelInputConnections();
    void refreshAllPravelOutputConnections();

    // Stores the buffer size (0: the device's default) and, after the launch, applies it.
    void setBufferSize (int size);
    // Takes a rate from 44100 to 192000 for the master clock; others are ignored.
    void updateSampleRate (double rate, bool applyToMasterClock);
    // Stores the user-interface scale in percent.
    void setApplicationScale (float percent);
    // Recomputes the window size from the visible strips and the scale.
    void updateWindowSize (bool);
    // Applies the owning strip's mute to the panel's Kestle gain processor (input and application strips).
    void updateMute (GraphEditorPanel* panel);

    // While true, device-setup changes are only recorded, not applied: from construction until the
    // launch-time device setup has run.
    bool deviceSetupDeferred = true;

    // User-interface scale in percent.
    float applicationScale = 100.0f;
    int bufferSize = 0;
    juce::AudioDeviceManager::AudioDeviceSetup audioDeviceSetup;
    // The audio and MIDI device manager; not initialised here.
    std::unique_ptr<juce::AudioDeviceManager> deviceManager;
    // The device-routing service.
    std::unique_ptr<VelmorAudioDeviceSettingsPanel> deviceSettingsPanel;
    // The main plug-in chain; the session file records its slots 1 to 5.
    std::unique_ptr<GraphEditorPanel> mainPluginPanel;

    // The strips' session elements, kept until the strip pools exist.
    std::array<StripSessionChunk, numMonitorTracks> monitorTracks;
    std::array<StripSessionChunk, numApplicationTracks> applicationTracks;
    std::array<StripSessionChunk, numInputTracks> inputTracks;
    StripSessionChunk samplerTrack;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphDocumentComponent)
};
