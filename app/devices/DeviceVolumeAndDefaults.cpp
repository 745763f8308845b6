// Where an endpoint's channels are, a device's output volume and mute, and the system default devices.
#include "devices/VelmorAudioDeviceSettingsPanel.h"

#include "devices/VelmorAggregatedDevice.h"
#include "mixer/GraphDocumentComponent.h"
#include "shell/HostStartup.h"

#include <iostream>

namespace
{
// The selectors below name output-scope volume and mute properties and the system object's
// default-device properties; decibelVolumeSelector is the one used whenever a caller's scalar flag
// is false.
constexpr AudioObjectPropertySelector decibelVolumeSelector = 'vold';
constexpr AudioObjectPropertySelector scalarVolumeSelector = 'volm';
constexpr AudioObjectPropertySelector muteSelector = 'mute';
constexpr AudioObjectPropertySelector defaultInputSelector = 'dIn ';
constexpr AudioObjectPropertySelector defaultOutputSelector = 'dOut';

// Volume and mute are always addressed on the output scope, and only the element varies, so the
// helpers below can probe elements 0, 1 and 2 with one selector.
AudioObjectPropertyAddress outputAddress (AudioObjectPropertySelector selector, AudioObjectPropertyElement element)
{
    return { selector, kAudioObjectPropertyScopeOutput, element };
}

// The first of elements 0, 1 and 2 that carries the selector on the output side.
bool findOutputElement (AudioObjectID id, AudioObjectPropertySelector selector, AudioObjectPropertyAddress& address)
{
    // Element 0 is tried first, so a device that has the property both on element 0 and on its
    // channel elements is read through element 0; when none matches, address still holds element
    // 2's address, and every caller then discards it.
    for (AudioObjectPropertyElement element : { 0u, 1u, 2u })
    {
        address = outputAddress (selector, element);
        if (AudioObjectHasProperty (id, &address))
            return true;
    }
    return false;
}

// Writes one 32-bit value on an element that has the property and reports it settable;
// `requireSettableFlag` also asks the flag itself to be true, not only the query to succeed.
bool writeElement (AudioObjectID id, AudioObjectPropertySelector selector, AudioObjectPropertyElement element,
                   const void* value, bool requireSettableFlag)
{
    // The write size is fixed at 4 bytes, which fits both the Float32 volume and the UInt32 mute
    // value that this file's callers pass through the untyped pointer.
    const auto address = outputAddress (selector, element);
    if (! AudioObjectHasProperty (id, &address))
        return false;
    Boolean settable = false;
    // A failed settable query refuses the write in both modes; the flag's own value matters only
    // when requireSettableFlag is true, which the mute setter passes and the volume setter does
    // not.
    if (AudioObjectIsPropertySettable (id, &address, &settable) != kAudioHardwareNoError)
        return false;
    if (requireSettableFlag && ! settable)
        return false;
    return AudioObjectSetPropertyData (id, &address, 0, nullptr, 4, value) == kAudioHardwareNoError;
}

// Element 0, else element 1 and then, when it takes it, element 2 (the left and right channels).
bool writeOutputValue (AudioObjectID id, AudioObjectPropertySelector selector, const void* value, bool requireSettableFlag)
{
    // Element 1 alone decides the result once element 0 fails, and element 2's outcome is ignored.
    // Example: a device with the property on elements 1 and 2 gets both written and returns true,
    // while a device with it only on element 2 gets no write and returns false.
    if (writeElement (id, selector, 0, value, requireSettableFlag))
        return true;
    if (! writeElement (id, selector, 1, value, requireSettableFlag))
        return false;
    writeElement (id, selector, 2, value, requireSettableFlag);
    return true;
}

void printNoVolumeSettings (AudioObjectID id)
{
    std::cout << "AudioDeviceManager: Could not get any volume settings for AudioObjectID: " << id << std::endl;
}

// Channels (or opened-channel indices) of a client on the first device of the side that carries it.
void collectClientChannels (const VelmorAudioDeviceSettingsPanel::DeviceMap& side, eDevicesClients client,
                            std::vector<int>& channels, std::vector<int>& ordinals,
                            const std::map<int, std::vector<eDevicesClients>> VelmorAudioDeviceSettingsPanel::CollectiveAggregatedDevicesData::*table,
                            ChannelsAssignment* absoluteAssignment, ChannelsAssignment* assignedChannels)
{
    // Devices are visited in the map's key order, and the first device whose table lists the
    // client supplies every channel and ordinal, so later devices are never consulted. The
    // assignment outputs, though, are overwritten by each device visited up to and including that
    // one, and are left alone when no device has the client.
    for (const auto& [uid, device] : side)
    {
        if (absoluteAssignment != nullptr)
        {
            if (const auto found = device.clientAbsoluteChannels.find (client); found != device.clientAbsoluteChannels.end())
                *absoluteAssignment = found->second;
            if (const auto found = device.clientChannels.find (client); found != device.clientChannels.end())
                *assignedChannels = found->second;
        }

        // n counts every table entry, channel -1 included, so an ordinal is the entry's position
        // in the map. Example: with a table of {-1: [c], 2: [c], 5: [d]}, client c yields channels
        // [2] and ordinals [1].
        bool appended = false;
        int n = 0;
        for (const auto& [channel, clients] : device.*table)
        {
            if (channel != -1)
                for (const auto entry : clients)
                    if (entry == client)
                    {
                        // A client listed twice under one channel is appended twice, and results
                        // are appended to whatever the vectors already hold.
                        channels.push_back (channel);
                        ordinals.push_back (n);
                        appended = true;
                    }
            ++n;
        }
        if (appended)
            return;
    }
}
} // namespace

// Endpoint channels -------------------------------------------------------------------------------

void VelmorAudioDeviceSettingsPanel::getClientAbsoluteChannels (eDevicesClients client, std::vector<int>& absoluteChannels,
                                                                std::vector<int>& ordinals, ChannelsAssignment& absoluteAssignment,
                                                                ChannelsAssignment& assignedChannels, bool isInput) const
{
    // Nothing is collected, and no output is touched, unless both the input and the output
    // registries have entries.
    if (inputDevices.empty() || outputDevices.empty())
        return;
    collectClientChannels (devices (isInput), client, absoluteChannels, ordinals,
                           &CollectiveAggregatedDevicesData::absoluteChannelClients, &absoluteAssignment, &assignedChannels);
}

// Walks the same way over per-device channel numbers, without the emptiness check and without
// reporting any assignment.
void VelmorAudioDeviceSettingsPanel::getClientChannels (eDevicesClients client, std::vector<int>& deviceChannels,
                                                        std::vector<int>& ordinals, bool isInput) const
{
    collectClientChannels (devices (isInput), client, deviceChannels, ordinals, &CollectiveAggregatedDevicesData::channelClients,
                           nullptr, nullptr);
}

// Output volume and mute ----------------------------------------------------------------------------

bool VelmorAudioDeviceSettingsPanel::getVolumeForAudioObjectID (AudioObjectID id, float& volume, bool scalar)
{
    // Id 0 is refused before any query and without the diagnostic printed for a device that lacks
    // the property.
    if (id == 0)
        return false;

    AudioObjectPropertyAddress address {};
    if (! findOutputElement (id, scalar ? scalarVolumeSelector : decibelVolumeSelector, address))
    {
        printNoVolumeSettings (id);
        return false;
    }

    // A failed read must not hand a stale value on to a fader or a device.
    Float32 value = 0.0f;
    UInt32 size = sizeof (value);
    // A short read counts as a failure, just like an error status, and volume is left unchanged in
    // both cases.
    if (AudioObjectGetPropertyData (id, &address, 0, nullptr, &size, &value) != kAudioHardwareNoError || size != sizeof (value))
        return false;
    volume = value;
    return true;
}

void VelmorAudioDeviceSettingsPanel::setVolumeForAudioObjectID (AudioObjectID id, float volume, bool scalar, bool)
{
    // The value is narrowed to Float32 so that the fixed 4-byte write in writeElement carries
    // exactly this value; volume writes do not require the settable flag itself to be true.
    const Float32 value = volume;
    if (! writeOutputValue (id, scalar ? scalarVolumeSelector : decibelVolumeSelector, &value, false))
        printNoVolumeSettings (id);
}

bool VelmorAudioDeviceSettingsPanel::getMuteForAudioObjectID (AudioObjectID id, bool& muted)
{
    if (id == 0)
        return false;

    AudioObjectPropertyAddress address {};
    if (! findOutputElement (id, muteSelector, address))
    {
        printNoVolumeSettings (id);
        return false;
    }

    // Mute is read as a 32-bit integer, and any nonzero value counts as muted; a failed read
    // leaves muted unchanged.
    UInt32 value = 0;
    UInt32 size = sizeof (value);
    if (AudioObjectGetPropertyData (id, &address, 0, nullptr, &size, &value) != kAudioHardwareNoError || size != sizeof (value))
        return false;
    muted = value != 0;
    return true;
}

void VelmorAudioDeviceSettingsPanel::setMuteForAudioObjectID (AudioObjectID id, bool muted, bool)
{
    // Unlike volume, a mute write needs the property's settable flag itself to be true on the
    // element written.
    const UInt32 value = muted ? 1 : 0;
    if (! writeOutputValue (id, muteSelector, &value, true))
        std::cout << "AudioDeviceManager: Could not set any mute settings for AudioObjectID: " << id << std::endl;
}

// System default devices --------------------------------------------------------------------------

namespace
{
// The status of the write is not checked, and the property is set on the system object at the main
// element with the caller's scope.
void writeSystemDefault (AudioObjectID device, bool isInput, AudioObjectPropertyScope scope)
{
    const AudioObjectPropertyAddress address { isInput ? defaultInputSelector : defaultOutputSelector, scope,
                                               kAudioObjectPropertyElementMain };
    AudioObjectSetPropertyData (kAudioObjectSystemObject, &address, 0, nullptr, sizeof (device), &device);
}
} // namespace

void VelmorAudioDeviceSettingsPanel::setDefaultAudioDevice (const juce::String& deviceName, bool isInput)
{
    // Returns without changing anything when there is no device manager or it has no device types;
    // every type is rescanned, but only the first type's names are used.
    if (document.deviceManager == nullptr)
        return;

    auto& types = document.deviceManager->getAvailableDeviceTypes();
    if (types.isEmpty())
        return;
    for (auto* type : types)
        type->scanForDevices();

    auto* type = types.getFirst();
    const auto names = type->getDeviceNames (isInput);
    // juce::StringArray yields an empty string for an out-of-range index, so a missing default
    // also ends here, as does the no-device entry.
    const auto current = names[type->getDefaultDeviceIndex (isInput)];
    if (current.isEmpty() || current == getNoDeviceString())
        return;

    AudioObjectID id = 0;
    juce::String uid;
    bool stale = false;
    if (! getAudioObjectIDFromDeviceName (current, id, uid, isInput, stale, false))
        return;
    // The current default is remembered before switching so that unsetDefaultAudioDevice can
    // restore it: the input side keeps the id and the name, and the output side keeps only the id.
    if (isInput)
    {
        previousDefaultInputDeviceId = id;
        previousDefaultInputDeviceName = current;
    }
    else
    {
        previousDefaultOutputDeviceId = id;
    }

    AudioObjectID target = 0;
    juce::String targetUID;
    getAudioObjectIDFromDeviceName (deviceName, target, targetUID, isInput, stale, false);
    // The look-up's result is ignored and only target is checked; a name that resolves to no
    // device ends in showDriversNotInstalledMessageAndQuit.
    if (target == 0)
    {
        document.showDriversNotInstalledMessageAndQuit();
        return;
    }

    // The write uses global scope, and only the input side records the new default's name, id and
    // UID.
    writeSystemDefault (target, isInput, kAudioObjectPropertyScopeGlobal);
    if (isInput)
    {
        defaultInputDeviceName = deviceName;
        defaultInputDeviceId = target;
        defaultInputDeviceUID = targetUID;
    }
}

void VelmorAudioDeviceSettingsPanel::unsetDefaultAudioDevice (bool isInput)
{
    // Input restores the name saved by setDefaultAudioDevice, while output restores
    // initialDefaultOutputDeviceName; the restoring write uses wildcard scope, and an unresolved
    // name writes nothing.
    const auto name = isInput ? previousDefaultInputDeviceName : initialDefaultOutputDeviceName;
    AudioObjectID id = 0;
    juce::String uid;
    bool stale = false;
    if (getAudioObjectIDFromDeviceName (name, id, uid, isInput, stale, false) && id != 0)
        writeSystemDefault (id, isInput, kAudioObjectPropertyScopeWildcard);
}
