// The driver's objects, its factory and interface, and the standard properties of every object kind.
#include "DriverHarness.h"

#include <CoreFoundation/CFPlatformHooks.h>
#include <dispatch/dispatch_test.h>
#include <mach/mach_time_test.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

using namespace orbrook::test;

namespace
{
// Parses a UUID in text form into the raw byte struct that the driver's QueryInterface compares
// against. The struct is returned by value, so it stays valid after both CF objects are released.
CFUUIDBytes uuidBytes (const char* text)
{
    CFStringRef s = cfString (text);
    CFUUIDRef uuid = CFUUIDCreateFromString (kCFAllocatorDefault, s);
    CFRelease (s);
    CFUUIDBytes bytes = CFUUIDGetUUIDBytes (uuid);
    CFRelease (uuid);
    return bytes;
}

// Gives true only when stat succeeds and the path is a regular file, so a directory or a missing
// path both give false.
bool fileExists (const std::string& path)
{
    struct stat st {};
    return stat (path.c_str(), &st) == 0 && S_ISREG (st.st_mode);
}

// Reads one key from the bundle's Info dictionary. The value follows the CF Get rule, so callers
// cast it and never release it, and a missing key gives null.
CFTypeRef infoValue (CFBundleRef bundle, const char* key)
{
    CFStringRef k = cfString (key);
    CFTypeRef value = CFBundleGetValueForInfoDictionaryKey (bundle, k);
    CFRelease (k);
    return value;
}
} // namespace

//==============================================================================
TEST (DriverFactory, AnswersOnlyTheAudioServerPlugInType)
{
    // Each factory test loads its own fresh copy of the binary, so the driver the factory makes
    // starts out unmade here instead of being shared with other tests.
    auto binary = LoadedDriver::loadFreshCopy();
    ASSERT_NE (binary, nullptr);
    auto factory = binary->factory();
    ASSERT_NE (factory, nullptr);

    // Any type other than the audio-server plug-in type gets null, including the driver interface
    // and IUnknown themselves: the factory answers a plug-in type, not an interface.
    EXPECT_EQ (factory (kCFAllocatorDefault, nullptr), nullptr);
    EXPECT_EQ (factory (kCFAllocatorDefault, kAudioServerPlugInDriverInterfaceUUID), nullptr);
    EXPECT_EQ (factory (kCFAllocatorDefault, IUnknownUUID), nullptr);

    // The first request with the plug-in type creates the driver and must return a non-null
    // reference.
    void* first = factory (kCFAllocatorDefault, kAudioServerPlugInTypeUUID);
    ASSERT_NE (first, nullptr);
    // Asked again, the factory hands out the same driver and does not make a second control device.
    EXPECT_EQ (factory (kCFAllocatorDefault, kAudioServerPlugInTypeUUID), first);
}

TEST (DriverFactory, QueryInterfaceAndReferenceCount)
{
    auto binary = LoadedDriver::loadFreshCopy();
    ASSERT_NE (binary, nullptr);
    // A null allocator is accepted here as well as the default one.
    auto driver = static_cast<AudioServerPlugInDriverRef> (binary->factory() (nullptr, kAudioServerPlugInTypeUUID));
    ASSERT_NE (driver, nullptr);
    // The driver reference points at a pointer to the function table, so two dereferences give the
    // table that every call below goes through.
    auto& vt = **driver;

    // Release never goes below zero; AddRef counts.
    EXPECT_EQ (vt.Release (driver), 0u);
    // The Release above reported 0 instead of wrapping, so the count is still zero. AddRef then
    // reports 1 and 2, and the Release brings it back to 1, which is where expectedCount starts.
    EXPECT_EQ (vt.AddRef (driver), 1u);
    EXPECT_EQ (vt.AddRef (driver), 2u);
    EXPECT_EQ (vt.Release (driver), 1u);

    struct Case
    {
        const char* uuid;
        HRESULT expected;
    };
    // Only IUnknown and the driver interface succeed. The plug-in type UUID is refused by
    // QueryInterface, even though it is the one type the factory answers.
    const Case cases[] = {
        { "00000000-0000-0000-C000-000000000046", S_OK },           // IUnknown
        { "EEA5773D-CC43-49F1-8E00-8F96E7D23B17", S_OK },           // the driver interface
        { "443ABAB8-E7B3-491A-B985-BEB9187030DB", E_NOINTERFACE },  // the plug-in type is no interface
        { "12345678-1234-1234-1234-123456789ABC", E_NOINTERFACE },
    };
    // Starts at the count left by the AddRef and Release sequence above. Each successful
    // QueryInterface must add one reference.
    UInt32 expectedCount = 1;
    for (const auto& c : cases)
    {
        // The output is preloaded with a non-null marker, so a failing call is seen to clear it to
        // null rather than leave it untouched.
        void* out = reinterpret_cast<void*> (0x1);
        EXPECT_EQ (vt.QueryInterface (driver, uuidBytes (c.uuid), &out), c.expected) << c.uuid;
        if (c.expected == S_OK)
        {
            ++expectedCount;
            EXPECT_EQ (out, driver);
        }
        else
        {
            EXPECT_EQ (out, nullptr);
        }
    }
    // Two cases succeed, so the count goes from 1 to 3 and this AddRef must report 4. That also
    // proves the failed queries took no reference.
    EXPECT_EQ (vt.AddRef (driver), expectedCount + 1);

    // A wrong driver reference or a null output.
    int notTheDriver = 0;
    void* out = nullptr;
    // A pointer that is not the driver's own reference is rejected with a bad-object error, even
    // when the UUID is the right one.
    EXPECT_EQ (vt.QueryInterface (&notTheDriver, uuidBytes ("EEA5773D-CC43-49F1-8E00-8F96E7D23B17"), &out),
               kAudioHardwareBadObjectError);
    // A null output pointer with a valid driver reference is an illegal operation, not a bad
    // object.
    EXPECT_EQ (vt.QueryInterface (driver, uuidBytes ("EEA5773D-CC43-49F1-8E00-8F96E7D23B17"), nullptr),
               kAudioHardwareIllegalOperationError);
    // AddRef and Release on a foreign pointer report zero.
    EXPECT_EQ (vt.AddRef (&notTheDriver), 0u);
    EXPECT_EQ (vt.Release (&notTheDriver), 0u);
    // Initialize rejects a foreign reference with the same bad-object error that GetPropertyData
    // and StartIO give further down.
    EXPECT_EQ (vt.Initialize (reinterpret_cast<AudioServerPlugInDriverRef> (&notTheDriver), nullptr),
               kAudioHardwareBadObjectError);
}

TEST (DriverFactory, ExportsOnlyTheFactoryAndTheVersion)
{
    auto binary = LoadedDriver::loadFreshCopy();
    ASSERT_NE (binary, nullptr);

    // The exported version number is a double, read directly through the symbol's address.
    auto number = static_cast<const double*> (binary->symbol ("OrbrookPravelDynamicDriverVersionNumber"));
    ASSERT_NE (number, nullptr);
    EXPECT_EQ (*number, 2.0);

    // The version string is compared byte for byte rather than as a C string, so any change to its
    // text or its terminator fails.
    auto text = static_cast<const unsigned char*> (binary->symbol ("OrbrookPravelDynamicDriverVersionString"));
    ASSERT_NE (text, nullptr);
    const char expected[] = "@(#)PROGRAM:OrbrookPravelDynamicDriver  PROJECT:OrbrookDynamicDriver-2.0.8\n";
    EXPECT_EQ (std::memcmp (text, expected, sizeof (expected)), 0); // the terminating zero included

    // The driver's state stays private.
    for (const char* internal : { "mapDeviceId", "mapIdToDevice", "nextAvailableId", "gDriverWideMutex",
                                  "gAudioServerPlugInDriverInterface" })
        EXPECT_EQ (binary->symbol (internal), nullptr) << internal;
}

TEST (DriverBundle, IsLaidOutForTheAudioServersLoader)
{
    // The bundle folder comes from the harness. The plist and the icon must be regular files
    // inside it.
    const std::string folder = bundleFolder();
    ASSERT_TRUE (fileExists (folder + "/Contents/Info.plist"));
    ASSERT_TRUE (fileExists (folder + "/Contents/Resources/OrbrookPravelDynamicDriver.icns"));

    // Registering the folder gives a CFBundle whose Info dictionary the lookups below read.
    CFBundleRef bundle = pravel::platform::registerBundle (folder);
    ASSERT_NE (bundle, nullptr);
    EXPECT_EQ (stdString (CFBundleGetIdentifier (bundle)), "com.quenbyaudio.OrbrookPravelDynamicDriver");

    // The executable name is read from the Info dictionary and must then exist under
    // Contents/MacOS, so renaming the binary without changing the plist fails here.
    const std::string executable = stdString ((CFStringRef) infoValue (bundle, "CFBundleExecutable"));
    ASSERT_EQ (executable, "OrbrookPravelDynamicDriver");
    EXPECT_TRUE (fileExists (folder + "/Contents/MacOS/" + executable));

    // CFPlugInTypes names the factory for the audio-server plug-in type; CFPlugInFactories names its function.
    auto types = (CFDictionaryRef) infoValue (bundle, "CFPlugInTypes");
    ASSERT_NE (types, nullptr);
    // The key is the plug-in type UUID in string form, the same type the factory tests pass as
    // kAudioServerPlugInTypeUUID.
    CFStringRef typeKey = cfString ("443ABAB8-E7B3-491A-B985-BEB9187030DB");
    auto factories = (CFArrayRef) CFDictionaryGetValue (types, typeKey);
    CFRelease (typeKey);
    ASSERT_NE (factories, nullptr);
    // Exactly one factory is listed for the type, and its id string is then the key into
    // CFPlugInFactories.
    ASSERT_EQ (CFArrayGetCount (factories), 1);
    auto factoryId = (CFStringRef) CFArrayGetValueAtIndex (factories, 0);

    auto factoryNames = (CFDictionaryRef) infoValue (bundle, "CFPlugInFactories");
    ASSERT_NE (factoryNames, nullptr);
    // The factory id maps to the name of the exported function, which is resolved by that name
    // below.
    const std::string function = stdString ((CFStringRef) CFDictionaryGetValue (factoryNames, factoryId));
    EXPECT_EQ (function, "Orbrook_Create");

    // Load it the way the audio server does: the named factory, then the driver interface.
    auto& loaded = LoadedDriver::loadBundleBinary();
    auto factory = reinterpret_cast<LoadedDriver::Factory> (loaded.symbol (function.c_str()));
    ASSERT_NE (factory, nullptr);
    // The result is treated as a bare IUnknown, so only the generic table is used, as a loader
    // that knows nothing else of the driver would.
    auto unknown = static_cast<IUnknownVTbl**> (factory (kCFAllocatorDefault, kAudioServerPlugInTypeUUID));
    ASSERT_NE (unknown, nullptr);
    void* driver = nullptr;
    // Asking that IUnknown for the driver interface must succeed and hand back the very same
    // pointer.
    EXPECT_EQ ((*unknown)->QueryInterface (unknown, CFUUIDGetUUIDBytes (kAudioServerPlugInDriverInterfaceUUID), &driver),
               S_OK);
    EXPECT_EQ (driver, unknown);
}

//==============================================================================
TEST (DriverObjects, FreshDriverPublishesTheControlDeviceAndTheDefaultDevice)
{
    // With no storage passed, the driver starts in its default state: the control device at 3 and
    // one default device at 12.
    auto d = Driver::start();
    ASSERT_NE (d, nullptr);

    // The plug-in and the box list the same two devices, in id order.
    EXPECT_EQ (d->ids (kPlugIn, kAudioPlugInPropertyDeviceList), (std::vector<AudioObjectID> { 3, 12 }));
    EXPECT_EQ (d->ids (kBox, kAudioBoxPropertyDeviceList), (std::vector<AudioObjectID> { 3, 12 }));
    // An unknown UID gives device 0 instead of an error.
    EXPECT_EQ (d->deviceForUID ("OrbrookPravelDynamicDriver_UID"), 3u);
    EXPECT_EQ (d->deviceForUID ("OrbrookDriverA_UID2"), 12u);
    EXPECT_EQ (d->deviceForUID ("no such device"), 0u);

    EXPECT_EQ (d->string (3, kAudioObjectPropertyName), "Orbrook Pravel Dynamic");
    // The control device at 3 is hidden, while the default device at 12 is visible.
    EXPECT_EQ (d->u32 (3, kAudioDevicePropertyIsHidden), 1u);
    EXPECT_EQ (d->string (12, kAudioObjectPropertyName), "PRAVEL Stream Mix 1");
    EXPECT_EQ (d->string (12, kAudioDevicePropertyDeviceUID), "OrbrookDriverA_UID2");
    EXPECT_EQ (d->u32 (12, kAudioDevicePropertyIsHidden), 0u);
    EXPECT_EQ (d->f64 (12, kAudioDevicePropertyNominalSampleRate), 44100.0);
    // Id 13 is the default device's first owned object, its input stream, whose format has two
    // channels.
    EXPECT_EQ (d->format (13).mChannelsPerFrame, 2u);
}

TEST (DriverObjects, EachDeviceOwnsNineIdsOfWhichFiveAnswer)
{
    auto d = Driver::start();
    ASSERT_NE (d, nullptr);

    // The control device and the default device use the same nine-id layout, counted from their
    // own id.
    for (AudioObjectID device : { 3u, 12u })
    {
        // Owned objects include all eight ids after the device. That includes the four slots at
        // offsets 2, 3, 6 and 7, which answer as no object below.
        EXPECT_EQ (d->ids (device, kAudioObjectPropertyOwnedObjects),
                   (std::vector<AudioObjectID> { device + 1, device + 2, device + 3, device + 4, device + 5, device + 6,
                                                 device + 7, device + 8 }));
        // Input scope keeps offsets 1 to 4 and output scope keeps offsets 5 to 8. Each direction
        // gets one stream, two empty slots and one data-source control.
        EXPECT_EQ (d->ids (device, kAudioObjectPropertyOwnedObjects, kAudioObjectPropertyScopeInput),
                   (std::vector<AudioObjectID> { device + 1, device + 2, device + 3, device + 4 }));
        EXPECT_EQ (d->ids (device, kAudioObjectPropertyOwnedObjects, kAudioObjectPropertyScopeOutput),
                   (std::vector<AudioObjectID> { device + 5, device + 6, device + 7, device + 8 }));
        // The control list is the owned list without the two streams at offsets 1 and 5, so it
        // still names the empty slots.
        EXPECT_EQ (d->ids (device, kAudioObjectPropertyControlList),
                   (std::vector<AudioObjectID> { device + 2, device + 3, device + 4, device + 6, device + 7, device + 8 }));
        EXPECT_EQ (d->ids (device, kAudioDevicePropertyStreams),
                   (std::vector<AudioObjectID> { device + 1, device + 5 }));
        EXPECT_EQ (d->ids (device, kAudioDevicePropertyStreams, kAudioObjectPropertyScopeInput),
                   (std::vector<AudioObjectID> { device + 1 }));
        EXPECT_EQ (d->ids (device, kAudioDevicePropertyStreams, kAudioObjectPropertyScopeOutput),
                   (std::vector<AudioObjectID> { device + 5 }));

        // One entry per offset in the row of nine: offset 0 is the device, 1 and 5 are the
        // streams, and 4 and 8 are the data-source controls.
        struct Slot
        {
            AudioObjectID offset;
            UInt32 klass; // 0: no object
        };
        const Slot slots[] = { { 0, kAudioDeviceClassID },          { 1, kAudioStreamClassID }, { 2, 0 }, { 3, 0 },
                               { 4, kAudioDataSourceControlClassID }, { 5, kAudioStreamClassID }, { 6, 0 }, { 7, 0 },
                               { 8, kAudioDataSourceControlClassID } };
        for (const auto& slot : slots)
        {
            const AudioObjectID id = device + slot.offset;
            const auto classAddress = address (kAudioObjectPropertyClass);
            // An empty slot must fail HasProperty and return a bad-object error on a read, just as
            // an id that was never handed out does.
            if (slot.klass == 0)
            {
                EXPECT_FALSE (d->has (id, classAddress)) << id;
                UInt32 value = 0, written = 0;
                EXPECT_EQ (d->get (id, classAddress, 4, written, &value), kAudioHardwareBadObjectError) << id;
            }
            else
            {
                EXPECT_EQ (d->u32 (id, kAudioObjectPropertyClass), slot.klass) << id;
                // The device itself is skipped because its owner is the plug-in. Every sub-object
                // must name the device as its owner.
                if (slot.offset != 0)
                {
                    EXPECT_EQ (d->u32 (id, kAudioObjectPropertyOwner), device) << id;
                }
            }
        }
    }

    // Ids that were never handed out.
    for (AudioObjectID id : { 0u, 21u, 1799u, 16199u, 16200u, 0xFFFFFFFFu })
        EXPECT_FALSE (d->has (id, address (kAudioObjectPropertyClass))) << id;
}

TEST (DriverObjects, IdsAreHandedOutInRowsOfNineAndNeverReused)
{
    auto d = Driver::start();
    ASSERT_NE (d, nullptr);

    // deviceMessage builds a property list with one entry per device: name, UID, channel count and
    // rate. Sending it under 'newd' adds those devices.
    CFHolder first (deviceMessage ({ { "First", "uid-first", 2, 48000.0 } }));
    ASSERT_EQ (d->send ('newd', first.get()), 0);
    // The first added device takes the next free row, 12 + 9 = 21.
    EXPECT_EQ (d->deviceForUID ("uid-first"), 21u);

    // Sending the same message under 'deld' removes the device, and its UID no longer resolves.
    ASSERT_EQ (d->send ('deld', first.get()), 0);
    EXPECT_EQ (d->deviceForUID ("uid-first"), 0u);

    CFHolder second (deviceMessage ({ { "Second", "uid-second", 2, 48000.0 } }));
    ASSERT_EQ (d->send ('newd', second.get()), 0);
    // The new device takes 30, not the freed 21. The ids only grow, so a deleted row is never
    // handed out again.
    EXPECT_EQ (d->deviceForUID ("uid-second"), 30u);
    // The device list stays in id order, with a gap where 21 was.
    EXPECT_EQ (d->ids (kPlugIn, kAudioPlugInPropertyDeviceList), (std::vector<AudioObjectID> { 3, 12, 30 }));
}

TEST (DriverObjects, AtMost198DevicesPerRunEvenAfterDeletions)
{
    auto d = Driver::start();
    ASSERT_NE (d, nullptr);

    // The default device is the first of the 198.
    for (int k = 1; k < 198; ++k)
    {
        // Each k gets its own UID, so every message adds a new device.
        const std::string uid = "limit-" + std::to_string (k);
        CFHolder message (deviceMessage ({ { "Limit " + std::to_string (k), uid, 1, 44100.0 } }));
        ASSERT_EQ (d->send ('newd', message.get()), 0) << k;
        // Device k lands at 12 + 9k. For k = 197 that is 12 + 1773 = 1785.
        ASSERT_EQ (d->deviceForUID (uid), 12u + 9u * (AudioObjectID) k);
    }
    EXPECT_EQ (d->deviceForUID ("limit-197"), 1785u);
    // 1793 is 1785 + 8, the output data-source control of the last device, so the whole last row
    // is allocated.
    EXPECT_EQ (d->u32 (1793, kAudioObjectPropertyClass), kAudioDataSourceControlClassID);

    CFHolder oneMore (deviceMessage ({ { "One more", "one-more", 1, 44100.0 } }));
    // One more device, the 199th counting the default one, is refused with a bad-object error.
    EXPECT_EQ (d->send ('newd', oneMore.get()), kAudioHardwareBadObjectError);

    // One message can carry several devices. Here two are deleted at once by UID, with empty
    // names.
    CFHolder some (deviceMessage ({ { "", "limit-5", 1, 44100.0 }, { "", "limit-6", 1, 44100.0 } }));
    ASSERT_EQ (d->send ('deld', some.get()), 0);
    // Freed rows do not give capacity back: the limit counts devices made in this run, not devices
    // alive.
    EXPECT_EQ (d->send ('newd', oneMore.get()), kAudioHardwareBadObjectError);
    EXPECT_EQ (d->deviceForUID ("one-more"), 0u);
    // The list holds the control device plus 198 devices minus the two deleted, 1 + 198 - 2 = 197.
    EXPECT_EQ (d->ids (kPlugIn, kAudioPlugInPropertyDeviceList).size(), 1u + 198u - 2u);
}

TEST (DriverObjects, DeletedDeviceAnswersAsUnknownOnEveryId)
{
    auto d = Driver::start();
    ASSERT_NE (d, nullptr);
    CFHolder message (deviceMessage ({ { "Gone", "uid-gone", 2, 44100.0 } }));
    ASSERT_EQ (d->send ('newd', message.get()), 0);
    ASSERT_EQ (d->deviceForUID ("uid-gone"), 21u);
    ASSERT_EQ (d->send ('deld', message.get()), 0);

    // After the deletion, every id from 21 to 29, occupied slots and empty ones alike, must answer
    // as unknown.
    const auto classAddress = address (kAudioObjectPropertyClass);
    for (AudioObjectID id = 21; id <= 29; ++id)
    {
        EXPECT_FALSE (d->has (id, classAddress)) << id;
        UInt32 value = 0, written = 0;
        EXPECT_EQ (d->get (id, classAddress, 4, written, &value), kAudioHardwareBadObjectError) << id;
        // Size and set give the same bad-object error as get. The set uses a selector only a
        // data-source control answers, and it still gets the object error.
        EXPECT_EQ (d->size (id, classAddress, written), kAudioHardwareBadObjectError) << id;
        const UInt32 item = 0;
        EXPECT_EQ (d->set (id, address (kAudioSelectorControlPropertyCurrentItem), 4, &item), kAudioHardwareBadObjectError)
            << id;
    }
    // A zeroed buffer with more room than the 16 frames passed to doIO below.
    float buffer[64] = {};
    // StartIO on a deleted device is refused.
    EXPECT_EQ (d->vt().StartIO (d->ref(), 21, 1), kAudioHardwareBadObjectError);
    // IO naming the deleted device's stream 22 fails whether the device given is the deleted 21 or
    // the live 12, so another device's stream id is never accepted.
    EXPECT_EQ (d->doIO (21, 22, kAudioServerPlugInIOOperationWriteMix, 0, 16, buffer), kAudioHardwareBadObjectError);
    EXPECT_EQ (d->doIO (12, 22, kAudioServerPlugInIOOperationWriteMix, 0, 16, buffer), kAudioHardwareBadObjectError);
    // Adding a client to a deleted device is refused as well.
    EXPECT_EQ (d->vt().AddDeviceClient (d->ref(), 21, nullptr), kAudioHardwareBadObjectError);
}

//==============================================================================
// The fixed answers of every object kind.
TEST (DriverProperties, FixedAnswersPerObjectKind)
{
    auto d = Driver::start();
    ASSERT_NE (d, nullptr);

    // Short names for the three scopes used in the table.
    constexpr auto in = kAudioObjectPropertyScopeInput;
    constexpr auto out = kAudioObjectPropertyScopeOutput;
    constexpr auto global = kAudioObjectPropertyScopeGlobal;
    struct Case
    {
        AudioObjectID object;
        AudioObjectPropertySelector selector;
        AudioObjectPropertyScope scope;
        UInt32 value;
    };
    // Each row is read as a UInt32 and compared. Ids 13 and 17 are the default device's input and
    // output streams, and 16 and 20 are its input and output data-source controls.
    const Case cases[] = {
        { kPlugIn, kAudioObjectPropertyBaseClass, global, kAudioObjectClassID },
        { kPlugIn, kAudioObjectPropertyClass, global, kAudioPlugInClassID },
        { kPlugIn, kAudioObjectPropertyOwner, global, 0 },
        { kPlugIn, kAudioPlugInPropertyBoxList, global, kBox },
        { kBox, kAudioObjectPropertyBaseClass, global, kAudioObjectClassID },
        { kBox, kAudioObjectPropertyClass, global, kAudioBoxClassID },
        { kBox, kAudioObjectPropertyOwner, global, kPlugIn },
        { kBox, kAudioObjectPropertyIdentify, global, 0 },
        { kBox, kAudioBoxPropertyTransportType, global, kAudioDeviceTransportTypeVirtual },
        { kBox, kAudioBoxPropertyHasAudio, global, 1 },
        { kBox, kAudioBoxPropertyHasVideo, global, 0 },
        { kBox, kAudioBoxPropertyHasMIDI, global, 0 },
        { kBox, kAudioBoxPropertyIsProtected, global, 0 },
        { kBox, kAudioBoxPropertyAcquired, global, 1 },
        { kBox, kAudioBoxPropertyAcquisitionFailed, global, 0 },
        { 12, kAudioObjectPropertyBaseClass, global, kAudioObjectClassID },
        { 12, kAudioObjectPropertyClass, global, kAudioDeviceClassID },
        { 12, kAudioObjectPropertyOwner, global, kPlugIn },
        { 12, kAudioDevicePropertyTransportType, global, kAudioDeviceTransportTypeVirtual },
        { 12, kAudioDevicePropertyRelatedDevices, global, 12 },
        { 12, kAudioDevicePropertyClockDomain, global, 0 },
        { 12, kAudioDevicePropertyDeviceIsAlive, global, 1 },
        { 12, kAudioDevicePropertyDeviceIsRunning, global, 0 },
        { 12, kAudioDevicePropertyDeviceCanBeDefaultDevice, out, 1 },
        { 12, kAudioDevicePropertyDeviceCanBeDefaultSystemDevice, in, 1 },
        { 12, kAudioDevicePropertyLatency, out, 0 },
        { 12, kAudioDevicePropertySafetyOffset, in, 0 },
        { 12, kAudioDevicePropertyZeroTimeStampPeriod, global, 65536 },
        { 12, kAudioDevicePropertyIsHidden, global, 0 },
        { 3, kAudioDevicePropertyIsHidden, global, 1 },
        { 13, kAudioObjectPropertyBaseClass, global, kAudioObjectClassID },
        { 13, kAudioObjectPropertyClass, global, kAudioStreamClassID },
        { 13, kAudioStreamPropertyIsActive, global, 1 },
        { 13, kAudioStreamPropertyDirection, global, 1 },
        { 17, kAudioStreamPropertyDirection, global, 0 },
        { 13, kAudioStreamPropertyTerminalType, global, kAudioStreamTerminalTypeMicrophone },
        { 17, kAudioStreamPropertyTerminalType, global, kAudioStreamTerminalTypeSpeaker },
        { 17, kAudioStreamPropertyStartingChannel, global, 1 },
        { 17, kAudioStreamPropertyLatency, global, 0 },
        { 16, kAudioObjectPropertyBaseClass, global, kAudioSelectorControlClassID },
        { 16, kAudioObjectPropertyClass, global, kAudioDataSourceControlClassID },
        { 16, kAudioControlPropertyScope, global, kAudioObjectPropertyScopeInput },
        { 20, kAudioControlPropertyScope, global, kAudioObjectPropertyScopeOutput },
        { 20, kAudioControlPropertyElement, global, 0 },
        { 20, kAudioSelectorControlPropertyAvailableItems, global, 0 },
        { 20, kAudioSelectorControlPropertyCurrentItem, global, 0 },
    };
    // The failure message names the selector as four characters plus the object id, so a failing
    // row can be found in the table.
    for (const auto& c : cases)
        EXPECT_EQ (d->u32 (c.object, c.selector, c.scope), c.value) << fourCC (c.selector) << " of " << c.object;

    struct StringCase
    {
        AudioObjectID object;
        AudioObjectPropertySelector selector;
        const char* value;
    };
    // String-valued properties, read and converted by the harness's string helper.
    const StringCase strings[] = {
        { kPlugIn, kAudioObjectPropertyManufacturer, "Quenby Audio" },
        { kPlugIn, kAudioPlugInPropertyResourceBundle, "" },
        { kBox, kAudioObjectPropertyName, "Orbrook Box" },
        { kBox, kAudioObjectPropertyModelName, "Quenby Audio Model" },
        { kBox, kAudioObjectPropertyManufacturer, "Quenby Audio" },
        { kBox, kAudioObjectPropertySerialNumber, "00000001" },
        { kBox, kAudioObjectPropertyFirmwareVersion, "1.0" },
        { kBox, kAudioBoxPropertyBoxUID, "OrbrookPravelDynamicDriverBox_UID" },
        { 12, kAudioObjectPropertyManufacturer, "Quenby Audio" },
        { 12, kAudioDevicePropertyModelUID, "OrbrookPravelDynamicDriver_ModelUID" },
    };
    for (const auto& c : strings)
        EXPECT_EQ (d->string (c.object, c.selector), c.value) << fourCC (c.selector) << " of " << c.object;

    // Element 2 of device 12 is named by the device name, a colon and the element number.
    EXPECT_EQ (d->string (12, kAudioObjectPropertyElementName, 2), "PRAVEL Stream Mix 1: 2");

    // Two UInt32 channel numbers fill the 8-byte buffer, read in output scope. The answer is
    // channels 1 and 2.
    UInt32 channels[2] = {}, written = 0;
    EXPECT_EQ (d->get (12, address (kAudioDevicePropertyPreferredChannelsForStereo, out), 8, written, channels), 0);
    EXPECT_EQ (channels[0], 1u);
    EXPECT_EQ (channels[1], 2u);

    // There is room for eight ranges although six are expected, so written shows the real length:
    // 6 ranges of 16 bytes each is 96.
    AudioValueRange rates[8] = {};
    EXPECT_EQ (d->get (12, address (kAudioDevicePropertyAvailableNominalSampleRates), sizeof (rates), written, rates), 0);
    ASSERT_EQ (written, 96u);
    // Each available rate is a range whose minimum equals its maximum.
    const Float64 expected[6] = { 44100, 48000, 88200, 96000, 176400, 192000 };
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (rates[i].mMinimum, expected[i]);
        EXPECT_EQ (rates[i].mMaximum, expected[i]);
    }

    // The default format of id 17, the output stream.
    const AudioStreamBasicDescription f = d->format (17);
    EXPECT_EQ (f.mSampleRate, 44100.0);
    EXPECT_EQ (f.mFormatID, kAudioFormatLinearPCM);
    // The flags are compared as a number here. The setter test below shows that other flags are
    // refused.
    EXPECT_EQ (f.mFormatFlags, 9u);
    EXPECT_EQ (f.mBytesPerPacket, 8u);
    EXPECT_EQ (f.mFramesPerPacket, 1u);
    EXPECT_EQ (f.mBytesPerFrame, 8u);
    EXPECT_EQ (f.mChannelsPerFrame, 2u);
    EXPECT_EQ (f.mBitsPerChannel, 32u);

    // Six ranged descriptions of 56 bytes each, a 40-byte stream description plus a 16-byte range,
    // make the 336 bytes written.
    AudioStreamRangedDescription formats[6] = {};
    EXPECT_EQ (d->get (13, address (kAudioStreamPropertyAvailablePhysicalFormats), sizeof (formats), written, formats), 0);
    ASSERT_EQ (written, 336u);
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (formats[i].mFormat.mSampleRate, expected[i]);
        EXPECT_EQ (formats[i].mSampleRateRange.mMinimum, expected[i]);
        EXPECT_EQ (formats[i].mFormat.mChannelsPerFrame, 2u);
    }

    // Fifteen entries of three UInt32 fields, 12 bytes each, give 180 bytes. Each custom property
    // carries a property-list value and no qualifier.
    AudioServerPlugInCustomPropertyInfo custom[15] = {};
    EXPECT_EQ (d->get (12, address (kAudioObjectPropertyCustomPropertyInfoList), sizeof (custom), written, custom), 0);
    ASSERT_EQ (written, 180u);
    // The custom selectors in the order the driver lists them. 'newd' and 'deld' are the ones the
    // object tests send to add and delete devices.
    const UInt32 selectors[15] = { 'apsv', 'clad', 'clrm', 'csio', 'csti', 'rout', 'rnam', 'newd',
                                   'deld', 'drvl', 'uncl', 'doff', 'don ', 'hddn', 'vsbl' };
    for (int i = 0; i < 15; ++i)
    {
        EXPECT_EQ (custom[i].mSelector, selectors[i]) << i;
        EXPECT_EQ (custom[i].mPropertyDataType, kAudioServerPlugInCustomPropertyDataTypeCFPropertyList);
        EXPECT_EQ (custom[i].mQualifierDataType, 0u);
    }

    // The item name is a CF string that the caller owns and releases. The qualifier picks item 0.
    CFStringRef itemName = nullptr;
    const UInt32 item = 0;
    // The qualifier's size and pointer follow the output buffer arguments.
    EXPECT_EQ (d->get (16, address (kAudioSelectorControlPropertyItemName), sizeof (itemName), written, &itemName,
                       sizeof (item), &item),
               0);
    EXPECT_EQ (stdString (itemName), "PRAVEL Stream Mix 1");
    CFRelease (itemName);

    // The icon URL is also owned by the caller. Its last path component must be the icon file that
    // the bundle test finds under Resources.
    CFURLRef icon = nullptr;
    EXPECT_EQ (d->get (12, address (kAudioDevicePropertyIcon), sizeof (icon), written, &icon), 0);
    ASSERT_NE (icon, nullptr);
    CFHolder lastComponent (CFURLCopyLastPathComponent (icon));
    EXPECT_EQ (stdString ((CFStringRef) lastComponent.get()), "OrbrookPravelDynamicDriver.icns");
    CFRelease (icon);
}

// For every property an object answers, the size it reports is the size of the data it writes.
TEST (DriverProperties, ReportedSizeMatchesTheDataWrittenForEveryChannelCount)
{
    auto d = Driver::start();
    ASSERT_NE (d, nullptr);
    // Three devices of 1, 3 and 64 channels are added. They take ids 21, 30 and 39.
    CFHolder message (deviceMessage ({ { "Mono", "uid-1", 1, 44100.0 },
                                       { "Three", "uid-3", 3, 44100.0 },
                                       { "Many", "uid-64", 64, 44100.0 } }));
    ASSERT_EQ (d->send ('newd', message.get()), 0);

    // These selectors are tried on every object in every scope. Those an object does not answer
    // are skipped by the HasProperty check below.
    const UInt32 selectors[] = {
        'bcls', 'clas', 'stdv', 'lnam', 'lmod', 'lmak', 'snum', 'fwvn', 'iden', 'ownd', 'rsrc', 'box#', 'dev#',
        'buid', 'tran', 'bhau', 'bhvi', 'bhmi', 'bpro', 'bxon', 'bxof', 'bdv#', 'lchn', 'ctrl', 'cust', 'uid ',
        'muid', 'akin', 'clkd', 'livn', 'goin', 'dflt', 'sflt', 'ltnc', 'saft', 'stm#', 'nsrt', 'nsr#', 'ring',
        'icon', 'hidn', 'dch2', 'srnd', 'sact', 'sdir', 'term', 'schn', 'sfmt', 'pft ', 'sfma', 'pfta', 'cscp',
        'celm', 'scai', 'scci',
    };
    // The objects are the plug-in, the box, and the five occupied slots of each of the five
    // devices. The empty offsets 2, 3, 6 and 7 are left out.
    std::vector<AudioObjectID> objects = { kPlugIn, kBox };
    for (AudioObjectID device : { 3u, 12u, 21u, 30u, 39u })
        for (AudioObjectID slot : { 0u, 1u, 4u, 5u, 8u })
            objects.push_back (device + slot);

    // Counts the object, scope and selector combinations that were actually checked.
    int checked = 0;
    for (AudioObjectID object : objects)
        for (auto scope : { kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyScopeInput, kAudioObjectPropertyScopeOutput })
            for (UInt32 selector : selectors)
            {
                const auto a = address (selector, scope);
                if (! d->has (object, a))
                    continue;
                UInt32 reported = 0;
                ASSERT_EQ (d->size (object, a, reported), 0) << fourCC (selector) << " of " << object;
                // The buffer is 64 bytes larger than the reported size and filled with a marker. A
                // property that writes the whole buffer instead of its own size then shows written
                // differing from reported.
                std::vector<unsigned char> buffer (reported + 64, 0xAB);
                UInt32 written = 0;
                ASSERT_EQ (d->get (object, a, (UInt32) buffer.size(), written, buffer.data()), 0)
                    << fourCC (selector) << " of " << object;
                // GetPropertyDataSize and GetPropertyData must agree for every property and every
                // channel count.
                EXPECT_EQ (written, reported) << fourCC (selector) << " of " << object << " scope " << fourCC (scope);
                // For these selectors, a pointer-sized result is a CF object handed to the caller.
                // Releasing it keeps the loop from leaking one copy per check.
                if (written == sizeof (CFTypeRef)
                    && (selector == 'lnam' || selector == 'lmod' || selector == 'lmak' || selector == 'snum'
                        || selector == 'fwvn' || selector == 'rsrc' || selector == 'buid' || selector == 'lchn'
                        || selector == 'uid ' || selector == 'muid' || selector == 'icon'))
                {
                    CFTypeRef value = nullptr;
                    std::memcpy (&value, buffer.data(), sizeof (value));
                    CFRelease (value);
                }
                ++checked;
            }
    // Guards against the loop passing without checking anything if HasProperty stopped answering.
    EXPECT_GT (checked, 200);

    // The preferred layout: one description per channel, the first two left and right.
    for (auto [device, channels] : { std::pair<AudioObjectID, UInt32> { 21, 1 }, { 12, 2 }, { 30, 3 }, { 39, 64 } })
    {
        // The preferred layout is read in output scope.
        const auto a = address (kAudioDevicePropertyPreferredChannelLayout, kAudioObjectPropertyScopeOutput);
        UInt32 reported = 0;
        ASSERT_EQ (d->size (device, a, reported), 0);
        // The layout is a 12-byte header plus one 20-byte channel description per channel. For 64
        // channels that is 12 + 1280 = 1292 bytes, and for mono it is 32.
        EXPECT_EQ (reported, 12u + 20u * channels);
        std::vector<unsigned char> buffer (reported);
        UInt32 written = 0;
        ASSERT_EQ (d->get (device, a, reported, written, buffer.data()), 0);
        auto layout = reinterpret_cast<const AudioChannelLayout*> (buffer.data());
        EXPECT_EQ (layout->mChannelLayoutTag, kAudioChannelLayoutTag_UseChannelDescriptions);
        EXPECT_EQ (layout->mNumberChannelDescriptions, channels);
        EXPECT_EQ (layout->mChannelDescriptions[0].mChannelLabel, kAudioChannelLabel_Left);
        if (channels > 1)
        {
            EXPECT_EQ (layout->mChannelDescriptions[1].mChannelLabel, kAudioChannelLabel_Right);
        }
        // A buffer one byte short of the reported size gives a size error, not a shortened layout,
        // unlike the id lists in the next test.
        EXPECT_EQ (d->get (device, a, reported - 1, written, buffer.data()), kAudioHardwareBadPropertySizeError);
    }
}

TEST (DriverProperties, StatusCodesOfBadRequests)
{
    auto d = Driver::start();
    ASSERT_NE (d, nullptr);
    // 'zzzz' is a selector that no object answers.
    const auto unknown = address ('zzzz');
    UInt32 value = 0, written = 0;
    // IsPropertySettable writes its answer into this one-byte CoreAudio Boolean.
    Boolean flag = false;

    // Unknown selectors, per kind, and 'clrb', which this driver does not answer.
    for (AudioObjectID object : { 1u, 2u, 3u, 12u, 13u, 16u })
    {
        // Every call gives an unknown-property error here, not bad-object, because these objects
        // exist.
        EXPECT_FALSE (d->has (object, unknown)) << object;
        EXPECT_EQ (d->settable (object, unknown, flag), kAudioHardwareUnknownPropertyError) << object;
        EXPECT_EQ (d->size (object, unknown, written), kAudioHardwareUnknownPropertyError) << object;
        EXPECT_EQ (d->get (object, unknown, 4, written, &value), kAudioHardwareUnknownPropertyError) << object;
        EXPECT_EQ (d->set (object, unknown, 4, &value), kAudioHardwareUnknownPropertyError) << object;
    }
    EXPECT_FALSE (d->has (3, address ('clrb')));
    // A custom selector that the control device answers is not answered by a stream.
    EXPECT_FALSE (d->has (13, address ('drvl')));

    // Scoped properties answer HasProperty only in the input and output scopes.
    EXPECT_FALSE (d->has (12, address (kAudioDevicePropertyLatency)));
    // Latency answers HasProperty in input scope but not in the global scope.
    EXPECT_TRUE (d->has (12, address (kAudioDevicePropertyLatency, kAudioObjectPropertyScopeInput)));

    // Unknown objects and null arguments.
    EXPECT_EQ (d->get (77, address (kAudioObjectPropertyClass), 4, written, &value), kAudioHardwareBadObjectError);
    // Asking whether a property is settable on an unknown object also gives bad-object.
    EXPECT_EQ (d->settable (77, address (kAudioObjectPropertyClass), flag), kAudioHardwareBadObjectError);
    EXPECT_EQ (d->set (77, address (kAudioObjectPropertyName), 4, &value), kAudioHardwareBadObjectError);
    // The plug-in exists, so setting a name it does not take gives unknown-property instead of
    // bad-object.
    EXPECT_EQ (d->set (kPlugIn, address (kAudioObjectPropertyName), 4, &value), kAudioHardwareUnknownPropertyError);
    // A null property address makes every call an illegal operation, and makes HasProperty simply
    // answer false.
    EXPECT_EQ (d->vt().GetPropertyData (d->ref(), 12, 0, nullptr, 0, nullptr, 4, &written, &value),
               kAudioHardwareIllegalOperationError);
    const auto classAddress = address (kAudioObjectPropertyClass);
    // A null written-size output is refused too.
    EXPECT_EQ (d->vt().GetPropertyData (d->ref(), 12, 0, &classAddress, 0, nullptr, 4, nullptr, &value),
               kAudioHardwareIllegalOperationError);
    // So is a null size output, and next a null settable flag.
    EXPECT_EQ (d->vt().GetPropertyDataSize (d->ref(), 12, 0, &classAddress, 0, nullptr, nullptr),
               kAudioHardwareIllegalOperationError);
    EXPECT_EQ (d->vt().IsPropertySettable (d->ref(), 12, 0, &classAddress, nullptr), kAudioHardwareIllegalOperationError);
    EXPECT_EQ (d->vt().SetPropertyData (d->ref(), 12, 0, nullptr, 0, nullptr, 4, &value),
               kAudioHardwareIllegalOperationError);
    EXPECT_FALSE (d->vt().HasProperty (d->ref(), 12, 0, nullptr));

    // Buffers too small for a fixed-size value; lists are shortened instead.
    EXPECT_EQ (d->get (12, address (kAudioDevicePropertyNominalSampleRate), 4, written, &value),
               kAudioHardwareBadPropertySizeError);
    EXPECT_EQ (d->get (12, address (kAudioObjectPropertyName), 4, written, &value), kAudioHardwareBadPropertySizeError);
    // Even a four-byte class value needs all four bytes.
    EXPECT_EQ (d->get (12, address (kAudioObjectPropertyClass), 3, written, &value), kAudioHardwareBadPropertySizeError);
    AudioObjectID twoIds[2] = {};
    // A list read into a smaller buffer is cut to whole ids. Two ids fit in 8 bytes, giving 13 and
    // 14.
    EXPECT_EQ (d->get (12, address (kAudioObjectPropertyOwnedObjects), sizeof (twoIds), written, twoIds), 0);
    EXPECT_EQ (written, 8u);
    EXPECT_EQ (twoIds[1], 14u);
    // Three bytes hold no whole id, so the box list returns success with nothing written.
    EXPECT_EQ (d->get (kPlugIn, address (kAudioPlugInPropertyBoxList), 3, written, twoIds), 0);
    EXPECT_EQ (written, 0u);

    // The UID translations want one CFString qualifier and a 4-byte buffer.
    CFStringRef uid = cfString ("OrbrookPravelDynamicDriverBox_UID");
    AudioObjectID found = 99;
    // The qualifier size must be the size of a CFStringRef, and the output is 4 bytes for one
    // AudioObjectID.
    EXPECT_EQ (d->get (kPlugIn, address (kAudioPlugInPropertyTranslateUIDToBox), 4, written, &found, sizeof (uid), &uid), 0);
    EXPECT_EQ (found, kBox);
    // A four-byte qualifier is refused even though it points at the same string.
    EXPECT_EQ (d->get (kPlugIn, address (kAudioPlugInPropertyTranslateUIDToBox), 4, written, &found, 4, &uid),
               kAudioHardwareBadPropertySizeError);
    // A two-byte output buffer cannot hold an id.
    EXPECT_EQ (d->get (kPlugIn, address (kAudioPlugInPropertyTranslateUIDToDevice), 2, written, &found, sizeof (uid), &uid),
               kAudioHardwareBadPropertySizeError);
    CFRelease (uid);

    // The item name wants a 4-byte qualifier naming item 0.
    CFStringRef name = nullptr;
    // Item 1 does not exist, because the control has only item 0.
    const UInt32 itemOne = 1;
    // The qualifier size is checked first. With 2 bytes the error is a size error, and only with 4
    // bytes does the bad item number give illegal-operation.
    EXPECT_EQ (d->get (16, address (kAudioSelectorControlPropertyItemName), 8, written, &name, 2, &itemOne),
               kAudioHardwareBadPropertySizeError);
    EXPECT_EQ (d->get (16, address (kAudioSelectorControlPropertyItemName), 8, written, &name, 4, &itemOne),
               kAudioHardwareIllegalOperationError);

    // A wrong driver reference.
    int notTheDriver = 0;
    // The address of a local int serves as a driver reference the driver did not make.
    auto wrong = reinterpret_cast<AudioServerPlugInDriverRef> (&notTheDriver);
    EXPECT_EQ (d->vt().GetPropertyData (wrong, 12, 0, &classAddress, 0, nullptr, 4, &written, &value),
               kAudioHardwareBadObjectError);
    // HasProperty with that foreign reference answers false instead of returning an error.
    EXPECT_FALSE (d->vt().HasProperty (wrong, 12, 0, &classAddress));
    EXPECT_EQ (d->vt().StartIO (wrong, 12, 1), kAudioHardwareBadObjectError);
    // CreateDevice is not supported. Devices are added only by message.
    EXPECT_EQ (d->vt().CreateDevice (d->ref(), nullptr, nullptr, nullptr), kAudioHardwareUnsupportedOperationError);
    // Aborting a configuration change succeeds for a device but is refused for 14, an empty slot.
    EXPECT_EQ (d->vt().AbortDeviceConfigurationChange (d->ref(), 12, 0, nullptr), 0);
    EXPECT_EQ (d->vt().AbortDeviceConfigurationChange (d->ref(), 14, 0, nullptr), kAudioHardwareBadObjectError);
    // Clients can be added to a device, and removal is accepted for stream 13 too. The box and the
    // empty slot 15 are refused.
    EXPECT_EQ (d->vt().AddDeviceClient (d->ref(), 12, nullptr), 0);
    EXPECT_EQ (d->vt().RemoveDeviceClient (d->ref(), 13, nullptr), 0);
    EXPECT_EQ (d->vt().AddDeviceClient (d->ref(), kBox, nullptr), kAudioHardwareBadObjectError);
    EXPECT_EQ (d->vt().RemoveDeviceClient (d->ref(), 15, nullptr), kAudioHardwareBadObjectError);
}

TEST (DriverProperties, SettableFlagsPerKind)
{
    auto d = Driver::start();
    ASSERT_NE (d, nullptr);
    struct Case
    {
        AudioObjectID object;
        AudioObjectPropertySelector selector;
        bool settable;
    };
    // Device 12's name is read-only, while the box's name can be set. On the control device,
    // 'newd' and 'apsv' are settable, but 'drvl' and 'clad' are not.
    const Case cases[] = {
        { kPlugIn, kAudioPlugInPropertyDeviceList, false }, { kBox, kAudioObjectPropertyName, true },
        { kBox, kAudioObjectPropertyIdentify, true },       { kBox, kAudioBoxPropertyAcquired, true },
        { kBox, kAudioBoxPropertyBoxUID, false },           { 12, kAudioDevicePropertyNominalSampleRate, true },
        { 12, kAudioObjectPropertyName, false },            { 3, 'newd', true },
        { 3, 'drvl', false },                               { 3, 'clad', false },
        { 3, 'apsv', true },                                { 13, kAudioStreamPropertyIsActive, true },
        { 13, kAudioStreamPropertyVirtualFormat, true },    { 17, kAudioStreamPropertyPhysicalFormat, true },
        { 17, kAudioStreamPropertyDirection, false },       { 16, kAudioSelectorControlPropertyCurrentItem, true },
        { 20, kAudioSelectorControlPropertyItemName, false },
    };
    for (const auto& c : cases)
    {
        // The flag starts at the opposite of the expected answer, so a call that succeeds without
        // writing the flag fails the check.
        Boolean flag = ! c.settable;
        EXPECT_EQ (d->settable (c.object, address (c.selector), flag), 0) << fourCC (c.selector);
        EXPECT_EQ ((bool) flag, c.settable) << fourCC (c.selector) << " of " << c.object;
    }
}

//==============================================================================
TEST (DriverBox, AcquisitionIsStoredAndEmptiesTheDeviceLists)
{
    // Runs blocks that earlier tests left queued before the driver starts, so their notifications
    // cannot land in this test's counts.
    pravel::platform::drainDispatchQueues();
    auto d = Driver::start();
    ASSERT_NE (d, nullptr);
    // Change records from startup are cleared, so the counts below show only this test's set.
    d->host().clearChanges();

    UInt32 off = 0;
    // The acquired flag must be exactly four bytes.
    EXPECT_EQ (d->set (kBox, address (kAudioBoxPropertyAcquired), 2, &off), kAudioHardwareBadPropertySizeError);
    ASSERT_EQ (d->set (kBox, address (kAudioBoxPropertyAcquired), 4, &off), 0);
    EXPECT_EQ (d->u32 (kBox, kAudioBoxPropertyAcquired), 0u);
    // Unacquiring the box empties both device lists, while the plug-in still owns the box.
    EXPECT_TRUE (d->ids (kPlugIn, kAudioPlugInPropertyDeviceList).empty());
    EXPECT_TRUE (d->ids (kBox, kAudioBoxPropertyDeviceList).empty());
    EXPECT_EQ (d->ids (kPlugIn, kAudioObjectPropertyOwnedObjects), (std::vector<AudioObjectID> { kBox }));

    // The new value is stored under "box acquired" as a CF boolean.
    CFHolder stored (d->storage()->copy ("box acquired"));
    ASSERT_NE (stored.get(), nullptr);
    EXPECT_EQ (stored.get(), kCFBooleanFalse);

    // Change notifications go out on dispatch queues, so they are counted only after draining.
    // There is one each for the box's flag, the box's device list and the plug-in's device list.
    pravel::platform::drainDispatchQueues();
    EXPECT_EQ (d->host().changeCount (kBox, kAudioBoxPropertyAcquired), 1);
    EXPECT_EQ (d->host().changeCount (kBox, kAudioBoxPropertyDeviceList), 1);
    EXPECT_EQ (d->host().changeCount (kPlugIn, kAudioPlugInPropertyDeviceList), 1);

    // Setting the same value again changes and stores nothing.
    const int writes = d->storage()->writeCount ("box acquired");
    // The repeated set succeeds but leaves the write count for the key unchanged.
    ASSERT_EQ (d->set (kBox, address (kAudioBoxPropertyAcquired), 4, &off), 0);
    EXPECT_EQ (d->storage()->writeCount ("box acquired"), writes);

    // The next start keeps the box unacquired; a stored number is accepted too.
    auto restarted = Driver::start (d->storage());
    // A driver started on the same storage reads the stored flag back.
    ASSERT_NE (restarted, nullptr);
    EXPECT_EQ (restarted->u32 (kBox, kAudioBoxPropertyAcquired), 0u);
    EXPECT_TRUE (restarted->ids (kPlugIn, kAudioPlugInPropertyDeviceList).empty());

    // A CFNumber 1 under the same key is read as acquired, and the two devices come back.
    CFHolder one (cfInt (1));
    restarted->storage()->write ("box acquired", one.get());
    auto again = Driver::start (restarted->storage());
    ASSERT_NE (again, nullptr);
    EXPECT_EQ (again->u32 (kBox, kAudioBoxPropertyAcquired), 1u);
    EXPECT_EQ (again->ids (kPlugIn, kAudioPlugInPropertyDeviceList), (std::vector<AudioObjectID> { 3, 12 }));
    // Drains again so that this test's queued notifications do not reach the next test.
    pravel::platform::drainDispatchQueues();
}

TEST (DriverBox, NameIsKeptInMemoryAndIdentifyNotifiesTwoSecondsLater)
{
    pravel::platform::drainDispatchQueues();
    // Host time stays frozen while this object lives, so delayed work runs only when the test
    // moves the clock forward.
    pravel::platform::ScopedFrozenHostTime frozen;
    auto d = Driver::start();
    ASSERT_NE (d, nullptr);
    d->host().clearChanges();

    CFHolder newName (cfString ("Renamed Box"));
    CFTypeRef nameRef = newName.get();
    // A name is set as a CF reference passed by pointer. Four bytes is a size error.
    EXPECT_EQ (d->set (kBox, address (kAudioObjectPropertyName), 4, &nameRef), kAudioHardwareBadPropertySizeError);
    ASSERT_EQ (d->set (kBox, address (kAudioObjectPropertyName), sizeof (nameRef), &nameRef), 0);
    EXPECT_EQ (d->string (kBox, kAudioObjectPropertyName), "Renamed Box");
    // The rename posts one change notification for the box's name.
    EXPECT_EQ (d->host().changeCount (kBox, kAudioObjectPropertyName), 1);
    // A CF object that is not a string is rejected as an illegal operation.
    CFTypeRef notAString = kCFBooleanTrue;
    EXPECT_EQ (d->set (kBox, address (kAudioObjectPropertyName), sizeof (notAString), &notAString),
               kAudioHardwareIllegalOperationError);

    const UInt32 on = 1;
    // Identify also needs four bytes.
    EXPECT_EQ (d->set (kBox, address (kAudioObjectPropertyIdentify), 2, &on), kAudioHardwareBadPropertySizeError);
    ASSERT_EQ (d->set (kBox, address (kAudioObjectPropertyIdentify), 4, &on), 0);
    pravel::platform::drainDispatchQueues();
    // Draining alone with the clock frozen delivers no identify notification.
    EXPECT_EQ (d->host().changeCount (kBox, kAudioObjectPropertyIdentify), 0);
    // Advancing host time by 2000000000 and draining runs the delayed notification, which then
    // counts once.
    pravel::platform::advanceHostTimeAndDrain (2000000000ull);
    EXPECT_EQ (d->host().changeCount (kBox, kAudioObjectPropertyIdentify), 1);

    // The rename is held only in memory: a restart on the same storage shows the original name.
    auto restarted = Driver::start (d->storage());
    ASSERT_NE (restarted, nullptr);
    EXPECT_EQ (restarted->string (kBox, kAudioObjectPropertyName), "Orbrook Box");
}

//==============================================================================
TEST (DriverSettings, SampleRateIsRequestedFromTheHostAndAppliedWhenItPerformsTheChange)
{
    pravel::platform::drainDispatchQueues();
    auto d = Driver::start();
    ASSERT_NE (d, nullptr);
    d->host().clearChanges();
    // One address for the nominal-rate property in the global scope.
    const auto rate = address (kAudioDevicePropertyNominalSampleRate);

    Float64 value = 48000.0;
    // A Float64 rate needs eight bytes, so four is a size error.
    EXPECT_EQ (d->set (12, rate, 4, &value), kAudioHardwareBadPropertySizeError);
    // The set is accepted but not applied. The rate stays 44100, and the host instead records one
    // configuration request for device 12 at 48000.
    ASSERT_EQ (d->set (12, rate, sizeof (value), &value), 0);
    pravel::platform::drainDispatchQueues();
    EXPECT_EQ (d->f64 (12, kAudioDevicePropertyNominalSampleRate), 44100.0);
    EXPECT_EQ (d->host().configurationRequests(), (std::vector<std::pair<AudioObjectID, UInt64>> { { 12, 48000 } }));

    value = 22050.0;
    // 22050 is not one of the six available rates, so it is refused.
    EXPECT_EQ (d->set (12, rate, sizeof (value), &value), kAudioHardwareIllegalOperationError);
    value = 44100.0;
    // Setting the current rate succeeds and requests nothing, so the request list keeps its single
    // entry.
    EXPECT_EQ (d->set (12, rate, sizeof (value), &value), 0);
    pravel::platform::drainDispatchQueues();
    EXPECT_EQ (d->host().configurationRequests().size(), 1u);

    // Performing a change is checked too: an unavailable rate, or an id that is not a device, is
    // refused and the rate stays put.
    EXPECT_EQ (d->vt().PerformDeviceConfigurationChange (d->ref(), 12, 22050, nullptr), kAudioHardwareBadObjectError);
    EXPECT_EQ (d->vt().PerformDeviceConfigurationChange (d->ref(), 13, 48000, nullptr), kAudioHardwareBadObjectError);
    EXPECT_EQ (d->f64 (12, kAudioDevicePropertyNominalSampleRate), 44100.0);
    // Only a supported change performed on the device is applied, and both streams' formats follow
    // the new rate.
    ASSERT_EQ (d->vt().PerformDeviceConfigurationChange (d->ref(), 12, 48000, nullptr), 0);
    EXPECT_EQ (d->f64 (12, kAudioDevicePropertyNominalSampleRate), 48000.0);
    EXPECT_EQ (d->format (13).mSampleRate, 48000.0);
    EXPECT_EQ (d->format (17).mSampleRate, 48000.0);
}

TEST (DriverSettings, StreamAndControlSetters)
{
    pravel::platform::drainDispatchQueues();
    auto d = Driver::start();
    ASSERT_NE (d, nullptr);
    d->host().clearChanges();

    // Stream activity.
    const UInt32 inactive = 0;
    // Activity is a four-byte value, so eight bytes is a size error.
    EXPECT_EQ (d->set (17, address (kAudioStreamPropertyIsActive), 8, &inactive), kAudioHardwareBadPropertySizeError);
    ASSERT_EQ (d->set (17, address (kAudioStreamPropertyIsActive), 4, &inactive), 0);
    EXPECT_EQ (d->u32 (17, kAudioStreamPropertyIsActive), 0u);
    // Each stream keeps its own activity: making output stream 17 inactive leaves input stream 13
    // active.
    EXPECT_EQ (d->u32 (13, kAudioStreamPropertyIsActive), 1u);
    // Repeating the same value posts no second notification, so the count stays at one.
    ASSERT_EQ (d->set (17, address (kAudioStreamPropertyIsActive), 4, &inactive), 0);
    EXPECT_EQ (d->host().changeCount (17, kAudioStreamPropertyIsActive), 1);

    // Stream formats: only this device's float format; another supported rate is requested.
    AudioStreamBasicDescription f = d->format (13);
    // 39 bytes, one short of a 40-byte stream description, is a size error.
    EXPECT_EQ (d->set (13, address (kAudioStreamPropertyVirtualFormat), 39, &f), kAudioHardwareBadPropertySizeError);
    AudioStreamBasicDescription wrong = f;
    // A format whose channel count differs from the device's two channels is an unsupported
    // format.
    wrong.mChannelsPerFrame = 1;
    EXPECT_EQ (d->set (13, address (kAudioStreamPropertyVirtualFormat), sizeof (wrong), &wrong),
               kAudioDeviceUnsupportedFormatError);
    wrong = f;
    // Flags other than the stream's own are also unsupported, on the physical format as well as
    // the virtual one.
    wrong.mFormatFlags = kAudioFormatFlagIsPacked;
    EXPECT_EQ (d->set (13, address (kAudioStreamPropertyPhysicalFormat), sizeof (wrong), &wrong),
               kAudioDeviceUnsupportedFormatError);
    wrong = f;
    // A well-formed format at a rate the device does not list gives illegal-operation, not
    // unsupported format.
    wrong.mSampleRate = 32000.0;
    EXPECT_EQ (d->set (13, address (kAudioStreamPropertyPhysicalFormat), sizeof (wrong), &wrong),
               kAudioHardwareIllegalOperationError);
    // The stream's own format is accepted, and the request list below shows that it asked for no
    // change.
    EXPECT_EQ (d->set (13, address (kAudioStreamPropertyPhysicalFormat), sizeof (f), &f), 0);
    f.mSampleRate = 96000.0;
    // The same format at 96000, a listed rate, is accepted and becomes a host request for device
    // 12, the stream's owner, rather than an immediate change.
    EXPECT_EQ (d->set (13, address (kAudioStreamPropertyPhysicalFormat), sizeof (f), &f), 0);
    pravel::platform::drainDispatchQueues();
    EXPECT_EQ (d->host().configurationRequests(), (std::vector<std::pair<AudioObjectID, UInt64>> { { 12, 96000 } }));

    // The data-source control has one item.
    UInt32 item = 1;
    // Item 1 does not exist. For a 2-byte value the size error is given instead.
    EXPECT_EQ (d->set (16, address (kAudioSelectorControlPropertyCurrentItem), 4, &item), kAudioHardwareIllegalOperationError);
    EXPECT_EQ (d->set (16, address (kAudioSelectorControlPropertyCurrentItem), 2, &item), kAudioHardwareBadPropertySizeError);
    item = 0;
    // Selecting item 0, the current item, succeeds and posts no change.
    EXPECT_EQ (d->set (16, address (kAudioSelectorControlPropertyCurrentItem), 4, &item), 0);
    EXPECT_EQ (d->host().changeCount (16, kAudioSelectorControlPropertyCurrentItem), 0);
}
