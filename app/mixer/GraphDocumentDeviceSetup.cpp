// The mixer document's audio device setup: applying it on the united aggregates, the sample rate,
// the device manager's notices and the device-routing calls the document answers.
#include "mixer/GraphDocumentComponent.h"

#include <utility>
#include "shell/SampleRateBarComponent.h"

#include "base/OneShotTimers.h"
#include "devices/CFDictionaryValues.h"
#include "devices/RoutingWaits.h"
#include "devices/VelmorAggregatedDevice.h"
#include "engine/PluginGraph.h"
#include "juce/CoreAudioDeviceManager.h"
#include "juce/HalAccess.h"
#include "loudness/LUFSProcessor.h"
#include "remote/OscComponent.h"
#include "shell/HostStartup.h"
#include "shell/MainHostWindow.h"
#include "tracks/SamplerTrack.h"
#include "tracks/ApplicationTrack.h"
#include "tracks/InputTrack.h"
#include "tracks/MonitorTrack.h"

#include <CoreFoundation/CoreFoundation.h>

#include <iostream>

namespace hal_access = pravel::platform::hal_access;

namespace
{
constexpr AudioObjectPropertySelector clearBufferSelector = 'clrb';
constexpr int sampleRateCommandId = 0x50279;
} // namespace

// The monitor strips carry the loudness processors.
std::vector<LufsApplication::LUFSProcessor*> GraphDocumentComponent::loudnessProcessors() const
{
    std::vector<LufsApplication::LUFSProcessor*> processors;
    for (auto* strip : monitorTracks)
        if (auto* lufs = strip->getLufsInternalPlugProcessor())
            processors.push_back (lufs);
    return processors;
}

// Device manager ----------------------------------------------------------------------------------

void GraphDocumentComponent::attachToDeviceManager()
{
    deviceManager->addChangeListener (this);
    // Every enabled MIDI input reaches the document's queue.
    deviceManager->addMidiInputDeviceCallback ({}, this);
    for (auto* listener : deviceManagerListeners)
        deviceManager->addChangeListener (listener);
}

void GraphDocumentComponent::detachFromDeviceManager()
{
    deviceManager->removeAudioCallback (&graphPlayer);
    deviceManager->removeChangeListener (this);
    deviceManager->removeMidiInputDeviceCallback ({}, this);
    for (auto* listener : deviceManagerListeners)
        deviceManager->removeChangeListener (listener);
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

    // The move assignment further down destroys the old manager, so each loudness processor that
    // holds a raw manager pointer is moved to the new one first and never points at a freed
    // manager.
    auto replacement = pravel::platform::createAudioDeviceManager();
    // Whoever keeps the manager gets the new one before the old one goes.
    for (auto* lufs : loudnessProcessors())
        lufs->deviceManager = replacement.get();
    deviceManager = std::move (replacement);

    // JUCE builds its device type list lazily; asking for it here makes the types exist before
    // MIDI inputs are enabled and the setup is applied.
    deviceManager->getAvailableDeviceTypes();
    attachToDeviceManager();
    // The collector is reset to the rate just chosen, so MIDI timestamps follow the new device
    // rate.
    midiCollector.reset (sampleRate);

    // MIDI inputs saved in the user settings are enabled again by identifier on the new manager;
    // tag names are compared without case, and other child elements are ignored.
    if (auto* settings = getUserSettingsIfAvailable())
        if (auto state = settings->getXmlValue ("midiDeviceState"))
            for (auto* input : state->getChildIterator())
                if (input->getTagName().equalsIgnoreCase ("MIDIINPUT"))
                    deviceManager->setMidiInputDeviceEnabled (input->getStringAttribute ("identifier"), true);

    // With treatAsChosenDevice set, JUCE records the setup as the user's choice; an empty string
    // means success, and any other text is handed back to the caller unchanged.
    const auto error = deviceManager->setAudioDeviceSetup (setup, true);
    if (error.isEmpty())
        deviceManager->addAudioCallback (&graphPlayer);
    return error;
}

bool GraphDocumentComponent::updateAudioDeviceSetup (juce::AudioDeviceManager::AudioDeviceSetup& setup)
{
    // The names are read after the first attempt, so they include any aggregate names that attempt
    // filled in; every retry restores exactly these names before it tries again.
    auto error = internalUpdateAudioDeviceSetup (setup);
    const auto inputName = setup.inputDeviceName;
    const auto outputName = setup.outputDeviceName;

    // Success means no error and a setup whose device names still match the captured ones, which
    // catches a device that JUCE quietly swapped for another.
    auto applied = [&]
    {
        return error.isEmpty() && setup.inputDeviceName == inputName && setup.outputDeviceName == outputName;
    };

    // At most 50 retries after the first call, each after a 0.01 s run loop turn, so the waiting
    // alone is about half a second before the result is given up.
    for (int attempt = 0; attempt < 50 && ! applied(); ++attempt)
    {
        // A short turn of the run loop lets the audio system publish an aggregate just made.
        RoutingWaits::runLoop (0.01);

        setup.inputDeviceName = inputName;
        setup.outputDeviceName = outputName;
        error = internalUpdateAudioDeviceSetup (setup);

        // This branch only logs: it tells apart a device the routing panel already sees, which
        // JUCE's list has not caught up with yet, from a device that does not exist yet.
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
    // The result is checked once more here, so it reflects the last attempt, including when all 50
    // retries were used up.
    return applied();
}

// The size is stored in three places: the live setup being applied, the document's saved setup,
// and the bufferSize member that internalUpdateAudioDeviceSetup copies into every setup it
// applies.
void GraphDocumentComponent::setBufferSize (int size)
{
    auto current = deviceManager->getAudioDeviceSetup();
    audioDeviceSetup.bufferSize = size;
    current.bufferSize = size;
    bufferSize = size;

    // While device setup is deferred the size is only recorded, and the next setup applied picks
    // it up through bufferSize.
    if (! deviceSetupDeferred)
        updateAudioDeviceSetup (current);

    if (auto* window = findParentComponentOfClass<MainHostWindow>())
        window->updateMenu();
}

// With applyToDevice false, only the labels, the menu and the OSC listeners are updated, and the
// hardware rate is left untouched; this suits a rate that has already changed on the device.
bool GraphDocumentComponent::updateSampleRate (double rate, bool applyToDevice)
{
    // Written so that a rate that is not a number is refused too.
    if (! (rate >= 44100.0 && rate <= 192000.0))
        return false;

    // The rate is set on the master clock device; if there is no routing panel, or the device
    // refuses the rate, false is returned before any label changes, so the display never shows a
    // rate that did not take.
    if (applyToDevice
        && (deviceSettingsPanel == nullptr
            || ! deviceSettingsPanel->setDeviceSampleRate (deviceSettingsPanel->masterClockDeviceName, rate, true)))
        return false;

    // The menu is rebuilt on a later message, and the SafePointer skips it if the document has
    // been deleted by then.
    juce::Component::SafePointer<GraphDocumentComponent> document (this);
    juce::MessageManager::callAsync ([document]
                                     {
                                         if (document != nullptr)
                                             if (auto* window = document->findParentComponentOfClass<MainHostWindow>())
                                                 window->updateMenu();
                                     });

    // The rate is shown with no decimals, so 48000.0 reads as "Sample Rate: 48000 Hz".
    const auto rateText = "Sample Rate: " + juce::String (rate, 0) + " Hz";
    if (sampleRateBar != nullptr)
        sampleRateBar->label.setText (rateText, juce::sendNotificationAsync);
    sampleRateLabel.setText (rateText, juce::sendNotificationAsync);
    if (oscComponent != nullptr)
        oscComponent->sendOscFloat ("sample_rate", (float) rate, -1);
    juce::ignoreUnused (sampleRateCommandId);
    return true;
}

// Device notices ----------------------------------------------------------------------------------

void GraphDocumentComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == nullptr || tearingDown)
        return;

    // Notices from the graph are handled apart from device notices and never reach the device code
    // below.
    if (graph != nullptr && source == static_cast<juce::ChangeBroadcaster*> (graph.get()))
    {
        // The echo of the last pass (its own connection changes) leaves the graph as that pass did.
        if (! wiringPending && hasWiredState && captureGraphState() == lastWiredState)
            return;
        // The wired state is saved only when a refresh succeeds, so a failed refresh leaves the
        // old snapshot in place and the next echo is not mistaken for a finished pass.
        if (refreshPanelsAndGraph())
        {
            updateAllPravelMutes();
            lastWiredState = captureGraphState();
            hasWiredState = true;
        }
        return;
    }

    // Beyond the graph, only notices from the current device manager are handled, and only while a
    // routing panel exists.
    if (deviceManager == nullptr || source != deviceManager.get() || deviceSettingsPanel == nullptr)
        return;

    // While an aggregate is being built further up the stack, the notice is read again once that build
    // is over; the build's flag stays the build's.
    if (deviceSettingsPanel->aggregateBuildInProgress.load() != 0)
    {
        // On a timer, one at a time: the build's own waits would pick a posted call straight up again.
        if (deviceNoticeRetryPending)
            return;
        // The flag is cleared inside the timer before the callback runs again, so a build that is
        // still running can schedule exactly one more retry.
        deviceNoticeRetryPending = true;
        juce::Component::SafePointer<GraphDocumentComponent> document (this);
        // juce::jmax makes the delay at least 1 ms, whatever RoutingWaits::delay returns.
        OneShotTimers::callAfterDelay (juce::jmax (1, RoutingWaits::delay (10)), [document]
                                       {
                                           if (document == nullptr)
                                               return;
                                           document->deviceNoticeRetryPending = false;
                                           // The retry passes the manager that is current when the
                                           // timer fires, which still passes the source check if
                                           // the manager was replaced in the meantime.
                                           if (document->deviceManager != nullptr)
                                               document->changeListenerCallback (document->deviceManager.get());
                                       });
        return;
    }

    auto& aggregates = VelmorAggregatedDevice::getInstance();
    auto& routing = *deviceSettingsPanel;
    // Both flags are taken before either retry runs: a notice the retries' own waits deliver repeats
    // neither, and a rebuild that misses the new aggregate again raises its flag for the next notice.
    const bool retryDrift = std::exchange (driftRetryPending, false);
    const bool retryClock = std::exchange (masterClockRetryPending, false);
    if (retryDrift)
    {
        // Output comes first and then input: the united aggregate for each direction is rebuilt
        // from the saved setup, and drift correction is then set on the device of that direction.
        for (const bool isInput : { false, true })
        {
            routing.createUnitedAggregatedDevice (isInput, audioDeviceSetup);
            aggregates.setAggregateDeviceSubDevicesDrift (isInput ? audioDeviceSetup.inputDeviceName
                                                                  : audioDeviceSetup.outputDeviceName,
                                                          isInput);
        }
    }

    if (retryClock)
    {
        // Both aggregates get the routing panel's master clock device, input first and then
        // output.
        aggregates.setAggregateDeviceMasterClock (audioDeviceSetup.inputDeviceName, 0, true, routing.masterClockDeviceName);
        aggregates.setAggregateDeviceMasterClock (audioDeviceSetup.outputDeviceName, 0, false, routing.masterClockDeviceName);
    }

    // Controls may change the devices only when setup is not deferred.
    routing.updateAllControls (! deviceSetupDeferred);
    inputMeterHold = false;
    if (refreshPanelsAndGraph())
    {
        updateAllPravelMutes();
        lastWiredState = captureGraphState();
        hasWiredState = true;
    }
}

// A repeated call with the same value does nothing, so no redundant timer is posted.
void GraphDocumentComponent::setSuspend (bool shouldSuspend)
{
    if (shouldSuspend == isSuspended)
        return;

    isSuspended = shouldSuspend;
    juce::Component::SafePointer<GraphDocumentComponent> document (this);
    // The timer reads isSuspended when it fires, not when it was posted, so if the value is
    // toggled quickly the last one wins; the processor is whatever the graph player holds at that
    // moment.
    OneShotTimers::callAfterDelay (0, [document]
                                   {
                                       if (document == nullptr)
                                           return;
                                       if (auto* processor = document->graphPlayer.getCurrentProcessor())
                                           processor->suspendProcessing (document->isSuspended);
                                   });
}

void GraphDocumentComponent::signalMeterThreadToExit()
{
    // Processors whose thread is not running are skipped. Each of the others gets up to 1 s to
    // exit on its own and then up to 1 s more for stopThread, so the call can take about 2 s per
    // processor.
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
    // Without the warning box, the title goes only to stderr, and the shown flag stays unset, so a
    // later call with the box turned on can still show it.
    if (! showDriverWarningBox)
    {
        std::cerr << title << std::endl;
        return;
    }

    // Once per start: every re-initialisation of the devices asks again, and a world whose scans keep
    // finding a broken device state re-initialises after each of them.
    if (driversNotInstalledShown)
        return;
    driversNotInstalledShown = true;

    // Shown without a nested message loop: posted work must not run against a half-built document.
    const auto applicationName = getAppIfAvailable() != nullptr ? getAppIfAvailable()->getApplicationName()
                                                                : juce::String (PluginHostApp::applicationName);
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon,
                                            title,
                                            "Please reinstall " + applicationName + " and run again");
}

// The driver's control device is found by its fixed UID through the HAL's UID-to-device
// translation; found reports whether the call succeeded, and the result is 0 when it did not.
AudioObjectID GraphDocumentComponent::findDriverControlDevice (bool& found)
{
    const auto address = hal_access::address (kAudioHardwarePropertyDeviceForUID);
    auto uid = CFStringCreateWithCString (kCFAllocatorDefault, "OrbrookPravelDynamicDriver_UID", kCFStringEncodingUTF8);
    AudioObjectID device = 0;
    AudioValueTranslation translation { &uid, sizeof (uid), &device, sizeof (device) };
    UInt32 size = sizeof (translation);
    found = AudioObjectGetPropertyData (kAudioObjectSystemObject, &address, 0, nullptr, &size, &translation)
            == kAudioHardwareNoError;
    // The CFString was created here, so it is released on both the success and the failure path.
    CFRelease (uid);
    return found ? device : 0;
}

// An empty CFArray is written to the capture device's custom property; with no capture device
// found yet (ID 0), nothing is sent.
void GraphDocumentComponent::clearCaptureDeviceBuffers()
{
    if (captureDeviceId == 0)
        return;

    const auto address = hal_access::address (clearBufferSelector);
    auto empty = CFArrayCreateMutable (kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
    CFArrayRef list = empty;
    AudioObjectSetPropertyData (captureDeviceId, &address, 0, nullptr, sizeof (list), &list);
    // The array is released right after the set call, since that call gets only a pointer to the
    // reference.
    CFRelease (empty);
}

namespace
{
// Only the output scope and main element are checked; a failed query counts as not settable.
bool reportsSettable (AudioObjectID id, AudioObjectPropertySelector selector)
{
    const AudioObjectPropertyAddress address { selector, kAudioObjectPropertyScopeOutput, kAudioObjectPropertyElementMain };
    Boolean settable = false;
    return AudioObjectIsPropertySettable (id, &address, &settable) == kAudioHardwareNoError && settable;
}
} // namespace

void GraphDocumentComponent::matchDeviceVolume()
{
    // Nothing is done until every monitor strip exists, since the code below indexes strips 2 and
    // 3 directly.
    if (monitorTracks.size() != numMonitorTracks || deviceSettingsPanel == nullptr)
        return;

    // Monitor strip D holds the output device of the pair C and D.
    juce::String name;
    monitorTracks[3]->getDeviceName (name);
    if (name.isEmpty() || name == getNoDeviceString())
        return;

    auto& stripC = *monitorTracks[2];
    AudioObjectID id = 0;
    juce::String uid;
    bool stale = false;
    const bool found = deviceSettingsPanel->getAudioObjectIDFromDeviceName (name, id, uid, false, stale, true);
    // When the device cannot be found or will not accept both properties, strip C gets its own
    // fader back.
    if (! found || id == 0 || ! reportsSettable (id, 'vmvc') || ! reportsSettable (id, 'mute'))
    {
        stripC.setOutputVolumeIsControlledFromOutside (false);
        return;
    }

    // The lock keeps the fader and strip updates below in step with the message thread when this
    // runs from another thread.
    const juce::MessageManagerLock lock;
    float volume = 0.0f;
    // If the volume cannot be read, the strip keeps its previous control state.
    if (! VelmorAudioDeviceSettingsPanel::getVolumeForAudioObjectID (id, volume, true))
        return;

    // Strip C's fader is linear: the device's volume scalar is its value.
    stripC.outputVolume.setValue (volume, juce::dontSendNotification);
    stripC.setOutputVolumeIsControlledFromOutside (true);
    bool muted = false;
    // The return value is ignored; if the mute cannot be read, muted stays false.
    VelmorAudioDeviceSettingsPanel::getMuteForAudioObjectID (id, muted);
    stripC.savedLevel = volume;
    // The capture device ID is refreshed here and kept on the document too, where
    // clearCaptureDeviceBuffers reads it.
    VelmorAudioDeviceSettingsPanel::findSystemDevice ("PRAVEL", captureDeviceId, false);
    stripC.captureDeviceId = captureDeviceId;
    stripC.setOutputVolumeMute (muted);
    // The level reaches the strip's gains at once, not through a notice of the fader.
    stripC.updateOutputVolume (stripC.outputVolume.getValue(), false);
}

void GraphDocumentComponent::audioDevicesChanged()
{
    // Input strips are refreshed only once all of them exist; monitor strips are refreshed
    // whatever their count.
    if (inputTracks.size() == numInputTracks)
        for (auto* strip : inputTracks)
        {
            int flags = 3;
            strip->addNamesToDeviceBoxInputDropDown (flags, false);
        }
    for (auto* strip : monitorTracks)
    {
        int flags = 2;
        strip->addNamesToDeviceBoxOutputDropDown (flags, false);
    }

    // The menu is rebuilt only while the routing panel allows device updates.
    if (deviceSettingsPanel != nullptr && deviceSettingsPanel->deviceUpdatesAllowed)
        if (auto* window = findParentComponentOfClass<MainHostWindow>())
            window->updateMenu();

    // Direct-out drivers are assigned again before the volume is matched, because matching reads
    // the device names the strips now carry.
    assignAllDriversForDirectOut();
    matchDeviceVolume();
}


// Virtual devices ---------------------------------------------------------------------------------

namespace
{

using cfvalues::stringOf;
using cfvalues::valueOfType;

// Gives 0 when the key is missing or holds something other than a number, so a creation time field
// that is absent reads as 0.
int intOf (CFDictionaryRef element, const char* key)
{
    SInt32 value = 0;
    if (const auto number = (CFNumberRef) valueOfType (element, key, CFNumberGetTypeID()))
        CFNumberGetValue (number, kCFNumberSInt32Type, &value);
    return value;
}

// One reading of the driver's device list.
struct DriverListing
{
    // The driver list is read once, when the listing is built; the arrays below line up index by
    // index.
    explicit DriverListing (GraphDocumentComponent& document)
    {
        document.getDriverNamesAndUIDsAndNumChannelsAndIsAlive (names, uids, numChannels, isAlive, isHidden, creationTimes);
    }

    // The UID of the first direct-out device of that name; empty when there is none.
    juce::String directOutUID (const juce::String& name) const
    {
        // Names are compared exactly, and a plain virtual device with the same name as a
        // direct-out is never returned.
        for (int i = 0; i < names.size(); ++i)
            if (names[i] == name && uids[i].contains (kDirectOutUIDPrefix))
                return uids[i];
        return {};
    }

    juce::StringArray names, uids;
    juce::Array<int> numChannels;
    juce::Array<bool> isAlive, isHidden;
    juce::Array<juce::Time> creationTimes;
};

bool isDirectOut (const juce::String& uid)
{
    return uid.contains (kDirectOutUIDPrefix);
}

// Any action outside these cases maps to nullptr, and performDriverAction then sends nothing and
// reports success.
const AudioObjectPropertyAddress* addressOf (eDriverActions action)
{
    switch (action)
    {
        case eDriverActionRename: return &kOrbrookRenameDriverAddress;
        case eDriverActionCreate: return &kOrbrookCreateDriverAddress;
        case eDriverActionDelete: return &kOrbrookDeleteDriverAddress;
        case eDriverActionTurnOn: return &kOrbrookUpdateDeviceTurnOnAddress;
        case eDriverActionTurnOff: return &kOrbrookUpdateDeviceTurnOffAddress;
        case eDriverActionChangeNumChannels: return &kOrbrookUpdateDriverNumChannelsAddress;
        case eDriverActionHide: return &kOrbrookIsHiddenAddress;
        case eDriverActionShow: return &kOrbrookIsVisibleAddress;
    }
    return nullptr;
}
} // namespace

// Entries are appended, not replaced, so callers pass empty arrays to get a fresh listing.
void GraphDocumentComponent::appendDriverListEntries (CFArrayRef list, juce::StringArray& names, juce::StringArray& uids,
                                                      juce::Array<int>& numChannels, juce::Array<bool>& isAlive,
                                                      juce::Array<bool>& isHidden, juce::Array<juce::Time>& creationTimes)
{
    cfvalues::forEachDictionary (list, [&] (CFDictionaryRef element)
    {
        const auto name = (CFStringRef) valueOfType (element, "nam", CFStringGetTypeID());
        const auto uid = (CFStringRef) valueOfType (element, "uid", CFStringGetTypeID());
        const auto channels = valueOfType (element, "nch", CFNumberGetTypeID());
        const auto alive = (CFBooleanRef) valueOfType (element, "liv", CFBooleanGetTypeID());
        // An entry missing any of the four required keys is skipped as a whole, which keeps all
        // six arrays the same length.
        if (name == nullptr || uid == nullptr || channels == nullptr || alive == nullptr)
            return;

        // The hidden flag is optional and counts as false when it is absent.
        const auto hidden = (CFBooleanRef) valueOfType (element, "hid", CFBooleanGetTypeID());

        std::tm created {};
        created.tm_sec = intOf (element, "format1");
        created.tm_min = intOf (element, "format2");
        created.tm_hour = intOf (element, "format3");
        created.tm_mday = intOf (element, "format4");
        created.tm_mon = intOf (element, "format5");
        created.tm_year = intOf (element, "format6");
        // A tm_isdst of -1 lets mktime decide whether daylight saving time applies to the stored
        // fields.
        created.tm_isdst = -1;

        names.add (stringOf (name));
        uids.add (stringOf (uid));
        numChannels.add (intOf (element, "nch"));
        isAlive.add (CFBooleanGetValue (alive));
        isHidden.add (hidden != nullptr && CFBooleanGetValue (hidden));
        // mktime gives seconds since the epoch in local time, and juce::Time takes milliseconds,
        // hence the factor of 1000.
        creationTimes.add (juce::Time ((juce::int64) std::mktime (&created) * 1000));
    });
}

void GraphDocumentComponent::getDriverNamesAndUIDsAndNumChannelsAndIsAlive (juce::StringArray& names, juce::StringArray& uids,
                                                                            juce::Array<int>& numChannels,
                                                                            juce::Array<bool>& isAlive,
                                                                            juce::Array<bool>& isHidden,
                                                                            juce::Array<juce::Time>& creationTimes)
{
    CFArrayRef list = nullptr;
    try
    {
        UInt32 size = sizeof (list);
        // An answer of the wrong size counts as no list, so the code never treats a partial value
        // as a CFArray.
        if (AudioObjectGetPropertyData (driverControlDeviceId, &kOrbrookDriversListAddress, 0, nullptr, &size, &list)
                != kAudioHardwareNoError
            || size != sizeof (list))
            list = nullptr;
        appendDriverListEntries (list, names, uids, numChannels, isAlive, isHidden, creationTimes);
    }
    catch (...)
    {
        std::cout << driverExceptionLine << std::endl;
    }

    // Ours on every path, the empty answer too.
    if (list != nullptr)
        CFRelease (list);
}

// The caller's arguments are packed into a one-element array holding a single dictionary with the
// keys nam, uid, nch and smrt, and written to the property for the action on the driver's control
// device.
OSStatus GraphDocumentComponent::performDriverAction (const juce::String& name, const juce::String& uid, int& numChannels,
                                                      eDriverActions action, double sampleRate)
{
    // A rate of zero or less means to use the master clock rate, with a floor of 44100; for
    // example, a master clock reporting 0 gives 44100.
    if (sampleRate <= 0.0)
        sampleRate = deviceSettingsPanel != nullptr ? juce::jmax (44100.0, deviceSettingsPanel->getMasterClockSampleRate())
                                                    : 44100.0;

    auto array = CFArrayCreateMutable (kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
    auto dictionary = CFDictionaryCreateMutable (kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                 &kCFTypeDictionaryValueCallBacks);
    const auto nameString = CFStringCreateWithCString (kCFAllocatorDefault, name.toRawUTF8(), kCFStringEncodingUTF8);
    const auto uidString = CFStringCreateWithCString (kCFAllocatorDefault, uid.toRawUTF8(), kCFStringEncodingUTF8);
    const SInt32 channels = numChannels;
    const Float64 rate = sampleRate;
    const auto channelsNumber = CFNumberCreate (kCFAllocatorDefault, kCFNumberSInt32Type, &channels);
    const auto rateNumber = CFNumberCreate (kCFAllocatorDefault, kCFNumberFloat64Type, &rate);
    CFDictionarySetValue (dictionary, CFSTR ("nam"), nameString);
    CFDictionarySetValue (dictionary, CFSTR ("uid"), uidString);
    CFDictionarySetValue (dictionary, CFSTR ("nch"), channelsNumber);
    CFDictionarySetValue (dictionary, CFSTR ("smrt"), rateNumber);
    CFArrayAppendValue (array, dictionary);

    OSStatus status = kAudioHardwareNoError;
    if (const auto* address = addressOf (action))
    {
        try
        {
            CFArrayRef message = array;
            status = AudioObjectSetPropertyData (driverControlDeviceId, address, 0, nullptr, sizeof (message), &message);
        }
        catch (...)
        {
            std::cout << driverExceptionLine << std::endl;
            status = kAudioHardwareUnspecifiedError;
        }
    }

    // The array holds its own retain on the dictionary and the dictionary on its values, so the
    // order of these six releases does not matter.
    CFRelease (array);
    CFRelease (dictionary);
    CFRelease (nameString);
    CFRelease (uidString);
    CFRelease (channelsNumber);
    CFRelease (rateNumber);
    return status;
}

void GraphDocumentComponent::removeAllDynamicDriversCreatedInVirtualDriversDialog (bool alsoDirectOuts)
{
    // Before direct-outs are removed, the meter threads stop and the audio device closes, so no
    // stream is running on a driver that is being deleted.
    if (alsoDirectOuts)
    {
        signalMeterThreadToExit();
        deviceManager->closeAudioDevice();

        // Each switch off unbinds its strip's device and deletes it.
        if (auto* strip = samplerTrack.get())
        {
            // The sampler strip is switched off without checking its state, while the other strips
            // are switched off only if they are on.
            strip->directOutButton.setToggleState (false, juce::dontSendNotification);
            strip->directOutChanged();
        }
        const auto switchOff = [] (Track& strip)
        {
            if (! strip.directOutButton.getToggleState())
                return;
            strip.directOutButton.setToggleState (false, juce::dontSendNotification);
            strip.directOutChanged();
        };
        for (auto* strip : applicationTracks)
            switchOff (*strip);
        for (auto* strip : inputTracks)
            switchOff (*strip);
    }

    // The listing is read after the switch-offs, so it holds only the drivers that are still
    // there.
    const DriverListing listing (*this);
    const auto& names = listing.names;
    const auto& uids = listing.uids;

    for (int i = 0; i < names.size(); ++i)
    {
        // Direct-outs are kept unless asked for, and the stream mix device is always kept.
        if ((isDirectOut (uids[i]) && ! alsoDirectOuts) || uids[i] == kStreamMixDeviceUID)
            continue;
        // A channel count is sent with each delete; it falls back to 0 if the counts array is
        // shorter than the names.
        int count = i < listing.numChannels.size() ? listing.numChannels[i] : 0;
        performDriverAction (names[i], uids[i], count, eDriverActionDelete, 0.0);
    }

    // The audio device was closed for the direct outs: open the remaining setup again.
    if (alsoDirectOuts && deviceSettingsPanel != nullptr)
        deviceSettingsPanel->reapplyAndRewire();
}

void GraphDocumentComponent::deleteDriverForDirectOut (const juce::String& name, bool nameIsStripName)
{
    if (name.isEmpty() || name == getNoDeviceString())
        return;

    // Strip names get the "PRAVEL " prefix to form the device name, for example strip "Vocals"
    // becomes "PRAVEL Vocals".
    const auto fullName = nameIsStripName ? "PRAVEL " + name : name;
    const auto uid = DriverListing (*this).directOutUID (fullName);
    if (uid.isEmpty())
        return;

    int count = 2;
    performDriverAction (fullName, uid, count, eDriverActionDelete, 0.0);
    // The 500 ms pause after the request follows the same pattern as in renaming.
    RoutingWaits::sleep (500);
}

void GraphDocumentComponent::renameDriverForDirectOut (const juce::String& currentDeviceName, const juce::String& newStripName)
{
    if (currentDeviceName.isEmpty() || currentDeviceName == getNoDeviceString())
        return;

    const auto newName = "PRAVEL " + newStripName;
    if (newName == currentDeviceName)
        return;

    // The device keeps the UID made from the strip's first name.
    const auto uid = DriverListing (*this).directOutUID (currentDeviceName);
    if (uid.isEmpty())
        return;

    int count = 2;
    // Only the name changes: the existing UID is sent with the rename action.
    performDriverAction (newName, uid, count, eDriverActionRename, 0.0);
    RoutingWaits::sleep (500);
}

void GraphDocumentComponent::assignAllDriversForDirectOut()
{
    const auto noDevice = getNoDeviceString();
    for (auto* strip : inputTracks)
    {
        const auto name = strip->getTrackName();
        // Input strips pass a flag only for the no-device name, application strips also for an
        // empty name, and the sampler never.
        strip->assignDriverForDirectOutDirectly (name, name == noDevice);
    }
    for (auto* strip : applicationTracks)
    {
        const auto name = strip->getTrackName();
        strip->assignDriverForDirectOutDirectly (name, name == noDevice || name.isEmpty());
    }
    if (auto* strip = samplerTrack.get())
        strip->assignDriverForDirectOutDirectly (strip->getTrackName(), false);
}
