// The registry scan, the two united aggregate devices and the sample rates of device routing.
#include "devices/VelmorAudioDeviceSettingsPanel.h"

#include "base/OneShotTimers.h"
#include "devices/RoutingWaits.h"
#include "devices/VelmorAggregatedDevice.h"
#include "juce/CoreAudioDeviceManager.h"
#include "juce/HalAccess.h"
#include "mixer/GraphDocumentComponent.h"

#include <CoreFoundation/CoreFoundation.h>

#include <cstdio>
#include <iostream>

namespace hal_access = pravel::platform::hal_access;

namespace
{
// A UID containing this prefix marks an aggregate built by createUnitedAggregatedDevice, which
// always puts the prefix into its UIDs; the scan never registers such a device as a member.
constexpr const char* ownAggregateUIDPrefix = "com.ob.pravel.";

// Any failed read counts as not an aggregate, so an unreadable device is kept as an ordinary
// member.
bool isAggregate (AudioObjectID id)
{
    const auto address = hal_access::address (kAudioObjectPropertyClass);
    AudioClassID classID = 0;
    UInt32 size = sizeof (classID);
    return AudioObjectGetPropertyData (id, &address, 0, nullptr, &size, &classID) == kAudioHardwareNoError
           && classID == kAudioAggregateDeviceClassID;
}

// Returns a CFString the caller owns under the Create rule, and every caller in this file releases
// it.
CFStringRef makeCFString (const juce::String& s)
{
    return CFStringCreateWithCString (kCFAllocatorDefault, s.toRawUTF8(), kCFStringEncodingUTF8);
}

// Reads 'nsrt'; 44100 when the read fails.
double nominalSampleRate (AudioObjectID id)
{
    // The 44100 default is returned both on an error status and when the query throws, so callers
    // cannot tell a failure from a real 44100.
    Float64 rate = 44100.0;
    try
    {
        const auto address = hal_access::address (kAudioDevicePropertyNominalSampleRate);
        Float64 value = 0.0;
        UInt32 size = sizeof (value);
        if (AudioObjectGetPropertyData (id, &address, 0, nullptr, &size, &value) == kAudioHardwareNoError)
            rate = value;
    }
    catch (...)
    {
        std::cout << "Caught an exception while trying to GetNominalSampleRate" << std::endl;
    }
    return rate;
}

// Equal when both are finite and differ by less than the smallest normal double or by at most the
// larger magnitude times the double epsilon; otherwise compared exactly.
bool approximatelyEqual (double a, double b)
{
    // A NaN never compares equal here, not even to itself, and infinities compare equal only to
    // the same infinity. Example: at 48000 the tolerance is about 1.07e-11, so 48000 and
    // 48000.00000001 count as different rates.
    if (! (std::isfinite (a) && std::isfinite (b)))
        return a == b;
    const auto difference = std::abs (a - b);
    return difference < std::numeric_limits<double>::min()
           || difference <= std::max (std::abs (a), std::abs (b)) * std::numeric_limits<double>::epsilon();
}
} // namespace

// Registry scan -----------------------------------------------------------------------------------

void VelmorAudioDeviceSettingsPanel::updateUnitedAggregatedDeviceList (DeviceMap& registry, bool isInput, bool& stale,
                                                                       bool destroyOwnAggregates, bool trackChanges)
{
    // A fresh manager of our own, so the names come from a new look at the system.
    auto manager = pravel::platform::createAudioDeviceManager();
    // The change map for this side is cleared first, so it only ever holds this scan's changes;
    // the early returns below set stale and leave the registry as it was.
    auto& types = manager->getAvailableDeviceTypes();
    auto& changes = isInput ? updatedInputDevices : updatedOutputDevices;
    changes.clear();
    if (types.isEmpty())
    {
        stale = true;
        return;
    }

    auto* type = types.getFirst();
    // Only the first device type's names are read.
    const auto names = type->getDeviceNames (isInput);
    if (names.isEmpty())
    {
        // No device at all is a broken device state, not the loss of every device.
        stale = true;
        return;
    }

    // Listed names are resolved in one look at the system's own list, never through the registry, whose
    // names are what this scan is about to bring up to date (two devices of one name are numbered by
    // their place in the list, and a plug or unplug numbers them anew).
    juce::StringArray systemNames, systemUIDs;
    std::vector<AudioObjectID> systemIds;
    listSystemDevices (isInput, systemNames, systemUIDs, systemIds);

    struct Listed
    {
        juce::String name, uid;
        AudioObjectID id = 0;
    };
    std::vector<Listed> listed;
    for (const auto& name : names)
    {
        const auto index = systemNames.indexOf (name);
        if (index < 0)
            continue;
        // stale only ever goes from false to true, and updateAudioDevicesLists passes one flag to
        // both sides, so a stale id on either side marks the whole rescan stale.
        stale = stale || registryIdIsStale (name, isInput);
        listed.push_back ({ name, systemUIDs[index], systemIds[(size_t) index] });
    }

    if (trackChanges)
    {
        // Vanishing is judged by UID: the entry stays in the registry, kept for the device's
        // return, marked absent with id 0. An entry that is already absent is reported again on
        // every tracked scan, and an empty key is never reported.
        for (auto& [key, entry] : registry)
        {
            const bool stillThere = std::any_of (listed.begin(), listed.end(), [&key = key] (const Listed& device)
                                                 { return device.uid == key; });
            if (! stillThere && key.isNotEmpty())
            {
                updatedDeviceData change;
                change.name = entry.name;
                change.removed = true;
                changes[key] = change;
                entry.isPresent = false;
                entry.deviceID = 0;
            }
        }
    }

    for (const auto& device : listed)
    {
        const auto& name = device.name;
        auto uid = device.uid;
        auto id = device.id;

        // Own aggregates are skipped whether or not destroyOwnAggregates asks for them to be
        // destroyed by name.
        if (uid.contains (ownAggregateUIDPrefix))
        {
            if (destroyOwnAggregates)
                VelmorAggregatedDevice::getInstance().destroyAggregateDevice (juce::StringArray (name), isInput);
            continue;
        }

        // A device that reports no channels may have been replaced between reads, so it gets one
        // more listing. It is skipped when its name has gone, when its id is unchanged, or when
        // the new id also has no channels; otherwise the new id and UID are used.
        auto channels = getNumChannels (id, isInput);
        if (channels < 1)
        {
            // Changed since the list was read: look once more.
            juce::StringArray againNames, againUIDs;
            std::vector<AudioObjectID> againIds;
            listSystemDevices (isInput, againNames, againUIDs, againIds);
            const auto index = againNames.indexOf (name);
            if (index < 0 || againIds[(size_t) index] == id || getNumChannels (againIds[(size_t) index], isInput) < 1)
                continue;
            id = againIds[(size_t) index];
            uid = againUIDs[index];
            channels = getNumChannels (id, isInput);
        }

        // Aggregates not made here are left out as well, so the registry holds only plain devices.
        if (id != 0 && isAggregate (id))
            continue;

        updatedDeviceData change;
        // A new UID gets the index one past the largest in the registry, or 0 when the registry is
        // empty, which places it last in the united aggregate's member order. Example: existing
        // indexes 0, 1 and 3 give the new device 4.
        if (registry.count (uid) == 0)
        {
            change.added = true;
            int largest = -1;
            for (const auto& [key, entry] : registry)
                largest = std::max (largest, entry.aggregateIndex);
            registry[uid].aggregateIndex = largest + 1;
        }
        else if (! registry[uid].isPresent)
        {
            change.reappeared = true;
            registry[uid].isPresent = true;
        }

        auto& entry = registry[uid];
        // A changed channel count refreshes the stored channel names when tracking, by opening a
        // temporary device of that name on this side; a device that fails to open leaves the names
        // empty.
        if (channels != entry.numChannels)
        {
            change.numChannelsChanged = true;
            entry.numChannels = channels;

            if (trackChanges)
            {
                auto& channelNames = (isInput ? inputChannelNames : outputChannelNames)[name];
                channelNames.clear();
                // createDevice takes the output name first and the input name second, so this
                // side's name goes in its own slot and the other slot stays empty.
                if (std::unique_ptr<juce::AudioIODevice> device { type->createDevice (isInput ? juce::String() : name,
                                                                                      isInput ? name : juce::String()) })
                    channelNames = isInput ? device->getInputChannelNames() : device->getOutputChannelNames();
            }
        }

        // Renames are found by UID, so a renamed device keeps its entry, its reference count and
        // its channel assignments, and previousName carries the old name to listeners.
        if (entry.name != name)
        {
            change.renamed = true;
            change.previousName = entry.name;
            entry.name = name;
        }

        // Only a tracked scan records the change and clears the cached id of the changed entry; an
        // untracked scan still updates the registry itself.
        if (trackChanges && (change.added || change.reappeared || change.renamed || change.numChannelsChanged))
        {
            change.name = name;
            change.numChannels = channels;
            changes[uid] = change;
            entry.deviceID = 0;
        }
    }
}

void VelmorAudioDeviceSettingsPanel::updateAudioDevicesLists()
{
    bool stale = false;
    // Output is scanned before input, and both scans share one stale flag.
    updateUnitedAggregatedDeviceList (outputDevices, false, stale, false, true);
    updateUnitedAggregatedDeviceList (inputDevices, true, stale, false, true);

    bool reinitialise = false;
    // A stale scan reinitialises only when the description of every system device differs from the
    // one saved at the last reinitialisation, and the saved copy is replaced either way, so
    // repeated stale scans of an unchanged system do not reinitialise again and again.
    if (stale)
    {
        auto devicesNow = describeSystemDevices();
        reinitialise = devicesNow != systemDevicesAtReinitialisation;
        systemDevicesAtReinitialisation = std::move (devicesNow);
    }

    if (reinitialise)
    {
        juce::Component::SafePointer<VelmorAudioDeviceSettingsPanel> service (this);
        // Posted rather than called, through a SafePointer, so the work runs after this scan
        // returns and is skipped when the panel has been deleted.
        juce::MessageManager::callAsync ([service]
                                         {
                                             if (service != nullptr)
                                                 service->reinitialiseDevices();
                                         });
    }
    else if (hasPendingChanges())
    {
        // Listeners are told of the changes here only when no reinitialisation was posted;
        // reinitialiseDevices tells them itself.
        document.audioDevicesChanged();
    }
}

juce::String VelmorAudioDeviceSettingsPanel::describeSystemDevices()
{
    // Builds one line per device from name, UID and id, separated by tabs, with the output side
    // first and each side closed by "--"; an id missing from the list is written as 0.
    juce::String description;
    for (const bool isInput : { false, true })
    {
        juce::StringArray names, uids;
        std::vector<AudioObjectID> ids;
        listSystemDevices (isInput, names, uids, ids);
        for (int i = 0; i < names.size(); ++i)
            description << names[i] << '\t' << uids[i] << '\t' << (int) (i < (int) ids.size() ? ids[(size_t) i] : 0) << '\n';
        description << "--\n";
    }
    return description;
}

void VelmorAudioDeviceSettingsPanel::reinitialiseDevices()
{
    // Posted earlier and reached from a wait inside the document's teardown: the devices are being
    // handed back, nothing is to be reopened.
    if (document.isTearingDown())
        return;
    // The graph is suspended and the meter thread stopped before the device closes, and the driver
    // device ids are assigned and registered again and the capture buffers cleared before any
    // setup is reapplied.
    document.setSuspend (true);
    document.signalMeterThreadToExit();
    if (document.deviceManager != nullptr)
        document.deviceManager->closeAudioDevice();

    document.assignMyCAHALAudioDeviceDeviceID();
    document.registerMyCAHALAudioDeviceDeviceID();
    document.clearCaptureDeviceBuffers();

    bool found = false;
    // found tells whether the search ran to a result; only then is driverControlDeviceId replaced,
    // and a zero id there first shows the not-installed message.
    const auto driver = GraphDocumentComponent::findDriverControlDevice (found);
    if (found)
    {
        if (driver == 0)
            document.showDriversNotInstalledMessageAndQuit();
        document.driverControlDeviceId = driver;
    }

    document.matchDeviceVolume();
    // The stored setup is applied again only when setup is not deferred.
    if (! document.deviceSetupDeferred)
        reapplyAndRewire();
    if (hasPendingChanges())
        document.audioDevicesChanged();

    // The re-initialisation ends the silence it started; nothing else would lift it before a wake.
    document.setSuspend (false);
}

// United aggregates ----------------------------------------------------------------------------

void VelmorAudioDeviceSettingsPanel::reapplyAndRewire()
{
    // Work posted earlier (a rate check, a retried build) may reach here from a wait inside the
    // document's teardown: a going document reopens no device and builds no aggregate.
    if (document.deviceSetupDeferred || document.isTearingDown())
        return;

    // The graph's connections are cleared and rebuilt only when applying the stored setup reports
    // success.
    if (document.updateAudioDeviceSetup (document.audioDeviceSetup))
    {
        document.clearAllGraphConnectionsAndCaches();
        document.refreshAllPravelInputConnections();
        document.refreshAllPravelOutputConnections();
    }
}

void VelmorAudioDeviceSettingsPanel::postAggregateRetry()
{
    // One retry at a time, and on a timer: a retry posted straight back from a refused one would be
    // picked up by the same wait's message loop again and again.
    if (aggregateRetryPending)
        return;
    aggregateRetryPending = true;

    juce::Component::SafePointer<VelmorAudioDeviceSettingsPanel> service (this);
    // The delay is at least 1 ms even when scaling shrinks it to nothing. Example: with a scale of
    // 0, RoutingWaits::delay (10) returns 0 and the timer fires after 1 ms.
    OneShotTimers::callAfterDelay (juce::jmax (1, RoutingWaits::delay (10)), [service]
                                   {
                                       if (service == nullptr)
                                           return;
                                       // The pending flag is cleared before anything else, so that
                                       // a retry posted from inside this callback can be
                                       // scheduled.
                                       service->aggregateRetryPending = false;
                                       // Reached from a wait of the teardown: the aggregates are going.
                                       if (service->document.isTearingDown())
                                           return;
                                       // While a build is still under way, the retry posts itself
                                       // again instead of building.
                                       if (service->aggregateBuildInProgress.load() != 0)
                                       {
                                           service->postAggregateRetry();
                                           return;
                                       }

                                       auto& setup = service->document.audioDeviceSetup;
                                       // Both aggregates are rebuilt, output side first, and the
                                       // setup is applied once after both sides are done.
                                       for (const bool isInput : { false, true })
                                       {
                                           service->addMasterDeviceToAggregate (isInput);
                                           service->createUnitedAggregatedDevice (isInput, setup);
                                           service->setUnitedAggregatedDeviceChannels (setup, isInput);
                                       }
                                       service->reapplyAndRewire();
                                   });
}

OSStatus VelmorAudioDeviceSettingsPanel::createUnitedAggregatedDevice (bool isInput,
                                                                       juce::AudioDeviceManager::AudioDeviceSetup& setup)
{
    // The waits below deliver queued work, which may ask for another build: that one is refused and
    // retried later. The flag stays set until this build ends, so no later caller builds inside it.
    int idle = 0;
    // Only the caller that moves the flag from 0 to 1 builds; any other caller posts a retry and
    // reports success. Every return path below sets the flag back to 0.
    if (! aggregateBuildInProgress.compare_exchange_strong (idle, 1))
    {
        postAggregateRetry();
        return kAudioHardwareNoError;
    }

    auto& registry = devices (isInput);
    auto& setupName = isInput ? setup.inputDeviceName : setup.outputDeviceName;

    juce::StringArray members;
    // Members are taken in aggregateIndex order with at most one entry per index, and only entries
    // that are present, in use (refCount of at least 1) and not the no-device name count, so the
    // sub-device order follows the order devices were first registered.
    for (int index = 0; index < (int) registry.size(); ++index)
        for (const auto& [uid, entry] : registry)
            if (! isNoDevice (entry.name) && entry.aggregateIndex == index && entry.refCount >= 1 && entry.isPresent)
            {
                members.add (uid);
                break;
            }

    const bool drift = useDriftCompensation;
    // With no members, this side's device name is cleared from the setup, and no aggregate is
    // created or changed.
    if (members.isEmpty())
    {
        setupName = {};
        aggregateBuildInProgress = 0;
        return kAudioHardwareNoError;
    }

    juce::StringArray memberNames;
    for (const auto& uid : members)
    {
        juce::String name;
        getDeviceNameFromUID (uid, name);
        memberNames.add (name);
    }

    const juce::String sideWords (isInput ? "inputs aggregated device" : "outputs aggregated device");
    const juce::String src (drift ? " with src" : "");
    // The name is built from the side, the drift choice and the member names, and it is what finds
    // an existing aggregate; the UID adds the current time in milliseconds, so each new aggregate
    // gets a UID of its own. Example: output members A and B without drift give a name ending in
    // "outputs aggregated device: A and B".
    const auto name = "Orbrook Pravel " + sideWords + src + ": " + memberNames.joinIntoString (" and ");
    const auto uid = "com.ob.pravel." + sideWords + src + "." + memberNames.joinIntoString (".")
                     + juce::String (juce::Time::currentTimeMillis());

    auto& aggregates = VelmorAggregatedDevice::getInstance();
    AudioObjectID aggregate = 0;
    juce::String foundUID;
    bool stale = false;
    OSStatus status = kAudioHardwareNoError;
    juce::StringArray missing;

    // An aggregate already known under this name is reused: only its drift and master clock are
    // set again, and its member list is not touched.
    if (getAudioObjectIDFromDeviceName (name, aggregate, foundUID, isInput, stale, true))
    {
        if (drift)
            aggregates.setAggregateDeviceSubDevicesDrift (name, isInput);
        status = aggregates.setAggregateDeviceMasterClock (name, aggregate, isInput, masterClockDeviceName);
    }
    else
    {
        (isInput ? aggregates.inputAggregateNames : aggregates.outputAggregateNames).addIfNotAlreadyThere (name);

        // The dictionary is made with null callbacks, so it does not retain its values; every
        // value stays alive until release() runs.
        auto description = CFDictionaryCreateMutable (kCFAllocatorDefault, 10, nullptr, nullptr);
        const auto uidString = makeCFString (uid);
        const auto nameString = makeCFString (name);
        // The description asks for a non-stacked aggregate (0) marked private (1).
        const SInt8 stacked = 0;
        const SInt32 isPrivate = 1;
        const auto stackedNumber = CFNumberCreate (kCFAllocatorDefault, kCFNumberCharType, &stacked);
        const auto privateNumber = CFNumberCreate (kCFAllocatorDefault, kCFNumberSInt32Type, &isPrivate);
        CFDictionarySetValue (description, CFSTR (kAudioAggregateDeviceUIDKey), uidString);
        CFDictionarySetValue (description, CFSTR (kAudioAggregateDeviceNameKey), nameString);
        CFDictionarySetValue (description, CFSTR (kAudioAggregateDeviceIsStackedKey), stackedNumber);
        CFDictionarySetValue (description, CFSTR (kAudioAggregateDeviceIsPrivateKey), privateNumber);
        auto subDevices = CFArrayCreateMutable (kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);

        // release() frees every CoreFoundation object made above, and it runs on both the failure
        // path and the success path.
        auto release = [&]
        {
            CFRelease (description);
            CFRelease (subDevices);
            CFRelease (uidString);
            CFRelease (nameString);
            CFRelease (stackedNumber);
            CFRelease (privateNumber);
        };
        // fail() prints the status, frees the description objects, clears the build flag and
        // returns the status.
        auto fail = [&]
        {
            std::printf ("Error: %d\n", (int) status);
            std::fflush (stdout);
            release();
            aggregateBuildInProgress = 0;
            return status;
        };

        // Without an aggregate there is nothing to give members to: the build ends here.
        status = AudioHardwareCreateAggregateDevice (description, &aggregate);
        if (status != kAudioHardwareNoError)
            return fail();

        const auto grup = hal_access::address (kAudioAggregateDevicePropertyFullSubDeviceList);
        // Members are added one at a time, and each write sets the whole list built so far, so
        // after k members the aggregate holds those k UIDs. A member whose name no longer resolves
        // is noted as missing and left out.
        for (const auto& memberUID : members)
        {
            juce::String memberName;
            getDeviceNameFromUID (memberUID, memberName);
            AudioObjectID memberId = 0;
            juce::String found;
            if (! getAudioObjectIDFromDeviceName (memberName, memberId, found, isInput, stale, true))
            {
                missing.add (memberUID);
                continue;
            }

            const auto memberString = makeCFString (found);
            CFArrayAppendValue (subDevices, memberString);
            CFRelease (memberString);
            CFArrayRef list = subDevices;
            // The mutable array is passed as a CFArrayRef by address, and a scaled 100 ms wait
            // follows each write before its status is checked.
            status = AudioObjectSetPropertyData (aggregate, &grup, 0, nullptr, sizeof (list), &list);
            RoutingWaits::sleep (100);
            if (status != kAudioHardwareNoError)
                return fail();
        }

        // The run-loop wait gives the audio server time to publish the new aggregate before it is
        // looked up by name below.
        RoutingWaits::runLoop();

        // When the new aggregate cannot be found by name yet, the drift setting and then the
        // master clock are handed to the pending callbacks instead of being applied, if those
        // callbacks are set.
        if (drift)
        {
            AudioObjectID again = 0;
            if (getAudioObjectIDFromDeviceName (name, again, foundUID, isInput, stale, true))
                aggregates.setAggregateDeviceSubDevicesDrift (name, isInput);
            else if (aggregates.onDriftPending)
                aggregates.onDriftPending (true);
        }

        AudioObjectID again = 0;
        if (getAudioObjectIDFromDeviceName (name, again, foundUID, isInput, stale, true))
            aggregates.setAggregateDeviceMasterClock (name, 0, isInput, masterClockDeviceName);
        else if (aggregates.onMasterClockPending)
            aggregates.onMasterClockPending (true);

        release();
    }

    if (status == kAudioHardwareNoError)
    {
        // Only a successful build or reuse names the aggregate as this side's device in the setup.
        setupName = name;
        // A member that could not be found is away, as the scan marks a vanished device; its
        // endpoints keep their assignments for its return.
        for (const auto& memberUID : missing)
            if (const auto entry = registry.find (memberUID); entry != registry.end())
            {
                entry->second.isPresent = false;
                entry->second.deviceID = 0;
            }
    }

    aggregateBuildInProgress = 0;
    return status;
}

void VelmorAudioDeviceSettingsPanel::setUnitedAggregatedDeviceChannels (juce::AudioDeviceManager::AudioDeviceSetup& setup,
                                                                        bool isInput)
{
    auto& registry = devices (isInput);
    juce::BigInteger mask;
    int deviceOffset = 0;
    int opened = 0;

    // Entries are walked in aggregateIndex order, and the absolute-channel tables of every entry
    // visited are cleared, including those of unused entries, before the opened channels of
    // members in use are numbered one after another.
    for (int index = 0; index < (int) registry.size(); ++index)
        for (auto& [uid, entry] : registry)
        {
            if (entry.aggregateIndex != index)
                continue;

            entry.absoluteChannelClients.clear();
            entry.clientAbsoluteChannels.clear();
            if (entry.refCount < 1 || isNoDevice (uid) || ! entry.isPresent)
                continue;

            // firstAbsoluteChannel is the number of channels opened on the members before this
            // one.
            entry.firstAbsoluteChannel = opened;
            for (const auto& [channel, clients] : entry.channelClients)
            {
                // Saved sessions name channels unchecked: one the device does not have would open
                // another member's channel.
                if (clients.empty() || channel < 0 || channel >= entry.numChannels)
                    continue;

                // A mask bit is the member's channel offset within the aggregate plus its channel,
                // while absolute numbers count only opened channels. Example: member A with 2
                // channels using channel 1, then member B with 4 channels using channels 0 and 3,
                // gives bits 1, 2 and 5 and absolute channels 0, 1 and 2.
                mask.setBit (deviceOffset + channel);
                for (const auto& [client, assignment] : entry.clientChannels)
                    for (size_t slot = 0; slot < assignment.size(); ++slot)
                        if (assignment[slot] == channel)
                        {
                            // Every client slot that points at this device channel gets the
                            // absolute channel in the same slot.
                            auto absolute = entry.clientAbsoluteChannels.try_emplace (client).first;
                            absolute->second[slot] = opened;
                        }
                entry.absoluteChannelClients[opened] = clients;
                ++opened;
            }

            // The offset moves on by the member's full channel count, but only for members that
            // have channel clients; members skipped above add nothing to it.
            if (! entry.channelClients.empty())
                deviceOffset += entry.numChannels;
        }

    (isInput ? setup.inputChannels : setup.outputChannels) = mask;
}

void VelmorAudioDeviceSettingsPanel::addDevice (bool isInput, const juce::String& uid, updatedDeviceData data)
{
    auto& registry = devices (isInput);
    auto& changes = isInput ? updatedInputDevices : updatedOutputDevices;

    // For a UID already known, only a pending removal is turned into an addition carrying the
    // stored channel count, and the registry itself is left alone. A new UID gets an absent entry
    // with id 0, placed last in member order, until a scan finds the device.
    if (const auto known = registry.find (uid); known != registry.end())
    {
        if (const auto change = changes.find (uid); change != changes.end())
        {
            change->second.removed = false;
            change->second.added = true;
            change->second.numChannels = known->second.numChannels;
        }
        return;
    }

    data.added = true;
    changes[uid] = data;

    int largest = -1;
    for (const auto& [key, entry] : registry)
        largest = std::max (largest, entry.aggregateIndex);
    auto& entry = registry[uid];
    entry.isPresent = false;
    entry.deviceID = 0;
    entry.aggregateIndex = largest + 1;
    entry.name = data.name;
}

void VelmorAudioDeviceSettingsPanel::bumpUnitedAggregatedDeviceRefCount (const juce::String& deviceName, bool isInput)
{
    AudioObjectID id = 0;
    juce::String uid;
    bool stale = false;
    // The count rises only for a name that resolves and is not the no-device name, and it is kept
    // by UID, so it survives a rename.
    if (getAudioObjectIDFromDeviceName (deviceName, id, uid, isInput, stale, true) && ! isNoDevice (deviceName))
        ++devices (isInput)[uid].refCount;
}

// Refresh ---------------------------------------------------------------------------------------

void VelmorAudioDeviceSettingsPanel::updateAllControls (bool rescan)
{
    // A build under way further up this thread's stack is left alone; its flag stays for the next reader.
    if (! isReady || ! deviceUpdatesAllowed || aggregateBuildInProgress.load() != 0)
        return;

    // Nothing is refreshed when the panel is not ready, when device updates are not allowed, or
    // while an aggregate build is under way.
    if (rescan)
        updateAudioDevicesLists();

    auto* manager = document.deviceManager.get();
    if (manager != nullptr && manager->getCurrentAudioDevice() != nullptr)
    {
        const juce::String capture ("PRAVEL");
        preferredMasterClockDeviceName = capture;
        AudioObjectID id = 0;
        juce::String uid;
        bool stale = false;
        // The capture device is looked up on the input side.
        const bool found = getAudioObjectIDFromDeviceName (capture, id, uid, true, stale, true);

        // A rebuild happens only when the master clock was not already the capture device's name,
        // and every branch that rebuilds sets it to that name, whether or not the device was
        // found.
        bool rebuild = true;
        if (found && masterClockDeviceName == capture)
            rebuild = false;
        else if (found)
            masterClockDeviceName = preferredMasterClockDeviceName;
        else if (masterClockDeviceName == capture)
            rebuild = false;
        else
            masterClockDeviceName = capture;

        if (rebuild)
        {
            // The aggregates are built from a copy of the manager's current setup, input side
            // first, and the channel masks are written into that copy.
            auto setup = manager->getAudioDeviceSetup();
            addMasterDeviceToAggregate (true);
            addMasterDeviceToAggregate (false);
            createUnitedAggregatedDevice (true, setup);
            setUnitedAggregatedDeviceChannels (setup, true);
            createUnitedAggregatedDevice (false, setup);
            setUnitedAggregatedDeviceChannels (setup, false);

            juce::Component::SafePointer<VelmorAudioDeviceSettingsPanel> service (this);
            // Applying the setup is posted, so it runs after this refresh returns, while the
            // document hears the master clock's rate at once.
            juce::MessageManager::callAsync ([service]
                                             {
                                                 if (service != nullptr)
                                                     service->reapplyAndRewire();
                                             });
            document.updateSampleRate (getMasterClockSampleRate(), false);
        }
    }

    // The document may have replaced its manager meanwhile.
    manager = document.deviceManager.get();
    if (manager != nullptr && manager->getCurrentAudioDevice() != nullptr)
    {
        const auto masterRate = getMasterClockSampleRate();
        // A device rate that differs from the master clock's rate, by the approximate comparison,
        // is passed to the document with the second argument set to true.
        if (! approximatelyEqual (manager->getAudioDeviceSetup().sampleRate, masterRate))
            document.updateSampleRate (masterRate, true);
    }

    sendLookAndFeelChange();
}

// Sample rates ---------------------------------------------------------------------------------

double VelmorAudioDeviceSettingsPanel::getMasterClockSampleRate()
{
    // The master clock is always looked up as an input device.
    return getDeviceSampleRate (masterClockDeviceName, true);
}

double VelmorAudioDeviceSettingsPanel::getDeviceSampleRate (const juce::String& deviceName, bool isInput)
{
    AudioObjectID id = 0;
    juce::String uid;
    bool stale = false;
    // An empty or unresolved name gives the same 44100 as a failed read, so callers cannot tell a
    // missing device from that rate.
    if (deviceName.isEmpty() || ! getAudioObjectIDFromDeviceName (deviceName, id, uid, isInput, stale, true))
        return 44100.0;
    return nominalSampleRate (id);
}

bool VelmorAudioDeviceSettingsPanel::setDeviceSampleRate (const juce::String& deviceName, double rate, bool isInput)
{
    AudioObjectID id = 0;
    juce::String uid;
    bool stale = false;
    if (deviceName.isEmpty() || ! getAudioObjectIDFromDeviceName (deviceName, id, uid, isInput, stale, true))
        return false;

    // A rate the device does not let us set must not close the audio device for nothing.
    const auto address = hal_access::address (kAudioDevicePropertyNominalSampleRate);
    Boolean settable = false;
    try
    {
        // A failed query, or one that throws, counts as not settable, and the function returns
        // false before the audio device is closed.
        if (AudioObjectIsPropertySettable (id, &address, &settable) != kAudioHardwareNoError)
            settable = false;
    }
    catch (...)
    {
        settable = false;
    }
    if (! settable)
        return false;

    // The meter thread is stopped before the device closes, and the status of the write below is
    // not checked; only a thrown exception counts as a failure.
    document.signalMeterThreadToExit();
    if (document.deviceManager != nullptr)
        document.deviceManager->closeAudioDevice();

    // A write that throws is a failure, told as one; the device closed above still reopens below.
    bool written = true;
    try
    {
        const Float64 value = rate;
        AudioObjectSetPropertyData (id, &address, 0, nullptr, sizeof (value), &value);
        RoutingWaits::runLoop();
    }
    catch (...)
    {
        std::cout << "Caught an exception while trying to SetNominalSampleRate" << std::endl;
        written = false;
    }

    // The check applies the setup again, so the device opens whether or not the write worked.
    juce::Component::SafePointer<VelmorAudioDeviceSettingsPanel> service (this);
    // The check reads the rate back after this call returns and compares it exactly; on a mismatch
    // the document gets the real rate, and the setup is applied again in every case. Example:
    // asking for 96000 on a device that stays at 48000 calls updateSampleRate (48000, false).
    juce::MessageManager::callAsync ([service, deviceName, isInput, rate]
                                     {
                                         if (service == nullptr)
                                             return;
                                         const auto actual = service->getDeviceSampleRate (deviceName, isInput);
                                         if (! (actual == rate))
                                             service->document.updateSampleRate (actual, false);
                                         service->reapplyAndRewire();
                                     });
    // The posted check, not this result, reports the rate the device actually took.
    return written;
}
