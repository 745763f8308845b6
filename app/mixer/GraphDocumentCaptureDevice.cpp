// The mixer document and the application-capture device "PRAVEL": finding it, listening to it, and
// carrying its client, volume and mute notices over to the message thread.
#include "mixer/GraphDocumentComponent.h"
#include "mixer/VolumeStepping.h"

#include "tracks/MonitorTrack.h"

#include <iostream>

namespace
{
// One property listener on the capture device: what it listens to, in which scope, and which
// static callback it runs.
struct CaptureListener
{
    AudioObjectPropertySelector selector;
    AudioObjectPropertyScope scope;
    AudioObjectPropertyListenerProc proc;
};

// Seven registrations on one device. onVolumeChange acts only on 'mute' and 'volm', and
// onClientChange only on 'clad'.
const CaptureListener captureListeners[] = {
    { 'volm', kAudioObjectPropertyScopeOutput, &GraphDocumentComponent::onVolumeChange },
    { 'mute', kAudioObjectPropertyScopeOutput, &GraphDocumentComponent::onVolumeChange },
    { 'clad', kAudioObjectPropertyScopeGlobal, &GraphDocumentComponent::onClientChange },
    { 'clrm', kAudioObjectPropertyScopeGlobal, &GraphDocumentComponent::onClientChange },
    { 'csio', kAudioObjectPropertyScopeGlobal, &GraphDocumentComponent::onClientChange },
    { 'csti', kAudioObjectPropertyScopeGlobal, &GraphDocumentComponent::onClientChange },
    { 'diff', kAudioObjectPropertyScopeGlobal, &GraphDocumentComponent::onVolumeChange },
};

AudioObjectPropertyAddress addressOf (const CaptureListener& listener)
{
    return { listener.selector, listener.scope, kAudioObjectPropertyElementMain };
}
} // namespace

void GraphDocumentComponent::assignMyCAHALAudioDeviceDeviceID()
{
    // Looks the device up by name and writes its id into captureDeviceId.
    VelmorAudioDeviceSettingsPanel::findSystemDevice ("PRAVEL", captureDeviceId, false);
    listenerCaptureDeviceId = captureDeviceId;
    // Monitor strip 2 gets the id only when every monitor strip exists.
    if (monitorTracks.size() == numMonitorTracks)
        monitorTracks[2]->captureDeviceId = captureDeviceId;
}

void GraphDocumentComponent::registerMyCAHALAudioDeviceDeviceID()
{
    // A re-initialisation registers again: one set of listeners at a time, and none left behind.
    removeCaptureDeviceListeners();

    // The id that was registered is kept, so removal uses that same id even if
    // listenerCaptureDeviceId changes later.
    registeredListenerDeviceId = listenerCaptureDeviceId;
    // Set before adding, so an exception part-way through still leaves the listeners removable.
    captureListenersRegistered = true;
    try
    {
        for (const auto& listener : captureListeners)
        {
            const auto address = addressOf (listener);
            AudioObjectAddPropertyListener (registeredListenerDeviceId, &address, listener.proc, this);
        }
    }
    catch (...)
    {
        std::cout << "Caught an exception while trying to add listeners" << std::endl;
    }
}

void GraphDocumentComponent::removeCaptureDeviceListeners()
{
    // Makes a second call, or a call before any registration, do nothing.
    if (! captureListenersRegistered)
        return;
    captureListenersRegistered = false;
    for (const auto& listener : captureListeners)
    {
        const auto address = addressOf (listener);
        try
        {
            AudioObjectRemovePropertyListener (registeredListenerDeviceId, &address, listener.proc, this);
        }
        catch (...)
        {
        }
    }
}

OSStatus GraphDocumentComponent::onClientChange (AudioObjectID, UInt32 count, const AudioObjectPropertyAddress* addresses,
                                                 void* clientData)
{
    // Runs on a Core Audio thread, so it only posts work. Every 'clad' notice calls
    // triggerAsyncUpdate, and repeated calls merge into one handleAsyncUpdate.
    auto* document = static_cast<GraphDocumentComponent*> (clientData);
    // Notices that arrive with no message manager, such as during shutdown, are ignored.
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr || document == nullptr || addresses == nullptr)
        return 0;

    for (UInt32 i = 0; i < count; ++i)
        if (addresses[i].mSelector == 'clad')
            document->triggerAsyncUpdate();
    return 0;
}

OSStatus GraphDocumentComponent::onVolumeChange (AudioObjectID, UInt32 count, const AudioObjectPropertyAddress* addresses,
                                                 void* clientData)
{
    auto* document = static_cast<GraphDocumentComponent*> (clientData);
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr || document == nullptr || addresses == nullptr)
        return 0;

    // The listener is removed before the document goes; the posted work holds a safe pointer.
    const auto safe = document->safeThis;
    for (UInt32 i = 0; i < count; ++i)
    {
        if (addresses[i].mSelector == 'mute')
            juce::MessageManager::callAsync ([safe]
                                             {
                                                 if (safe != nullptr)
                                                     safe->applyCaptureDeviceMute();
                                             });
        else if (addresses[i].mSelector == 'volm')
            juce::MessageManager::callAsync ([safe]
                                             {
                                                 if (safe != nullptr)
                                                     safe->applyCaptureDeviceVolume();
                                             });
    }
    return 0;
}

void GraphDocumentComponent::applyCaptureDeviceVolume()
{
    float volume = 0.0f;
    // Needs every monitor strip and a readable capture-device volume; otherwise the strip is left
    // unchanged.
    if (monitorTracks.size() != numMonitorTracks || ! VelmorAudioDeviceSettingsPanel::getVolumeForAudioObjectID (captureDeviceId, volume, true))
        return;

    auto& stripC = *monitorTracks[2];
    if (stripC.outputVolumeIsControlledFromOutside && deviceSettingsPanel != nullptr)
    {
        // The hardware device of the pair C and D takes the volume the system set on "PRAVEL".
        juce::String name, uid;
        // The device name is taken from monitor strip 3 (D).
        monitorTracks[3]->getDeviceName (name);
        AudioObjectID device = 0;
        bool stale = false;
        if (deviceSettingsPanel->getAudioObjectIDFromDeviceName (name, device, uid, false, stale, true) && device != 0)
        {
            // Reads the hardware volume twice. Stepping runs only when the second read succeeds
            // and differs from the capture volume, and its result replaces the value shown on
            // strip C.
            float before = 0.0f, now = 0.0f;
            VelmorAudioDeviceSettingsPanel::getVolumeForAudioObjectID (device, before, true);
            if (VelmorAudioDeviceSettingsPanel::getVolumeForAudioObjectID (device, now, true) && now != volume)
                volume = stepVolumeTowards (
                    volume, before, [device] (float v) { VelmorAudioDeviceSettingsPanel::setVolumeForAudioObjectID (device, v, true); },
                    [device] (float& v) { return VelmorAudioDeviceSettingsPanel::getVolumeForAudioObjectID (device, v, true); });
        }
    }
    // Strip C always shows the final value, whether it came from the capture device or from
    // stepping.
    stripC.updateOutputVolume (volume, false);
}

void GraphDocumentComponent::applyCaptureDeviceMute()
{
    bool muted = false;
    // Applied only when all monitor strips exist and the mute state could be read.
    if (monitorTracks.size() == numMonitorTracks && VelmorAudioDeviceSettingsPanel::getMuteForAudioObjectID (captureDeviceId, muted))
        monitorTracks[2]->setOutputVolumeMute (muted);
}

// Runs on the message thread after onClientChange's trigger, so the application list is rebuilt
// there.
void GraphDocumentComponent::handleAsyncUpdate()
{
    fillApplicationsList();
}

