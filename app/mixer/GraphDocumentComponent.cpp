#include "mixer/GraphDocumentComponent.h"

#include "devices/VelmorAggregatedDevice.h"
#include "engine/GraphEditorPanel.h"
#include "juce/CoreAudioDeviceManager.h"
#include "mixer/Commands.h"
#include "mixer/TracksOptionsComponent.h"
#include "recorder/AudioRecorder.h"
#include "recorder/AudioRecorderComponent.h"
#include "remote/OscComponent.h"
#include "shell/HostStartup.h"
#include "sampler/SamplerTrack.h"
#include "tracks/ApplicationTrack.h"
#include "tracks/InputTrack.h"
#include "tracks/MonitorTrack.h"

namespace
{
bool doublePrecisionSetting()
{
    auto* settings = getUserSettingsIfAvailable();
    return settings != nullptr && settings->getBoolValue ("doublePrecisionProcessing", false);
}

bool numericSetting (const char* key, const char* fallback)
{
    auto* settings = getUserSettingsIfAvailable();
    const auto text = settings != nullptr ? settings->getValue (key, fallback) : juce::String (fallback);
    return text.getIntValue() != 0;
}
} // namespace

GraphDocumentComponent::GraphDocumentComponent()
    : graphPlayer (doublePrecisionSetting()),
      deviceManager (pravel::platform::createAudioDeviceManager())
{
    setDefaultOutputAudioDevice = numericSetting ("setDefaultOutputAudioDevice", "1");
    setDefaultInputAudioDevice = numericSetting ("setDefaultInputAudioDevice", "0");

    assignMyCAHALAudioDeviceDeviceID();
    registerMyCAHALAudioDeviceDeviceID();
    clearCaptureDeviceBuffers();

    bool answered = false;
    const auto driver = findDriverControlDevice (answered);
    if (answered)
    {
        if (driver == 0)
            showDriversNotInstalledMessageAndQuit();
        driverControlDeviceId = driver;
    }

    attachToDeviceManager();
    midiCollector.reset (sampleRate);

    {
        const juce::MessageManagerLock lock;
        deviceManager->getAvailableDeviceTypes();
        audioDeviceSetup = deviceManager->getAudioDeviceSetup();
        deviceSettingsPanel = std::make_unique<VelmorAudioDeviceSettingsPanel> (*this);
    }
    addAndMakeVisible (*deviceSettingsPanel);
    deviceSettingsPanel->updateAllControls (false);

    sleepWakeupListener.registerForSystemPower (this);

    auto& aggregates = VelmorAggregatedDevice::getInstance();
    aggregates.onDriftPending = [this] (bool pending) { driftRetryPending = pending; };
    aggregates.onMasterClockPending = [this] (bool pending) { masterClockRetryPending = pending; };
    aggregates.settingsPanel = deviceSettingsPanel.get();
    audioRecorderComponent = std::make_unique<AudioRecorderComponent> (*deviceSettingsPanel, *this);
    audioRecorderComponent->designBounds = { 268, 440, 240, 57 };
    addAndMakeVisible (*audioRecorderComponent);
    // After every device block the recorder takes the raw inputs and the finished outputs.
    graphPlayer.setChainedCallback (audioRecorderComponent->audioRecorder.get());

    for (size_t i = 0; i < monitorTracks.size(); ++i)
        monitorTracks[i].index = (int) i;
    for (size_t i = 0; i < applicationTracks.size(); ++i)
        applicationTracks[i].index = (int) i;
    for (size_t i = 0; i < inputTracks.size(); ++i)
        inputTracks[i].index = (int) i;

    addChildComponent (sampleRateLabel);
    oscComponent = std::make_unique<OscComponent>();

    fillApplicationsList();
}

GraphDocumentComponent::~GraphDocumentComponent()
{
    routeChosenApplicationsToParking();
    removeCaptureDeviceListeners();
    cancelPendingUpdate();
    if (! deviceSetupDeferred && deviceSettingsPanel != nullptr)
    {
        if (setDefaultOutputAudioDevice)
            deviceSettingsPanel->unsetDefaultAudioDevice (false);
        if (setDefaultInputAudioDevice)
            deviceSettingsPanel->unsetDefaultAudioDevice (true);
    }
    // The strips use the routing service and the player; they go first.
    rawInputMeters.fill (nullptr);
    applicationTrackPool.clear();
    inputTrackPool.clear();
    monitorTrackPool.clear();

    auto& aggregates = VelmorAggregatedDevice::getInstance();
    if (aggregates.settingsPanel == deviceSettingsPanel.get())
    {
        aggregates.destroyAggregateDevice (aggregates.inputAggregateNames, true);
        aggregates.destroyAggregateDevice (aggregates.outputAggregateNames, false);
        // The callbacks point at this document; a newer document installs its own.
        aggregates.onDriftPending = nullptr;
        aggregates.onMasterClockPending = nullptr;
    }

    if (deviceManager != nullptr)
    {
        deviceManager->closeAudioDevice();
        detachFromDeviceManager();
    }
    graphPlayer.setChainedCallback (nullptr);

    // The last message the capture device hears from this document.
    clearCaptureDeviceBuffers();
}

void GraphDocumentComponent::setApplicationScale (float percent)
{
    applicationScale = percent;
}

// The window's size follows the strips, which are not built yet.
void GraphDocumentComponent::updateWindowSize (bool) {}
// The strips and their mute buttons come with the strip pools; until then no panel has a strip mute.
void GraphDocumentComponent::updateMute (GraphEditorPanel*) {}

// The learn popup comes with MIDI mapping; until then the control's command is only noted.
void GraphDocumentComponent::handleMidiLearn (juce::Component* control)
{
    if (control == nullptr)
        return;
    midiLearnCommandId = Commands::getCommandIdFromComponentId (control->getComponentID());
    isMidiLearning = midiLearnCommandId != -1;
}
