// The mixer document's part of the application launch: bringing the device routing up and starting audio.
#include "mixer/GraphDocumentComponent.h"

#include "recorder/AudioRecorder.h"
#include "recorder/AudioRecorderComponent.h"
#include "remote/OscComponent.h"
#include "engine/InternalPlugins.h"
#include "sampler/SamplerAudioProcessor.h"
#include "tracks/SamplerTrack.h"
#include "tracks/ApplicationTrack.h"
#include "tracks/InputTrack.h"
#include "tracks/MonitorTrack.h"

namespace
{
// A strip hidden at launch records nothing.
void disarmWhenHidden (Track& strip)
{
    if (strip.isVisible())
        return;
    strip.recordArm.setToggleState (false, juce::dontSendNotification);
    strip.updateRecordArm();
}

SamplerAudioProcessor* samplerOf (GraphEditorPanel& panel)
{
    auto* node = panel.getSlotNode (panel.samplerSlot);
    auto* internal = node != nullptr ? dynamic_cast<InternalPlugin*> (node->getProcessor()) : nullptr;
    return internal != nullptr ? dynamic_cast<SamplerAudioProcessor*> (internal->getInnerProcessor()) : nullptr;
}
} // namespace

void GraphDocumentComponent::updateAudioDeviceSetupOnApplicationLaunch()
{
    // Monitor outputs B and C mute the bus that feeds D.
    for (int index : { 1, 2 })
        if (index < monitorTracks.size() && monitorTracks[index]->pluginPanel != nullptr)
        {
            auto& panel = *monitorTracks[index]->pluginPanel;
            panel.setInternalPluginParameterDiscrete (8, true, panel.kestleSlot);
        }
    for (auto* strip : monitorTracks)
    {
        strip->setMetersProcessorManager();
        strip->setLufsProcessor();
        strip->updateMeterIsOn (false);
    }
    if (monitorTracks.size() == numMonitorTracks)
        monitorTracks[2]->captureDeviceId = captureDeviceId;
    if (auto* strip = samplerTrack.get())
        strip->setMetersProcessorManager();

    deviceManager->getAvailableDeviceTypes();

    auto& routing = *deviceSettingsPanel;
    for (const bool isInput : { false, true })
    {
        routing.addMasterDeviceToAggregate (isInput);
        routing.createUnitedAggregatedDevice (isInput, audioDeviceSetup);
        routing.setUnitedAggregatedDeviceChannels (audioDeviceSetup, isInput);
    }

    // Raw input meters: input strip i reads device-input entries 2i and 2i + 1 of the player's table.
    for (int i = 0; i < inputTracks.size() && i < numInputTracks; ++i)
    {
        auto& strip = *inputTracks[i];
        rawInputMeters[(size_t) i] = strip.meterL.get();
        if (strip.meterL != nullptr)
            strip.meterL->channelIndex = 2 * i;
        if (strip.meterR != nullptr)
            strip.meterR->channelIndex = 2 * i + 1;
    }

    // Recorder wiring. An application strip without a panel only misses its recorder; the launch goes on.
    auto* recorder = audioRecorderComponent != nullptr ? audioRecorderComponent->audioRecorder.get() : nullptr;
    for (auto* strip : applicationTracks)
    {
        if (strip->pluginPanel != nullptr)
            strip->pluginPanel->setAudioRecorder (recorder, strip->sourceClient);
        disarmWhenHidden (*strip);
    }
    for (auto* strip : inputTracks)
    {
        if (strip->pluginPanel != nullptr)
            strip->pluginPanel->setAudioRecorder (recorder, strip->sourceClient);
        disarmWhenHidden (*strip);
    }
    if (monitorTracks.size() > 1)
    {
        monitorTracks[1]->recordArm.setToggleState (false, juce::dontSendNotification);
        monitorTracks[1]->updateRecordArm();
    }

    // Soundboard: its blocks go to the recorder's soundboard files. Audio has not started yet, so the
    // provider is set before the audio thread can read it.
    if (samplerTrack != nullptr && samplerTrack->pluginPanel != nullptr)
    {
        auto* board = samplerTrack.get();
        auto& panel = *board->pluginPanel;
        if (auto* sampler = samplerOf (panel))
        {
            if (panel.samplerEditor == nullptr)
                panel.samplerEditor.reset (sampler->createEditorIfNeeded());
            board->addSamplerAsChildComponent (panel.samplerEditor.get());
        }
        panel.setAudioRecorder (recorder, board->sourceClient);
        if (auto* sampler = samplerOf (panel); sampler != nullptr && recorder != nullptr)
            sampler->processBlockProvider = recorder->getProcessBlockProvider();
    }

    if (oscComponent != nullptr)
        oscComponent->initOscControllers();

    isLaunched = true;
    deviceSetupDeferred = false;
    if (updateAudioDeviceSetup (audioDeviceSetup))
    {
        clearAllGraphConnectionsAndCaches();
        refreshAllPravelInputConnections();
        refreshAllPravelOutputConnections();
    }

    // Audio starts here; the player is never added twice.
    deviceManager->addAudioCallback (&graphPlayer);
}
