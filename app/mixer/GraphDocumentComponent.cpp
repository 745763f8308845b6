#include "mixer/GraphDocumentComponent.h"

#include "engine/GraphEditorPanel.h"
#include "juce/CoreAudioDeviceManager.h"

GraphDocumentComponent::GraphDocumentComponent()
    : deviceManager (pravel::platform::createAudioDeviceManager())
{
    deviceSettingsPanel = std::make_unique<VelmorAudioDeviceSettingsPanel> (*this);

    for (size_t i = 0; i < monitorTracks.size(); ++i)
        monitorTracks[i].index = (int) i;
    for (size_t i = 0; i < applicationTracks.size(); ++i)
        applicationTracks[i].index = (int) i;
    for (size_t i = 0; i < inputTracks.size(); ++i)
        inputTracks[i].index = (int) i;
}

GraphDocumentComponent::~GraphDocumentComponent() = default;

// Without device routing there is no device setup to apply and no panel to wire yet.
bool GraphDocumentComponent::updateAudioDeviceSetup() { return false; }
void GraphDocumentComponent::clearAllGraphConnectionsAndCaches() {}
void GraphDocumentComponent::refreshAllPravelInputConnections() {}
void GraphDocumentComponent::refreshAllPravelOutputConnections() {}

void GraphDocumentComponent::setBufferSize (int size)
{
    audioDeviceSetup.bufferSize = size;
    bufferSize = size;

    if (! deviceSetupDeferred)
        updateAudioDeviceSetup();
}

void GraphDocumentComponent::updateSampleRate (double rate, bool applyToMasterClock)
{
    if (rate < 44100.0 || rate > 192000.0)
        return;

    if (applyToMasterClock && deviceSettingsPanel != nullptr)
        deviceSettingsPanel->masterClockNominalSampleRate = rate;
}

void GraphDocumentComponent::setApplicationScale (float percent)
{
    applicationScale = percent;
}

// The window's size follows the strips, which are not built yet.
void GraphDocumentComponent::updateWindowSize (bool) {}
// The strips and their mute buttons come with the strip pools; until then no panel has a strip mute.
void GraphDocumentComponent::updateMute (GraphEditorPanel*) {}
