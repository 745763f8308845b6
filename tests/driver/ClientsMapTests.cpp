// The client map of the driver singleton.
#include "DriverHarness.h"
#include "OrbrookClientsMap.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace orbrook::test;

namespace
{
// Builds a client record with pid 1000 plus the id; the bundle string is released right after, and
// the export test reads "com.example.five" back, so the map holds its own copy.
OrbrookClient client (UInt32 id, const char* bundle)
{
    CFStringRef bundleId = bundle != nullptr ? cfString (bundle) : nullptr;
    AudioServerPlugInClientInfo info { id, (pid_t) (1000 + id), true, bundleId };
    OrbrookClient c (info);
    if (bundleId != nullptr)
        CFRelease (bundleId);
    return c;
}

CFTypeRef valueOf (CFArrayRef array, CFIndex index, const char* key)
{
    // Each element is one client's dictionary; the value comes back under the Get rule, so it
    // isn't released, and it is null when the key is missing.
    auto dict = (CFDictionaryRef) CFArrayGetValueAtIndex (array, index);
    CFStringRef k = cfString (key);
    CFTypeRef v = CFDictionaryGetValue (dict, k);
    CFRelease (k);
    return v;
}
} // namespace

TEST (ClientsMap, RecordsVolumesRoutingAndExportsThemInIdOrder)
{
    OrbrookClientsMap map;
    map.addClient (client (7, "com.example.seven"));
    map.addClient (client (5, "com.example.first"));
    // Adding an id twice replaces the first record, so three ids make three entries.
    map.addClient (client (5, "com.example.five")); // replaces the first record with id 5
    map.addClient (client (9, nullptr));
    EXPECT_EQ (map.size(), 3u);

    map.setApplicationVolume (5, 0.5f);
    const UInt32 routing[2] = { 4, 5 };
    map.setApplicationRouting (7, routing);
    map.setApplicationMeter (7, 0.25f);
    map.startIO (9);

    Float32 volume = 0, previous = 0;
    UInt32 route[2] = {};
    EXPECT_EQ (map.getApplicationVolumeAndRouting (5, volume, previous, route), 0);
    EXPECT_EQ (volume, 0.5f);
    // Before any earlier set, the previous volume reads 1.0; after setting 0.25 it reads the 0.5
    // set before that.
    EXPECT_EQ (previous, 1.0f);
    // Client 5 never got a routing, so it reads 0 and 1.
    EXPECT_EQ (route[0], 0u);
    EXPECT_EQ (route[1], 1u);
    map.setApplicationVolume (5, 0.25f);
    map.getApplicationVolumeAndRouting (5, volume, previous, route);
    EXPECT_EQ (previous, 0.5f);

    OrbrookClient copy;
    ASSERT_TRUE (OrbrookClientsMap::getClient (map, 7, copy));
    EXPECT_EQ (copy.routing[0], 4u);
    EXPECT_EQ (copy.meter, 0.25f);
    EXPECT_FALSE (OrbrookClientsMap::getClient (map, 8, copy));

    CFHolder exported (map.getClientsMapAsCACFArray());
    auto array = (CFArrayRef) exported.get();
    // The export is sorted by id: index 0 is client 5, index 1 client 7 and index 2 client 9,
    // whatever the order they were added in.
    ASSERT_EQ (CFArrayGetCount (array), 3);
    SInt32 id = 0;
    Float32 vol = 0;
    CFNumberGetValue ((CFNumberRef) valueOf (array, 0, "cid"), kCFNumberSInt32Type, &id);
    EXPECT_EQ (id, 5);
    CFNumberGetValue ((CFNumberRef) valueOf (array, 0, "vol"), kCFNumberFloat32Type, &vol);
    EXPECT_EQ (vol, 0.25f);
    EXPECT_EQ (stdString ((CFStringRef) valueOf (array, 0, "bid")), "com.example.five");
    // Client 9 was added without a bundle id, so its dictionary has no such key at all.
    EXPECT_EQ (valueOf (array, 2, "bid"), nullptr) << "no bundle id, no key";
    EXPECT_EQ (valueOf (array, 2, "sio"), kCFBooleanTrue);
    EXPECT_EQ (valueOf (array, 1, "sio"), kCFBooleanFalse);

    CFHolder meters (map.getClientsMapMetersAsCACFArray());
    Float32 meter = 0;
    CFNumberGetValue ((CFNumberRef) valueOf ((CFArrayRef) meters.get(), 1, "mtr"), kCFNumberFloat32Type, &meter);
    EXPECT_EQ (meter, 0.25f);

    map.removeClient (7);
    // Removing an id that isn't there changes nothing.
    map.removeClient (42);
    EXPECT_EQ (map.size(), 2u);
}

TEST (ClientsMap, UnknownClientsAreReportedAndChangeNothing)
{
    OrbrookClientsMap map;
    testing::internal::CaptureStderr();
    map.setApplicationVolume (5, 0.5f);
    Float32 volume = 0, previous = 0;
    UInt32 route[2] = {};
    EXPECT_EQ (map.getApplicationVolumeAndRouting (5, volume, previous, route), kAudioHardwareBadObjectError);
    const std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_EQ (reported.rfind ("Out of Range error: ", 0), 0u) << reported;
    // The set and the get each print one error line for the unknown client, so two newlines, and
    // the output starts with the error prefix.
    EXPECT_EQ (std::count (reported.begin(), reported.end(), '\n'), 2);
    EXPECT_EQ (map.size(), 0u);
}

TEST (ClientsMap, ProtocolVolumeAndRoutingReachTheEmptyMap)
{
    auto d = Driver::start();
    ASSERT_NE (d, nullptr);

    // Two entries: client 5 has a volume but isn't in the empty map, and client 6 has no volume.
    CFMutableArrayRef volumes = CFArrayCreateMutable (kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
    CFMutableDictionaryRef v = cfDictionary();
    cfSet (v, "cid", cfInt (5));
    Float32 half = 0.5f;
    cfSet (v, "vol", CFNumberCreate (kCFAllocatorDefault, kCFNumberFloat32Type, &half));
    CFArrayAppendValue (volumes, v);
    CFRelease (v);
    CFMutableDictionaryRef noVolume = cfDictionary(); // skipped: nothing to set
    cfSet (noVolume, "cid", cfInt (6));
    CFArrayAppendValue (volumes, noVolume);
    CFRelease (noVolume);

    testing::internal::CaptureStderr();
    EXPECT_EQ (d->send ('apsv', volumes), 0);
    const std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_EQ (reported.rfind ("Out of Range error: ", 0), 0u) << reported;
    // Only client 5's entry reports an error; the entry without a volume is skipped silently, and
    // the send still returns 0.
    EXPECT_EQ (std::count (reported.begin(), reported.end(), '\n'), 1);
    CFRelease (volumes);

    CFMutableArrayRef routes = CFArrayCreateMutable (kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
    CFMutableDictionaryRef r = cfDictionary();
    // Client -1 can't be in the map; the send aimed at object 12 still succeeds and only prints
    // the error.
    cfSet (r, "cid", cfInt (-1));
    CFArrayAppendValue (routes, r);
    CFRelease (r);
    testing::internal::CaptureStderr();
    EXPECT_EQ (d->send ('rout', routes, 12), 0);
    EXPECT_EQ (testing::internal::GetCapturedStderr().rfind ("Out of Range error: ", 0), 0u);
    CFRelease (routes);
}
