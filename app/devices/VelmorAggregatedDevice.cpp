/*
 * Drives the application's aggregate devices through a process-wide singleton. Each aggregate is
 * resolved by name through the settings panel that registers itself in settingsPanel, and every
 * operation does nothing when no panel is set. Drift compensation is written to each owned
 * sub-device except the one whose UID maps to the panel's master clock name. The main sub-device
 * is written from a UID looked up by name, and destruction walks a copy of the names. The
 * operations call RoutingWaits::runLoop after their writes, and that wait can deliver other work.
 */
#include "devices/VelmorAggregatedDevice.h"

#include "devices/RoutingWaits.h"
#include "devices/VelmorAudioDeviceSettingsPanel.h"
#include "juce/HalAccess.h"

#include <CoreFoundation/CoreFoundation.h>

#include <iostream>
#include <vector>

namespace hal_access = pravel::platform::hal_access;

namespace
{
// The aggregate's full sub-device list (UIDs); null when it cannot be read. The caller releases it.
CFArrayRef copySubDeviceList (AudioObjectID aggregate)
{
    const auto address = hal_access::address (kAudioAggregateDevicePropertyFullSubDeviceList);
    CFArrayRef list = nullptr;
    UInt32 size = sizeof (list);
    if (AudioObjectGetPropertyData (aggregate, &address, 0, nullptr, &size, &list) != kAudioHardwareNoError)
        return nullptr;
    // A value of any other CF type is released here and reported as null, so a non-null result can
    // always be used as an array.
    if (list != nullptr && CFGetTypeID (list) != CFArrayGetTypeID())
    {
        CFRelease (list);
        return nullptr;
    }
    return list;
}

// Converts through a buffer sized for the worst-case UTF-8 length plus the terminator. A null
// string, a non-string object or a failed conversion each give an empty string.
juce::String toString (CFStringRef s)
{
    if (s == nullptr || CFGetTypeID (s) != CFStringGetTypeID())
        return {};
    const auto length = CFStringGetMaximumSizeForEncoding (CFStringGetLength (s), kCFStringEncodingUTF8) + 1;
    std::vector<char> buffer ((size_t) length, 0);
    if (! CFStringGetCString (s, buffer.data(), length, kCFStringEncodingUTF8))
        return {};
    return juce::String::fromUTF8 (buffer.data());
}
} // namespace

bool isNoDevice (const juce::String& name)
{
    return name.isEmpty() || name == getNoDeviceString();
}

juce::String getNoDeviceString()
{
    return "<< " + TRANS ("none") + " >>";
}

VelmorAggregatedDevice& VelmorAggregatedDevice::getInstance()
{
    // Built on first call and kept until exit, so it outlives every panel; this is why a panel
    // clears settingsPanel when it is destroyed.
    static VelmorAggregatedDevice instance;
    return instance;
}

void VelmorAggregatedDevice::setAggregateDeviceSubDevicesDrift (const juce::String& aggregateName, bool isInput)
{
    auto* panel = settingsPanel;
    if (panel == nullptr || isNoDevice (aggregateName))
        return;

    AudioObjectID aggregate = 0;
    juce::String uid;
    bool stale = false;
    // Resolution goes through the registry (last argument true). Any failure, the no-device text
    // included, leaves the aggregate untouched.
    if (! panel->getAudioObjectIDFromDeviceName (aggregateName, aggregate, uid, isInput, stale, true))
        return;

    const auto list = copySubDeviceList (aggregate);
    if (list == nullptr)
        return;

    // Object IDs come from the owned objects, filtered by the sub-device class, into a buffer
    // sized from the UID list's count.
    const auto count = (UInt32) CFArrayGetCount (list);
    std::vector<AudioObjectID> subDevices (count, 0);
    const auto ownedAddress = hal_access::address (kAudioObjectPropertyOwnedObjects);
    const AudioClassID subDeviceClass = kAudioSubDeviceClassID;
    UInt32 size = count * (UInt32) sizeof (AudioObjectID);
    if (count > 0
        && AudioObjectGetPropertyData (aggregate, &ownedAddress, sizeof (subDeviceClass), &subDeviceClass, &size,
                                       subDevices.data())
               != kAudioHardwareNoError)
    {
        CFRelease (list);
        return;
    }
    // Trimmed to the bytes the HAL wrote. For example, 3 UIDs but 8 bytes written leaves 2 IDs,
    // and the vector never grows past the UID count.
    subDevices.resize (std::min<size_t> (count, size / sizeof (AudioObjectID)));

    // Where the master clock sits among the sub-devices; -1 gives every one drift compensation.
    int clockPosition = -1;
    AudioObjectID found = 0;
    // The aggregate is looked up again, input side first and then output, whatever isInput is. Its
    // UID list is read anew, and the index of the first UID whose registry name equals
    // masterClockDeviceName becomes the position skipped in subDevices.
    if (panel->getAudioObjectIDFromDeviceName (aggregateName, found, uid, true, stale, true)
        || panel->getAudioObjectIDFromDeviceName (aggregateName, found, uid, false, stale, true))
    {
        if (const auto again = copySubDeviceList (found))
        {
            for (CFIndex i = 0; i < CFArrayGetCount (again) && clockPosition < 0; ++i)
            {
                juce::String name;
                panel->getDeviceNameFromUID (toString ((CFStringRef) CFArrayGetValueAtIndex (again, i)), name);
                if (name.isNotEmpty() && name == panel->masterClockDeviceName)
                    clockPosition = (int) i;
            }
            CFRelease (again);
        }
    }

    const auto driftAddress = hal_access::address (kAudioSubDevicePropertyDriftCompensation);
    for (size_t i = 0; i < subDevices.size(); ++i)
    {
        // For example, a clock position of 1 with three sub-devices writes 1, 0, 1.
        const UInt32 drift = (int) i == clockPosition ? 0 : 1;
        if (AudioObjectSetPropertyData (subDevices[i], &driftAddress, 0, nullptr, sizeof (drift), &drift)
            != kAudioHardwareNoError)
        {
            // The first failed write ends the call. Earlier sub-devices keep their new setting,
            // and the wait is skipped.
            std::cerr << "AggregateDevice: kAudioSubDevicePropertyDriftCompensation error\n";
            CFRelease (list);
            return;
        }
    }

    CFRelease (list);
    RoutingWaits::runLoop();
}

OSStatus VelmorAggregatedDevice::setAggregateDeviceMasterClock (const juce::String& aggregateName, unsigned aggregateId,
                                                                bool isInput, juce::String mainDeviceName)
{
    auto* panel = settingsPanel;
    if (panel == nullptr)
        return kAudioHardwareNoError;

    OSStatus status = kAudioHardwareNoError;
    juce::String mainUID;
    // Nothing is written when the main device is the no-device text or has no registered UID. The
    // status stays kAudioHardwareNoError, but the wait still runs.
    if (! isNoDevice (mainDeviceName) && panel->getDeviceUIDFromName (mainDeviceName, mainUID))
    {
        AudioObjectID aggregate = aggregateId;
        // An id of 0 means the aggregate is resolved by name. If that fails, aggregate stays 0 and
        // nothing is written.
        if (aggregate == 0)
        {
            juce::String uid;
            bool stale = false;
            panel->getAudioObjectIDFromDeviceName (aggregateName, aggregate, uid, isInput, stale, true);
        }

        if (aggregate != 0)
        {
            const auto address = hal_access::address (kAudioAggregateDevicePropertyMainSubDevice);
            CFStringRef current = nullptr;
            UInt32 size = sizeof (current);
            if (AudioObjectGetPropertyData (aggregate, &address, 0, nullptr, &size, &current) == kAudioHardwareNoError
                && current != nullptr)
                CFRelease (current);

            // The property takes the UID string by reference. The created string belongs to this
            // code and is released after the write.
            const auto uid = CFStringCreateWithCString (kCFAllocatorDefault, mainUID.toRawUTF8(), kCFStringEncodingUTF8);
            status = AudioObjectSetPropertyData (aggregate, &address, 0, nullptr, sizeof (uid), &uid);
            CFRelease (uid);
        }
    }

    RoutingWaits::runLoop();
    return status;
}

void VelmorAggregatedDevice::destroyAggregateDevice (const juce::StringArray& names, bool isInput)
{
    // A copy: the names are often this registry's own lists, which a build that a wait delivers
    // appends to while they are walked.
    const auto toDestroy = names;
    for (const auto& name : toDestroy)
    {
        // Looked up again per name: a wait may have delivered the service's destruction.
        auto* panel = settingsPanel;
        if (panel == nullptr)
            return;

        AudioObjectID aggregate = 0;
        juce::String uid;
        bool stale = false;
        if (panel->getAudioObjectIDFromDeviceName (name, aggregate, uid, isInput, stale, true))
        {
            // Each destruction is followed by a wait before the next name is resolved.
            AudioHardwareDestroyAggregateDevice (aggregate);
            RoutingWaits::runLoop();
        }
    }
}
