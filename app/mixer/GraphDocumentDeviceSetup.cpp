// The mixer document's audio device setup: applying it on the united aggregates, the sample rate,
// the device manager's notices and the device-routing calls the document answers.
#include "mixer/GraphDocumentComponent.h"

#include "devices/RoutingWaits.h"
#include "devices/VelmorAggregatedDevice.h"
#include "juce/CoreAudioDeviceManager.h"
#include "loudness/LUFSProcessor.h"
#include "remote/OscComponent.h"
#include "shell/HostStartup.h"
#include "shell/MainHostWindow.h"

#include <CoreFoundation/CoreFoundation.h>

#include <iostream>

namespace
{
AudioObjectPropertyAddress globalAddress (AudioObjectPropertySelector selector)
{
    return { selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain };
}

constexpr AudioObjectPropertySelector clearBufferSelector = 'clrb';
constexpr int sampleRateCommandId = 0x50279;
} // namespace

// The monitor strips carry the loudness processors; until the strips exist there are none.
std::vector<LufsApplication::LUFSProcessor*> GraphDocumentComponent::loudnessProcessors() const
{
    return {};
}

// Device manager ----------------------------------------------------------------------------------

void GraphDocumentComponent::attachToDeviceManager()
{
    deviceManager->addChangeListener (this);
}

void GraphDocumentComponent::detachFromDeviceManager()
{
    deviceManager->removeAudioCallback (&graphPlayer);
    deviceManager->removeChangeListener (this);
}

juce::String GraphDocumentComponent::internalUpdateAudioDeviceSetup (juce::AudioDeviceManager::AudioDeviceSetup& setup)
{
    if (deviceSettingsPanel != nullptr)
    {
        if (setup.outputDeviceName.isEmpty())
        {
            deviceSettingsPanel->createUnitedAggregatedDevice (false, setup);
            deviceSettingsPanel->setUnitedAggregatedDeviceChannels (audioDeviceSetup, false);
        }
        if (setup.inputDeviceName.isEmpty())
        {
            deviceSettingsPanel->createUnitedAggregatedDevice (true, setup);
            deviceSettingsPanel->setUnitedAggregatedDeviceChannels (audioDeviceSetup, true);
        }
    }

    setup.useDefaultInputChannels = false;
    setup.useDefaultOutputChannels = false;
    setup.bufferSize = bufferSize;
    const auto masterRate = deviceSettingsPanel != nullptr ? deviceSettingsPanel->getMasterClockSampleRate() : 44100.0;
    setup.sampleRate = juce::jmax (44100.0, masterRate);
    sampleRate = setup.sampleRate;

    // The manager is replaced only while no callback is attached.
    deviceManager->closeAudioDevice();
    detachFromDeviceManager();

    auto replacement = pravel::platform::createAudioDeviceManager();
    // Whoever keeps the manager gets the new one before the old one goes.
    for (auto* lufs : loudnessProcessors())
        lufs->deviceManager = replacement.get();
    deviceManager = std::move (replacement);

    deviceManager->getAvailableDeviceTypes();
    attachToDeviceManager();
    midiCollector.reset (sampleRate);

    if (auto* settings = getUserSettingsIfAvailable())
        if (auto state = settings->getXmlValue ("midiDeviceState"))
            for (auto* input : state->getChildIterator())
                if (input->getTagName().equalsIgnoreCase ("MIDIINPUT"))
                    deviceManager->setMidiInputDeviceEnabled (input->getStringAttribute ("identifier"), true);

    const auto error = deviceManager->setAudioDeviceSetup (setup, true);
    if (error.isEmpty())
        deviceManager->addAudioCallback (&graphPlayer);
    return error;
}

bool GraphDocumentComponent::updateAudioDeviceSetup (juce::AudioDeviceManager::AudioDeviceSetup& setup)
{
    auto error = internalUpdateAudioDeviceSetup (setup);
    const auto inputName = setup.inputDeviceName;
    const auto outputName = setup.outputDeviceName;

    auto applied = [&]
    {
        return error.isEmpty() && setup.inputDeviceName == inputName && setup.outputDeviceName == outputName;
    };

    for (int attempt = 0; attempt < 50 && ! applied(); ++attempt)
    {
        // A short turn of the run loop lets the audio system publish an aggregate just made.
        RoutingWaits::runLoop (0.01);

        setup.inputDeviceName = inputName;
        setup.outputDeviceName = outputName;
        error = internalUpdateAudioDeviceSetup (setup);

        if (! error.startsWith ("CoreAudio error") && error.startsWith ("No such device"))
        {
            const auto missing = error.fromLastOccurrenceOf ("No such device: ", false, false);
            AudioObjectID id = 0;
            juce::String uid;
            bool stale = false;
            if (deviceSettingsPanel != nullptr
                && deviceSettingsPanel->getAudioObjectIDFromDeviceName (missing, id, uid, true, stale, true))
                std::cout << "device is available but not yet updated in JUCE's list" << std::endl;
            else
                std::cout << "device is not yet available" << std::endl;
        }
    }
    return applied();
}

void GraphDocumentComponent::setBufferSize (int size)
{
    auto current = deviceManager->getAudioDeviceSetup();
    audioDeviceSetup.bufferSize = size;
    current.bufferSize = size;
    bufferSize = size;

    if (! deviceSetupDeferred)
        updateAudioDeviceSetup (current);

    if (auto* window = findParentComponentOfClass<MainHostWindow>())
        window->updateMenu();
}

bool GraphDocumentComponent::updateSampleRate (double rate, bool applyToDevice)
{
    if (rate < 44100.0 || rate > 192000.0)
        return false;

    if (applyToDevice
        && (deviceSettingsPanel == nullptr
            || ! deviceSettingsPanel->setDeviceSampleRate (deviceSettingsPanel->masterClockDeviceName, rate, true)))
        return false;

    juce::Component::SafePointer<GraphDocumentComponent> document (this);
    juce::MessageManager::callAsync ([document]
                                     {
                                         if (document != nullptr)
                                             if (auto* window = document->findParentComponentOfClass<MainHostWindow>())
                                                 window->updateMenu();
                                     });

    sampleRateLabel.setText ("Sample Rate: " + juce::String (rate, 0) + " Hz", juce::sendNotificationAsync);
    if (oscComponent != nullptr)
        oscComponent->sendOscFloat ("sample_rate", (float) rate, -1);
    juce::ignoreUnused (sampleRateCommandId);
    return true;
}

// Device notices ----------------------------------------------------------------------------------

void GraphDocumentComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (deviceManager == nullptr || source != deviceManager.get() || deviceSettingsPanel == nullptr)
        return;

    // While an aggregate is being built further up the stack, the retries wait for the next notice.
    if (deviceSettingsPanel->aggregateBuildInProgress.load() != 0)
        return;

    auto& aggregates = VelmorAggregatedDevice::getInstance();
    auto& routing = *deviceSettingsPanel;
    if (driftRetryPending)
    {
        for (const bool isInput : { false, true })
        {
            routing.createUnitedAggregatedDevice (isInput, audioDeviceSetup);
            aggregates.setAggregateDeviceSubDevicesDrift (isInput ? audioDeviceSetup.inputDeviceName
                                                                  : audioDeviceSetup.outputDeviceName,
                                                          isInput);
        }
        driftRetryPending = false;
    }

    if (masterClockRetryPending)
    {
        aggregates.setAggregateDeviceMasterClock (audioDeviceSetup.outputDeviceName, 0, false, routing.masterClockDeviceName);
        aggregates.setAggregateDeviceMasterClock (audioDeviceSetup.inputDeviceName, 0, true, routing.masterClockDeviceName);
        masterClockRetryPending = false;
    }
}

void GraphDocumentComponent::setSuspend (bool shouldSuspend)
{
    if (shouldSuspend == isSuspended)
        return;

    isSuspended = shouldSuspend;
    juce::Component::SafePointer<GraphDocumentComponent> document (this);
    juce::Timer::callAfterDelay (0, [document]
                                 {
                                     if (document == nullptr)
                                         return;
                                     if (auto* processor = document->graphPlayer.getCurrentProcessor())
                                         processor->suspendProcessing (document->isSuspended);
                                 });
}

void GraphDocumentComponent::signalMeterThreadToExit()
{
    for (auto* lufs : loudnessProcessors())
    {
        if (! lufs->isThreadRunning())
            continue;
        lufs->signalThreadShouldExit();
        if (! lufs->waitForThreadToExit (1000))
            lufs->stopThread (1000);
    }
}

void GraphDocumentComponent::showDriversNotInstalledMessageAndQuit()
{
    const auto title = TRANS ("Orbrook drivers are not installed");
    if (! juce::JUCEApplicationBase::isStandaloneApp() && ! showDriverWarningOutsideApplication)
    {
        std::cerr << title << std::endl;
        return;
    }

    // Shown without a nested message loop: posted work must not run against a half-built document.
    const auto applicationName = getAppIfAvailable() != nullptr ? getAppIfAvailable()->getApplicationName()
                                                                : juce::String (PluginHostApp::applicationName);
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon,
                                            title,
                                            "Please reinstall " + applicationName + " and run again");
}

AudioObjectID GraphDocumentComponent::findDriverControlDevice (bool& found)
{
    const auto address = globalAddress (kAudioHardwarePropertyDeviceForUID);
    auto uid = CFStringCreateWithCString (kCFAllocatorDefault, "OrbrookPravelDynamicDriver_UID", kCFStringEncodingUTF8);
    AudioObjectID device = 0;
    AudioValueTranslation translation { &uid, sizeof (uid), &device, sizeof (device) };
    UInt32 size = sizeof (translation);
    found = AudioObjectGetPropertyData (kAudioObjectSystemObject, &address, 0, nullptr, &size, &translation)
            == kAudioHardwareNoError;
    CFRelease (uid);
    return found ? device : 0;
}

void GraphDocumentComponent::clearCaptureDeviceBuffers()
{
    if (captureDeviceId == 0)
        return;

    const auto address = globalAddress (clearBufferSelector);
    auto empty = CFArrayCreateMutable (kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
    CFArrayRef list = empty;
    AudioObjectSetPropertyData (captureDeviceId, &address, 0, nullptr, sizeof (list), &list);
    CFRelease (empty);
}

// Volume mirroring, the strips' device menus and the capture device's listeners come with their own
// parts of the mixer; the routing already calls them where they belong.
void GraphDocumentComponent::matchDeviceVolume() {}
void GraphDocumentComponent::audioDevicesChanged() {}
void GraphDocumentComponent::assignMyCAHALAudioDeviceDeviceID() {}
void GraphDocumentComponent::registerMyCAHALAudioDeviceDeviceID() {}

// Wiring comes with the strips' chains; the graph's processing is suspended here as before a re-wire.
void GraphDocumentComponent::clearAllGraphConnectionsAndCaches() {}
void GraphDocumentComponent::refreshAllPravelInputConnections() {}
void GraphDocumentComponent::refreshAllPravelOutputConnections() {}
