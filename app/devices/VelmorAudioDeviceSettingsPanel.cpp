/*
 * Keeps a registry of devices for each side, keyed by UID. Each record holds the device's name and
 * object ID, an aggregate index, a reference count, and maps between channels and the clients
 * using them. A name is resolved to an object ID through the registry first, which requires the
 * cached object to still answer that side's stream configuration and still bear the name.
 * Otherwise the lookup falls back to enumerating the system's devices. Assignments attach a client
 * to a device's record, detaching it from the previous one when asked, and getClientDeviceName
 * reads an assignment back. The constructor registers the panel with the aggregate singleton,
 * rebuilds both registries, then assigns the monitor, master clock, capture and sampler clients in
 * a fixed order.
 */
#include "devices/VelmorAudioDeviceSettingsPanel.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include "base/OneShotTimers.h"
#include "devices/CustomComboBoxItem.h"
#include "devices/RoutingWaits.h"
#include "devices/VelmorAggregatedDevice.h"
#include "mixer/GraphDocumentComponent.h"
#include "shell/HostStartup.h"

#include <CoreFoundation/CoreFoundation.h>

#include <cstddef>
#include <vector>

namespace
{
AudioObjectPropertyScope sideScope (bool isInput)
{
    return isInput ? kAudioObjectPropertyScopeInput : kAudioObjectPropertyScopeOutput;
}

// Reads the size first and then the data. An error, an empty list or a reply shorter than one ID
// gives an empty vector. The result is trimmed to the bytes actually written, in case the list
// shrank between the two calls.
std::vector<AudioObjectID> readDeviceList()
{
    const AudioObjectPropertyAddress address { kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeWildcard,
                                               kAudioObjectPropertyElementMain };
    UInt32 size = 0;
    if (AudioObjectGetPropertyDataSize (kAudioObjectSystemObject, &address, 0, nullptr, &size) != kAudioHardwareNoError)
        return {};

    std::vector<AudioObjectID> ids (size / sizeof (AudioObjectID), 0);
    if (ids.empty()
        || AudioObjectGetPropertyData (kAudioObjectSystemObject, &address, 0, nullptr, &size, ids.data()) != kAudioHardwareNoError
        || size < sizeof (AudioObjectID))
        return {};

    ids.resize (size / sizeof (AudioObjectID));
    return ids;
}

// The HAL may fill only one byte less than the buffer, so the zeroed last byte keeps the name
// terminated.
bool readDeviceName (AudioObjectID id, juce::String& name)
{
    const AudioObjectPropertyAddress address { kAudioDevicePropertyDeviceName, kAudioObjectPropertyScopeWildcard,
                                               kAudioObjectPropertyElementMain };
    char buffer[1024] = {};
    UInt32 size = sizeof (buffer) - 1;
    if (AudioObjectGetPropertyData (id, &address, 0, nullptr, &size, buffer) != kAudioHardwareNoError)
        return false;

    name = juce::String::fromUTF8 (buffer);
    return true;
}

// The returned CFString is released after copying. A non-string value, or a UID longer than 1023
// UTF-8 bytes, makes CFStringGetCString fail, and uid is left unchanged.
bool readDeviceUID (AudioObjectID id, juce::String& uid)
{
    const AudioObjectPropertyAddress address { kAudioDevicePropertyDeviceUID, kAudioObjectPropertyScopeWildcard,
                                               kAudioObjectPropertyElementMain };
    CFStringRef value = nullptr;
    UInt32 size = sizeof (value);
    if (AudioObjectGetPropertyData (id, &address, 0, nullptr, &size, &value) != kAudioHardwareNoError || value == nullptr)
        return false;

    char buffer[1024] = {};
    const bool ok = CFGetTypeID (value) == CFStringGetTypeID()
                    && CFStringGetCString (value, buffer, sizeof (buffer), kCFStringEncodingUTF8);
    CFRelease (value);
    if (ok)
        uid = juce::String::fromUTF8 (buffer);
    return ok;
}

// A failed read gives 0.
AudioClassID readClass (AudioObjectID id)
{
    const AudioObjectPropertyAddress address { kAudioObjectPropertyClass, kAudioObjectPropertyScopeGlobal,
                                               kAudioObjectPropertyElementMain };
    AudioClassID classID = 0;
    UInt32 size = sizeof (classID);
    if (AudioObjectGetPropertyData (id, &address, 0, nullptr, &size, &classID) != kAudioHardwareNoError)
        return 0;
    return classID;
}

juce::String textOf (const juce::PopupMenu::Item& item) { return CustomComboBoxItem::getItemText (item); }
} // namespace

VelmorAudioDeviceSettingsPanel::VelmorAudioDeviceSettingsPanel (GraphDocumentComponent& owner)
    : channelFormats (makeChannelFormats()),
      initialDefaultOutputDeviceName (getNoDeviceString()),
      document (owner)
{
    const auto noDevice = getNoDeviceString();
    // The capture device's name, used below for the master clock and for every capture pair.
    const juce::String capture ("PRAVEL");

    VelmorAggregatedDevice::getInstance().settingsPanel = this;

    // Our own aggregates left over from an earlier run go; no change is recorded on the first look.
    bool stale = false;
    updateUnitedAggregatedDeviceList (outputDevices, false, stale, true, false);
    updateUnitedAggregatedDeviceList (inputDevices, true, stale, true, false);
    // Computed after the refresh, so its lookup sees the rebuilt registries.
    initialDefaultOutputDeviceName = getInitialDefaultSystemOutputDevice();

    bool recentSession = false;
    if (auto* settings = getUserSettingsIfAvailable())
    {
        juce::RecentlyOpenedFilesList recent;
        recent.restoreFromString (settings->getValue ("recentFilterGraphFiles"));
        // A session counts as recent only when the first recent file still exists on disk.
        recentSession = recent.getNumFiles() > 0 && recent.getFile (0).existsAsFile();
    }

    const ChannelsAssignment pair { 0, 1 };
    // The stream mix's first monitor track is required: if it cannot be assigned, the document
    // shows the drivers message and quits.
    if (! assignUnitedAggregatedDevice ("PRAVEL Stream Mix 1", noDevice, eDevicesClientsMonitorTrack0, pair, pair, false, false))
        document.showDriversNotInstalledMessageAndQuit();

    // With a recent session the listening monitor waits for the session to assign it.
    if (! recentSession)
        assignUnitedAggregatedDevice (initialDefaultOutputDeviceName, noDevice, eDevicesClientsMonitorTrack3, pair, pair,
                                      false, false);

    preferredMasterClockDeviceName = capture;
    AudioObjectID id = 0;
    juce::String uid;
    getAudioObjectIDFromDeviceName (capture, id, uid, true, stale, true);
    masterClockDeviceName = capture;

    const ChannelsAssignment noChannel { ChannelsAssignment::noChannel, ChannelsAssignment::noChannel };
    // On each side the master-clock client moves from the device that holds it to the capture
    // device. It gets no channels and is detached from the previous device.
    for (const bool isInput : { true, false })
    {
        juce::String previous, previousUID;
        getClientDeviceName (eDevicesClientsMasterClock, previous, isInput, previousUID);
        assignUnitedAggregatedDevice (capture, previous, eDevicesClientsMasterClock, noChannel, noChannel, true, isInput);
    }

    // The capture device's pairs: its first pair, one per application strip, then the parking pair.
    assignUnitedAggregatedDevice (capture, defaultInputDeviceName, eDevicesClientsCaptureMainPair, pair, pair, false, true);
    for (int client = eDevicesClientsApplicationTrack0; client <= eDevicesClientsApplicationsParking; ++client)
    {
        // Consecutive client values get consecutive pairs. For example, a client whose value is 1
        // takes channels 4 and 5.
        const ChannelsAssignment channels { 2 * client + 2, 2 * client + 3 };
        assignUnitedAggregatedDevice (capture, defaultInputDeviceName, (eDevicesClients) client, channels, channels, false,
                                      true);
    }
    const ChannelsAssignment sampler { 8, 9 };
    assignUnitedAggregatedDevice (capture, noDevice, eDevicesClientsSampler, sampler, sampler, false, true);

    // Construction ends with no aggregate build counted in progress, and the panel marked ready.
    aggregateBuildInProgress = 0;
    isReady = true;
}

// Assigns the listening monitor to the initial default output only when no device holds it yet, as
// when no session assigned it.
void VelmorAudioDeviceSettingsPanel::assignListeningMonitorWithoutSession()
{
    const auto noDevice = getNoDeviceString();
    juce::String current, uid;
    getClientDeviceName (eDevicesClientsMonitorTrack3, current, false, uid);
    if (current.isNotEmpty() && current != noDevice)
        return;

    const ChannelsAssignment pair { 0, 1 };
    assignUnitedAggregatedDevice (initialDefaultOutputDeviceName, noDevice, eDevicesClientsMonitorTrack3, pair, pair, false, false);
}

VelmorAudioDeviceSettingsPanel::~VelmorAudioDeviceSettingsPanel()
{
    // The singleton outlives every service; it must never reach a destroyed one.
    auto& aggregates = VelmorAggregatedDevice::getInstance();
    // Clears the pointer only when this panel is the registered one, so a newer panel's
    // registration survives an older panel's destruction.
    if (aggregates.settingsPanel == this)
        aggregates.settingsPanel = nullptr;
}

// Lookup ------------------------------------------------------------------------------------------

bool VelmorAudioDeviceSettingsPanel::listSystemDevices (bool isInput, juce::StringArray& names, juce::StringArray& uids,
                                                        std::vector<AudioObjectID>& ids)
{
    // A device is kept only when it has a nonzero ID, a readable name and UID, and at least one
    // channel on the requested side. The three outputs stay parallel by index.
    const auto all = readDeviceList();
    if (all.empty())
        return false;

    for (const auto device : all)
    {
        juce::String deviceName, deviceUID;
        if (device == 0 || ! readDeviceName (device, deviceName) || ! readDeviceUID (device, deviceUID))
            continue;
        if (getNumChannels (device, isInput) < 1)
            continue;

        names.add (deviceName);
        uids.add (deviceUID);
        ids.push_back (device);
    }

    // Numbered as the framework's device type numbers them, so menu and session names match.
    names.appendNumbersToDuplicates (false, true);
    return true;
}

// True only when the name's UID has a registered nonzero ID and that object no longer answers the
// side's stream configuration. Unknown names count as not stale. The UID is looked up in both
// registries.
bool VelmorAudioDeviceSettingsPanel::registryIdIsStale (const juce::String& name, bool isInput) const
{
    juce::String uid;
    getDeviceUIDFromName (name, uid);
    const auto& registry = devices (isInput);
    const auto known = registry.find (uid);
    if (known == registry.end() || known->second.deviceID == 0)
        return false;
    const AudioObjectPropertyAddress streams { kAudioDevicePropertyStreamConfiguration, sideScope (isInput),
                                               kAudioObjectPropertyElementMain };
    return ! AudioObjectHasProperty (known->second.deviceID, &streams);
}

// Resolves by enumeration alone, without the registry.
bool VelmorAudioDeviceSettingsPanel::findSystemDevice (const juce::String& name, AudioObjectID& id, bool isInput)
{
    juce::StringArray names, uids;
    std::vector<AudioObjectID> ids;
    if (! listSystemDevices (isInput, names, uids, ids))
        return false;
    const auto index = names.indexOf (name);
    if (index < 0)
        return false;
    id = ids[(size_t) index];
    return true;
}

bool VelmorAudioDeviceSettingsPanel::getAudioObjectIDFromDeviceName (const juce::String& name, AudioObjectID& id,
                                                                     juce::String& uid, bool isInput, bool& stale,
                                                                     bool useRegistry)
{
    stale = false;
    // Only the exact no-device text is rejected here; an empty name goes on to the lookups.
    if (name == getNoDeviceString())
        return false;

    auto& registry = devices (isInput);
    if (useRegistry)
    {
        // The UID search covers the output registry before the input one. When no name matches,
        // uid keeps the caller's value.
        getDeviceUIDFromName (name, uid);
        const auto known = registry.find (uid);
        if (known != registry.end() && known->second.deviceID != 0)
        {
            id = known->second.deviceID;
            const AudioObjectPropertyAddress streams { kAudioDevicePropertyStreamConfiguration, sideScope (isInput),
                                                       kAudioObjectPropertyElementMain };
            if (AudioObjectHasProperty (id, &streams))
            {
                // The registry's name is only as new as the last scan: a renamed device, or duplicates
                // numbered anew after a plug or unplug, leave it naming another device. The shortcut
                // holds while the device still bears that very name; a numbered duplicate is
                // resolved by the enumeration below, since its number depends on the whole list.
                juce::String current;
                if (readDeviceName (id, current) && current == name)
                    return true;
            }
            else
            {
                // The object went away (the system re-created the device): search by name below.
                stale = true;
            }
        }
    }

    juce::StringArray names, uids;
    std::vector<AudioObjectID> ids;
    if (! listSystemDevices (isInput, names, uids, ids))
        return false;

    const auto index = names.indexOf (name);
    if (index < 0)
        return false;

    id = ids[(size_t) index];
    // The enumeration's UID replaces whatever the registry lookup put in uid.
    uid = uids[index];

    // When the name's record holds an outdated ID, every registered UID in the enumeration gets
    // its current ID, refreshing the whole side at once.
    if (useRegistry)
    {
        const auto known = registry.find (uid);
        if (known != registry.end() && known->second.deviceID != id)
            for (size_t i = 0; i < ids.size(); ++i)
                if (const auto entry = registry.find (uids[(int) i]); entry != registry.end())
                    entry->second.deviceID = ids[i];
    }
    return true;
}

// The first match wins, and output records are searched before input ones.
bool VelmorAudioDeviceSettingsPanel::getDeviceUIDFromName (const juce::String& name, juce::String& uid) const
{
    for (const auto* registry : { &outputDevices, &inputDevices })
        for (const auto& [key, entry] : *registry)
            if (entry.name == name)
            {
                uid = key;
                return true;
            }
    return false;
}

// Leaves name unchanged when neither registry has the UID.
void VelmorAudioDeviceSettingsPanel::getDeviceNameFromUID (const juce::String& uid, juce::String& name) const
{
    for (const auto* registry : { &outputDevices, &inputDevices })
        if (const auto entry = registry->find (uid); entry != registry->end())
        {
            name = entry->second.name;
            return;
        }
}

// Sums mNumberChannels over the stream configuration's buffers. Any read error, or a reply shorter
// than the list header, counts as 0 channels.
int VelmorAudioDeviceSettingsPanel::getNumChannels (AudioObjectID id, bool isInput)
{
    const AudioObjectPropertyAddress address { kAudioDevicePropertyStreamConfiguration, sideScope (isInput),
                                               kAudioObjectPropertyElementMain };
    UInt32 size = 0;
    if (AudioObjectGetPropertyDataSize (id, &address, 0, nullptr, &size) != kAudioHardwareNoError
        || size < offsetof (AudioBufferList, mBuffers))
        return 0;

    juce::HeapBlock<std::byte> buffer (size, true);
    if (AudioObjectGetPropertyData (id, &address, 0, nullptr, &size, buffer.get()) != kAudioHardwareNoError
        || size < offsetof (AudioBufferList, mBuffers))
        return 0;

    const auto* list = reinterpret_cast<const AudioBufferList*> (buffer.get());
    // A list that claims more buffers than it holds counts as none.
    if (list->mNumberBuffers > (size - offsetof (AudioBufferList, mBuffers)) / sizeof (AudioBuffer))
        return 0;

    int channels = 0;
    for (UInt32 i = 0; i < list->mNumberBuffers; ++i)
        channels += (int) list->mBuffers[i].mNumberChannels;
    return channels;
}

// Starts from the first device type's default output. When there is no device manager or no device
// type, the result is empty.
juce::String VelmorAudioDeviceSettingsPanel::getInitialDefaultSystemOutputDevice()
{
    if (document.deviceManager == nullptr)
        return {};

    auto& types = document.deviceManager->getAvailableDeviceTypes();
    if (types.isEmpty())
        return {};

    auto* type = types.getFirst();
    const auto outputs = type->getDeviceNames (false);
    // A default index of -1 gives an empty name, since StringArray returns an empty string for an
    // index out of range.
    const auto candidate = outputs[type->getDefaultDeviceIndex (false)];

    AudioObjectID id = 0;
    juce::String uid;
    bool stale = false;
    // The candidate is accepted only when it resolves, is not the capture device and is not an
    // aggregate. Otherwise the first other output is used, and the candidate is returned only when
    // every output is the capture device.
    if (getAudioObjectIDFromDeviceName (candidate, id, uid, false, stale, true) && candidate != "PRAVEL"
        && (id == 0 || readClass (id) != kAudioAggregateDeviceClassID))
        return candidate;

    for (const auto& name : outputs)
        if (name != "PRAVEL")
            return name;
    return candidate;
}

// Assignment -------------------------------------------------------------------------------------

void VelmorAudioDeviceSettingsPanel::detachClient (CollectiveAggregatedDevicesData& record, eDevicesClients client)
{
    // Removes the client from every channel's list and drops channels left with no client. It then
    // removes the client's channel maps and lowers refCount without going below 0.
    for (auto it = record.channelClients.begin(); it != record.channelClients.end();)
    {
        auto& clients = it->second;
        clients.erase (std::remove (clients.begin(), clients.end(), client), clients.end());
        it = clients.empty() ? record.channelClients.erase (it) : std::next (it);
    }
    record.clientChannels.erase (client);
    record.clientLayoutChannels.erase (client);
    if (record.refCount >= 1)
        --record.refCount;
}

bool VelmorAudioDeviceSettingsPanel::assignUnitedAggregatedDevice (const juce::String& deviceName,
                                                                   const juce::String& previousDeviceName,
                                                                   eDevicesClients client, const ChannelsAssignment& channels,
                                                                   const ChannelsAssignment& layoutChannels,
                                                                   bool detachFromPrevious, bool isInput)
{
    auto& registry = devices (isInput);
    AudioObjectID id = 0;
    bool stale = false;

    // The previous device may have left the system and still be known to the registry.
    juce::String previousUID;
    // Fails only when the previous device neither resolves nor has a registered UID. A previous
    // device that left the system but still has a record passes, so the client can still be
    // detached from it.
    if (! isNoDevice (previousDeviceName)
        && ! getAudioObjectIDFromDeviceName (previousDeviceName, id, previousUID, isInput, stale, true)
        && (previousUID.isEmpty() || registry.count (previousUID) == 0))
        return false;

    juce::String newUID;
    // A named device that does not resolve detaches the client from the previous record and
    // reports failure. The no-device text instead attaches the client to the record under the
    // empty UID.
    if (! getAudioObjectIDFromDeviceName (deviceName, id, newUID, isInput, stale, true))
    {
        if (! isNoDevice (deviceName))
        {
            detachClient (registry[previousUID], client);
            return false;
        }
        newUID = {};
    }

    if (detachFromPrevious)
        detachClient (registry[previousUID], client);

    auto& record = registry[newUID];
    // A new record takes one above the largest index in the registry. Existing indexes 0, 1 and 3
    // give 4. An empty registry gives 0, since the new record itself counts as -1.
    if (record.aggregateIndex == -1)
    {
        int largest = -1;
        for (const auto& [key, entry] : registry)
            largest = std::max (largest, entry.aggregateIndex);
        record.aggregateIndex = largest + 1;
    }

    // refCount counts assignments, not channels. emptySlot entries get no channel mapping but are
    // still stored in clientChannels.
    ++record.refCount;
    for (const auto channel : channels)
        if (channel != ChannelsAssignment::emptySlot)
            record.channelClients[channel].push_back (client);
    record.clientChannels[client] = channels;
    record.clientLayoutChannels[client] = layoutChannels;
    return true;
}

void VelmorAudioDeviceSettingsPanel::addMasterDeviceToAggregate (bool isInput)
{
    juce::String current, uid;
    getClientDeviceName (eDevicesClientsMasterClock, current, isInput, uid);
    // Moves the master-clock client only when it sits on a device other than
    // masterClockDeviceName.
    if (current == masterClockDeviceName)
        return;

    const ChannelsAssignment noChannel { ChannelsAssignment::noChannel, ChannelsAssignment::noChannel };
    assignUnitedAggregatedDevice (masterClockDeviceName, current, eDevicesClientsMasterClock, noChannel, noChannel,
                                  true, isInput);
}

// Clears the client bookkeeping on every record but keeps names, IDs and aggregate indexes, so
// devices keep their positions across sessions.
void VelmorAudioDeviceSettingsPanel::assignNewSession()
{
    for (auto* registry : { &outputDevices, &inputDevices })
        for (auto& [uid, entry] : *registry)
        {
            entry.channelClients.clear();
            entry.absoluteChannelClients.clear();
            entry.clientLayoutChannels.clear();
            entry.clientChannels.clear();
            entry.clientAbsoluteChannels.clear();
            entry.refCount = 0;
        }

    initialDefaultOutputDeviceName = getInitialDefaultSystemOutputDevice();
}

void VelmorAudioDeviceSettingsPanel::getClientDeviceName (eDevicesClients client, juce::String& name, bool isInput,
                                                          juce::String& uid) const
{
    // A client found in no channel list reads as the no-device text, with uid left unchanged. This
    // includes a client attached only with emptySlot channels.
    name = getNoDeviceString();
    for (const auto& [key, entry] : devices (isInput))
        for (const auto& [channel, clients] : entry.channelClients)
            if (std::find (clients.begin(), clients.end(), client) != clients.end())
            {
                name = entry.name.isEmpty() ? getNoDeviceString() : entry.name;
                uid = key;
                return;
            }
}

// Walks up to three menu levels. A plain top-level item clears deviceName. A plain item in a
// device's submenu gives the device and item text. An item in a group's submenu also gives the
// group text, and sets isMono when the group is "Mono". The outputs are left untouched when
// nothing matches.
void VelmorAudioDeviceSettingsPanel::getComboBoxSelectedDeviceName (juce::ComboBox* box, juce::String& deviceName,
                                                                    juce::String& groupText, juce::String& itemText,
                                                                    bool& isMono) const
{
    if (box == nullptr)
        return;

    const auto selected = box->getSelectedId();
    for (juce::PopupMenu::MenuItemIterator top (*box->getRootMenu()); top.next();)
    {
        const auto& device = top.getItem();
        if (device.subMenu == nullptr)
        {
            if (device.itemID == selected)
            {
                deviceName = {};
                return;
            }
            continue;
        }

        for (juce::PopupMenu::MenuItemIterator inner (*device.subMenu); inner.next();)
        {
            const auto& item = inner.getItem();
            if (item.subMenu == nullptr)
            {
                if (item.itemID == selected)
                {
                    deviceName = textOf (device);
                    itemText = textOf (item);
                    return;
                }
                continue;
            }

            for (juce::PopupMenu::MenuItemIterator channels (*item.subMenu); channels.next();)
                if (channels.getItem().itemID == selected)
                {
                    deviceName = textOf (device);
                    groupText = textOf (item);
                    itemText = textOf (channels.getItem());
                    isMono = textOf (item) == "Mono";
                    return;
                }
        }
    }
}

// Refreshes ---------------------------------------------------------------------------------------

void VelmorAudioDeviceSettingsPanel::holdDeviceUpdates (bool hold)
{
    deviceUpdatesAllowed = ! hold;
    if (hold)
        return;

    // The refresh may fall due after the service has gone (the document closed meanwhile).
    juce::Component::SafePointer<VelmorAudioDeviceSettingsPanel> service (this);
    // Holding again before the delay ends does not cancel this refresh. The SafePointer turns null
    // if the panel is deleted first.
    OneShotTimers::callAfterDelay (RoutingWaits::delay (100), [service]
                                   {
                                       if (service != nullptr)
                                           service->updateAllControls (true);
                                   });
}
