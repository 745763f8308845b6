// The mixer document's part of the application launch: bringing the device routing up and starting audio.
#include "mixer/GraphDocumentComponent.h"

#include "remote/OscComponent.h"

void GraphDocumentComponent::updateAudioDeviceSetupOnApplicationLaunch()
{
    // The strips' meters, loudness processors, record arms and recorder wiring join this sequence
    // with the strip pools, before the aggregates are built.
    deviceManager->getAvailableDeviceTypes();

    auto& routing = *deviceSettingsPanel;
    for (const bool isInput : { false, true })
    {
        routing.addMasterDeviceToAggregate (isInput);
        routing.createUnitedAggregatedDevice (isInput, audioDeviceSetup);
        routing.setUnitedAggregatedDeviceChannels (audioDeviceSetup, isInput);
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
