// The device list in the audio server's storage, across restarts of the server, and a fuzz of the protocol.
#include "DriverHarness.h"

#include <dispatch/dispatch_test.h>

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <thread>

using namespace orbrook::test;

namespace
{
using Listed = Driver::ListedDevice;

// One stored device dictionary; absent optional keys stay absent.
struct Stored
{
    CFTypeRef name = nullptr, uid = nullptr, channels = nullptr, alive = nullptr, notHidden = nullptr;
    SInt32 channelsOut = -1;
    std::vector<SInt32> created;
};

CFDictionaryRef storedDevice (const Stored& s) // consumes the values
{
    CFMutableDictionaryRef dict = cfDictionary();
    if (s.name != nullptr)
        cfSet (dict, "name", s.name);
    if (s.uid != nullptr)
        cfSet (dict, "uid", s.uid);
    if (s.channels != nullptr)
        cfSet (dict, "channels-in", s.channels);
    if (s.channelsOut >= 0)
        cfSet (dict, "channels-out", cfInt (s.channelsOut));
    if (s.alive != nullptr)
        cfSet (dict, "alive", s.alive);
    if (s.notHidden != nullptr)
        cfSet (dict, "not-hidden", s.notHidden);
    for (size_t k = 0; k < s.created.size(); ++k)
        cfSet (dict, ("format" + std::to_string (k + 1)).c_str(), cfInt (s.created[k]));
    return dict;
}

Stored plain (const std::string& name, const std::string& uid, SInt32 channels)
{
    Stored s;
    s.name = cfString (name);
    s.uid = cfString (uid);
    s.channels = cfInt (channels);
    return s;
}

std::shared_ptr<Storage> storageWith (std::vector<CFTypeRef> entries) // consumes the entries
{
    auto storage = std::make_shared<Storage>();
    CFMutableArrayRef array = CFArrayCreateMutable (kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
    for (CFTypeRef e : entries)
    {
        CFArrayAppendValue (array, e);
        CFRelease (e);
    }
    storage->write ("devices", array);
    CFRelease (array);
    return storage;
}

size_t storedCount (Storage& storage)
{
    CFHolder stored (storage.copy ("devices"));
    return stored != nullptr && CFGetTypeID (stored.get()) == CFArrayGetTypeID()
               ? (size_t) CFArrayGetCount ((CFArrayRef) stored.get())
               : 0;
}
} // namespace

//==============================================================================
TEST (DriverStorage, DevicesOfEveryKindSurviveARestartExactly)
{
    auto d = Driver::start();
    ASSERT_NE (d, nullptr);
    // Five devices that differ in name, channel count (1 to 64) and sample rate; one name is UTF-8
    // with accented letters, and one UID has a different form from the others.
    CFHolder created (deviceMessage ({ { "Stream Mix 2", "Orbrook_Pravel_UID_1", 2, 48000.0 },
                                       { "Surround", "Orbrook_Pravel_UID_2", 8, 96000.0 },
                                       { "PRAVEL Mic", "Orbrook_UID_DirectOut-Mic", 2, 44100.0 },
                                       { "Mono \xC3\xA9t\xC3\xA9", "Orbrook_Pravel_UID_3", 1, 192000.0 },
                                       { "Off", "Orbrook_Pravel_UID_4", 64, 44100.0 } }));
    // Each selector changes one device: 'newd' creates all five, 'hddn' hides the mic, 'doff'
    // switches off "Off", and 'rnam' renames UID_1; the rate 0 in the later messages is not used
    // for these changes.
    ASSERT_EQ (d->send ('newd', created.get()), 0);
    CFHolder hide (deviceMessage ({ { "PRAVEL Mic", "Orbrook_UID_DirectOut-Mic", 2, 0 } }));
    ASSERT_EQ (d->send ('hddn', hide.get()), 0);
    CFHolder off (deviceMessage ({ { "Off", "Orbrook_Pravel_UID_4", 64, 0 } }));
    ASSERT_EQ (d->send ('doff', off.get()), 0);
    CFHolder rename (deviceMessage ({ { "Renamed Mix", "Orbrook_Pravel_UID_1", 2, 0 } }));
    ASSERT_EQ (d->send ('rnam', rename.get()), 0);
    const auto before = d->list();
    // Six, not five: the default Stream Mix device from empty storage stays first in the list,
    // ahead of the five created ones.
    ASSERT_EQ (before.size(), 6u);

    // A second driver built on the same storage object reads only what the first one saved.
    auto restarted = Driver::start (d->storage());
    ASSERT_NE (restarted, nullptr);
    EXPECT_TRUE (sameList (restarted->list(), before));

    // Fresh ids in stored order, every device at 44,100 Hz; the switched-off one is not published.
    for (size_t k = 0; k < before.size(); ++k)
    {
        // Devices take ids 9 apart from 12: default 12, Renamed Mix 21, Surround 30, Mic 39, Mono
        // 48, Off 57; the checks below use these, e.g. stream 31 belongs to Surround.
        const AudioObjectID id = 12 + 9 * (AudioObjectID) k;
        EXPECT_EQ (restarted->deviceForUID (before[k].uid), id);
        // Whatever rate a device was created with (48,000, 96,000, 192,000), after the restart it
        // reports 44,100.
        EXPECT_EQ (restarted->f64 (id, kAudioDevicePropertyNominalSampleRate), 44100.0);
    }
    // Id 3 is the control device and is always listed; 57 ("Off") is missing because it is
    // switched off, while the hidden mic at 39 is still published.
    EXPECT_EQ (restarted->ids (kPlugIn, kAudioPlugInPropertyDeviceList),
               (std::vector<AudioObjectID> { 3, 12, 21, 30, 39, 48 }));
    EXPECT_EQ (restarted->u32 (39, kAudioDevicePropertyIsHidden), 1u);
    EXPECT_EQ (restarted->format (31).mChannelsPerFrame, 8u);
    EXPECT_EQ (restarted->string (21, kAudioObjectPropertyName), "Renamed Mix");
}

TEST (DriverStorage, EmptyStorageGivesTheDefaultStreamMixDevice)
{
    auto d = Driver::start();
    ASSERT_NE (d, nullptr);
    const auto list = d->list();
    ASSERT_EQ (list.size(), 1u);
    EXPECT_EQ (list[0].name, "PRAVEL Stream Mix 1");
    EXPECT_EQ (list[0].uid, "OrbrookDriverA_UID2");
    EXPECT_EQ (list[0].channels, 2);
    EXPECT_TRUE (list[0].alive);
    // The default device is not written to storage on start; the "devices" key appears only after
    // a change is saved.
    EXPECT_FALSE (d->storage()->contains ("devices"));

    // An empty stored list is a list: no default device then.
    auto emptied = storageWith ({});
    auto e = Driver::start (emptied);
    ASSERT_NE (e, nullptr);
    EXPECT_TRUE (e->list().empty());
    EXPECT_EQ (e->ids (kPlugIn, kAudioPlugInPropertyDeviceList), (std::vector<AudioObjectID> { 3 }));
}

TEST (DriverStorage, StoredDefaultsAndIgnoredKeys)
{
    // No "alive" or "not-hidden" keys: the device loads switched on and not hidden.
    Stored noSwitches = plain ("Defaults", "uid-defaults", 2);
    Stored uneven = plain ("Uneven", "uid-uneven", 4);
    uneven.channelsOut = 6;
    uneven.alive = kCFBooleanFalse;
    // "not-hidden" given as the number 0 rather than a boolean still reads as false, so the device
    // is hidden.
    uneven.notHidden = cfInt (0);
    // Stored as "format1" to "format6"; created[5] reads back the value under "format6".
    uneven.created = { 1, 2, 3, 4, 5, 126 };
    // storedDevice passes on the reference held in uneven.alive, so the shared constant gets its
    // own extra retain first.
    CFRetain (kCFBooleanFalse);
    auto storage = storageWith ({ storedDevice (noSwitches), storedDevice (uneven) });

    auto d = Driver::start (storage);
    ASSERT_NE (d, nullptr);
    const auto list = d->list();
    ASSERT_EQ (list.size(), 2u);
    EXPECT_TRUE (list[0].alive);
    EXPECT_FALSE (list[0].hidden);
    EXPECT_EQ (list[1].channels, 4) << "channels-out is not read";
    EXPECT_FALSE (list[1].alive);
    EXPECT_TRUE (list[1].hidden);
    EXPECT_EQ (list[1].created[5], 126);
    EXPECT_EQ (list[1].created[0], 1);
    // Only "Defaults" (id 12) is published; "Uneven" is switched off, so its id is not in the
    // plug-in's list.
    EXPECT_EQ (d->ids (kPlugIn, kAudioPlugInPropertyDeviceList), (std::vector<AudioObjectID> { 3, 12 }));

    // A stored UID twice: the later entry updates the device in place.
    Stored first = plain ("First", "uid-twice", 2), second = plain ("Second", "uid-twice", 3);
    // Both entries share one UID, so one device results, with the second entry's name and channel
    // count.
    auto twice = Driver::start (storageWith ({ storedDevice (first), storedDevice (second) }));
    ASSERT_NE (twice, nullptr);
    ASSERT_EQ (twice->list().size(), 1u);
    EXPECT_EQ (twice->list()[0].name, "Second");
    // Stream 13 belongs to device 12 and carries the second entry's 3 channels.
    EXPECT_EQ (twice->format (13).mChannelsPerFrame, 3u);
}

// A bad stored entry is skipped, the rest loads, and the next save keeps the skipped entry.
TEST (DriverStorage, BadEntriesAreSkippedAndNeverLost)
{
    Stored good1 = plain ("Good 1", "uid-good-1", 2), good2 = plain ("Good 2", "uid-good-2", 6);
    // A 255-character name is rejected like the other bad entries below.
    Stored longName = plain (std::string (255, 'x'), "uid-long", 2);
    Stored noChannels = plain ("No channels", "uid-none", 2);
    // The "channels-in" key is left out by releasing the value and nulling the pointer, so
    // storedDevice skips it without leaking.
    CFRelease (noChannels.channels);
    noChannels.channels = nullptr;
    Stored zeroChannels = plain ("Zero", "uid-zero", 0);
    // 65 channels is one past the 64 allowed, so this entry is skipped.
    Stored tooMany = plain ("Many", "uid-many", 65);
    Stored textChannels = plain ("Text", "uid-text", 2);
    CFRelease (textChannels.channels);
    textChannels.channels = cfString ("two");
    Stored numberName = plain ("", "uid-number", 2);
    CFRelease (numberName.name);
    // Non-string name: the number 7 replaces the string.
    numberName.name = cfInt (7);

    // Nine entries, of which only good1 and good2 are valid; the other seven are a plain string
    // and six malformed dictionaries.
    auto storage = storageWith ({ storedDevice (good1), storedDevice (longName), cfString ("not a device"),
                                  storedDevice (noChannels), storedDevice (zeroChannels), storedDevice (good2),
                                  storedDevice (tooMany), storedDevice (textChannels), storedDevice (numberName) });
    auto d = Driver::start (storage);
    ASSERT_NE (d, nullptr);
    EXPECT_EQ (uids (d->list()), (std::vector<std::string> { "uid-good-1", "uid-good-2" }));
    // Skipped entries take no id, so the second good device gets 21 right after good1's 12.
    EXPECT_EQ (d->deviceForUID ("uid-good-2"), 21u);
    EXPECT_EQ (storedCount (*storage), 9u) << "loading writes nothing";

    // A change saves the loaded devices and writes the skipped entries back unchanged.
    CFHolder added (deviceMessage ({ { "Added", "uid-added", 2, 44100.0 } }));
    ASSERT_EQ (d->send ('newd', added.get()), 0);
    // The 3 loaded devices are saved, and the 7 skipped entries are written back after them.
    EXPECT_EQ (storedCount (*storage), 3u + 7u);

    auto restarted = Driver::start (storage);
    ASSERT_NE (restarted, nullptr);
    EXPECT_EQ (uids (restarted->list()), (std::vector<std::string> { "uid-good-1", "uid-good-2", "uid-added" }));
    CFHolder removed (deviceMessage ({ { "Added", "uid-added", 2, 44100.0 } }));
    ASSERT_EQ (restarted->send ('deld', removed.get()), 0);
    // Deleting the added device saves 2 devices plus the same 7 skipped entries.
    EXPECT_EQ (storedCount (*storage), 2u + 7u);
}

TEST (DriverStorage, AStoredValueThatIsNotAListLeavesOnlyTheControlDevice)
{
    auto storage = std::make_shared<Storage>();
    CFHolder text (cfString ("devices"));
    // The "devices" value is a string rather than an array; it counts as present, so no default
    // device is made either.
    storage->write ("devices", text.get());
    auto d = Driver::start (storage);
    ASSERT_NE (d, nullptr);
    EXPECT_TRUE (d->list().empty());
    EXPECT_EQ (d->ids (kPlugIn, kAudioPlugInPropertyDeviceList), (std::vector<AudioObjectID> { 3 }));
}

// Changes from several threads: whatever order they run in, the stored list is the driver's list.
TEST (DriverStorage, ConcurrentChangesLeaveTheStoredListEqualToTheDriversList)
{
    auto d = Driver::start();
    ASSERT_NE (d, nullptr);
    std::vector<std::thread> threads;
    // Four threads of 25 UIDs each; every UID is distinct, so the threads never touch the same
    // device.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&, t] {
            for (int k = 0; k < 25; ++k)
            {
                const std::string uid = "uid-" + std::to_string (t) + "-" + std::to_string (k);
                // Channel counts cycle 1, 2, 3, 4 with k.
                CFHolder message (deviceMessage ({ { "Device", uid, 1 + k % 4, 48000.0 } }));
                EXPECT_EQ (d->send ('newd', message.get()), 0);
                // k % 3 == 0 (k = 0, 3, …, 24, nine values) deletes the device again, and k % 3 ==
                // 1 switches it off but keeps it listed; so 16 of each thread's 25 remain.
                if (k % 3 == 0)
                {
                    EXPECT_EQ (d->send ('deld', message.get()), 0);
                }
                else if (k % 3 == 1)
                {
                    EXPECT_EQ (d->send ('doff', message.get()), 0);
                }
            }
        });
    for (auto& t : threads)
        t.join();

    const auto list = d->list();
    // The default device plus 4 threads × 16 surviving devices gives 65.
    EXPECT_EQ (list.size(), 1u + 4u * 16u);
    auto restarted = Driver::start (d->storage());
    ASSERT_NE (restarted, nullptr);
    // However the saves from different threads interleaved, the last one stored must match the
    // final in-memory list.
    EXPECT_TRUE (sameList (restarted->list(), list));
}

//==============================================================================
// Random dictionaries to every protocol selector: no crash, and a list that stays consistent.
TEST (DriverFuzz, RandomMessagesKeepTheListConsistent)
{
    auto d = Driver::start();
    ASSERT_NE (d, nullptr);
    // A fixed seed makes every run send the same messages, so a failing round can be replayed.
    std::mt19937 random (20240613);
    // Uniform index in 0 … n-1; every call here passes n ≥ 1.
    auto pick = [&] (size_t n) { return (size_t) std::uniform_int_distribution<size_t> (0, n - 1) (random); };

    // The first four UIDs are the ones well-formed fuzz devices use; the rest include the default
    // device's UID, an empty string, lengths 254 and 255, and non-ASCII text.
    const std::vector<std::string> uidPool = { "fz-a", "fz-b", "fz-c", "fz-d", "OrbrookDriverA_UID2",
                                               "OrbrookPravelDynamicDriver_UID", "", std::string (254, 'u'),
                                               std::string (255, 'u'), "\xC3\xA9\xC3\xA9" };
    const std::vector<const char*> keys = { "nam", "uid", "nch", "smrt", "cid", "vol", "rt1", "rt2", "junk" };
    const std::vector<AudioObjectPropertySelector> selectors = { 'newd', 'deld', 'rnam', 'don ', 'doff', 'hddn',
                                                                 'vsbl', 'uncl', 'apsv', 'rout', 'drvl', 'clrb' };

    std::function<CFTypeRef (int)> randomValue = [&] (int depth) -> CFTypeRef {
        // At depth 0 all 11 cases are possible; deeper calls pick from 0 to 8, so an empty array
        // or nested dictionary appears only at the top, and nesting stops after one level.
        switch (pick (depth > 0 ? 9 : 11))
        {
            case 0: return cfString (uidPool[pick (uidPool.size())]);
            case 1: return cfInt ((SInt32) std::uniform_int_distribution<int> (-3, 70) (random));
            // The full 32-bit output cast to SInt32 can be negative or far above 64.
            case 2: return cfInt ((SInt32) random());
            case 3:
            {
                const Float64 rates[] = { 44100, 48000, 96000, 192000, 22050, 0, -1, 1e300, 2.5 };
                return cfDouble (rates[pick (9)]);
            }
            case 4: return CFRetain (pick (2) == 0 ? kCFBooleanTrue : kCFBooleanFalse);
            case 5:
            {
                // Shifted left 20 bits in 64 bits, the value no longer fits a 32-bit integer.
                SInt64 big = (SInt64) random() << 20;
                return CFNumberCreate (kCFAllocatorDefault, kCFNumberSInt64Type, &big);
            }
            case 6: return cfString ("name " + std::to_string (pick (1000)));
            case 7: return cfDouble (std::nan (""));
            case 8: return cfString (std::string (pick (300), 'z'));
            case 9: return CFArrayCreate (kCFAllocatorDefault, nullptr, 0, &kCFTypeArrayCallBacks);
            default:
            {
                CFMutableDictionaryRef inner = cfDictionary();
                cfSet (inner, "nam", randomValue (depth + 1));
                return inner;
            }
        }
    };

    auto randomMessage = [&]() -> CFTypeRef {
        // One message in 20 is a bare value rather than an array.
        if (pick (20) == 0)
            return randomValue (0); // not an array at all
        CFMutableArrayRef array = CFArrayCreateMutable (kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
        // Zero to three elements, so empty arrays are sent too.
        const size_t elements = pick (4);
        for (size_t e = 0; e < elements; ++e)
        {
            CFTypeRef element;
            // One element in 8 is not a dictionary; at depth 1 it is a string, number or boolean.
            if (pick (8) == 0)
            {
                element = randomValue (1);
            }
            else
            {
                CFMutableDictionaryRef dict = cfDictionary();
                for (const char* key : keys)
                    if (pick (4) != 0)
                        cfSet (dict, key, randomValue (1));
                // Often a well-formed device, so that devices come and go.
                if (pick (2) == 0)
                {
                    // Overwriting these four keys gives a valid device: one of four UIDs, 1 to 8
                    // channels, 48,000 Hz.
                    cfSet (dict, "uid", cfString (uidPool[pick (4)]));
                    cfSet (dict, "nam", cfString ("Fuzz"));
                    cfSet (dict, "nch", cfInt (1 + (SInt32) pick (8)));
                    cfSet (dict, "smrt", cfDouble (48000));
                }
                element = dict;
            }
            CFArrayAppendValue (array, element);
            // The array holds its own retain, so this release leaves it as sole owner.
            CFRelease (element);
        }
        return array;
    };

    // Id 3 is three entries out of eight, so control-device sends are most frequent; 12, 13, 21
    // and 30 follow the device/stream id layout, and 999 is also sent.
    const AudioObjectID targets[] = { 3, 3, 3, 12, 13, 21, 30, 999 };
    testing::internal::CaptureStderr(); // the client map reports every unknown client
    for (int round = 0; round < 1500; ++round)
    {
        CFHolder message (randomMessage());
        const auto selector = selectors[pick (selectors.size())];
        const AudioObjectID target = targets[pick (8)];
        CFTypeRef ref = message.get();
        // One send in 30 gives size 4, which differs from the pointer size on 64-bit builds.
        const UInt32 size = pick (30) == 0 ? 4 : (UInt32) sizeof (ref);
        const OSStatus status = d->set (target, address (selector), size, &ref);
        // Any status outside these five fails the round, which is reported with its number and
        // selector.
        const std::set<OSStatus> known = { 0, kAudioHardwareBadObjectError, kAudioHardwareIllegalOperationError,
                                           kAudioHardwareUnknownPropertyError, kAudioHardwareBadPropertySizeError };
        EXPECT_TRUE (known.count (status)) << round << " " << fourCC (selector) << " answered " << status;

        // Every 50th round checks the list, 30 checks over the 1,500 rounds.
        if (round % 50 == 0)
        {
            // One device per UID, each found by its UID, each 1 to 64 channels, the published ones switched on.
            const auto list = d->list();
            std::set<std::string> seen;
            for (const auto& device : list)
            {
                EXPECT_TRUE (seen.insert (device.uid).second) << device.uid;
                EXPECT_GE (device.channels, 1);
                EXPECT_LE (device.channels, 64);
                const AudioObjectID id = d->deviceForUID (device.uid);
                EXPECT_NE (id, 0u) << device.uid;
                if (id != 0)
                {
                    // A device's stream has the next id, and its format must carry the device's
                    // channel count.
                    EXPECT_EQ (d->format (id + 1).mChannelsPerFrame, (UInt32) device.channels);
                }
            }
            size_t alive = 0;
            for (const auto& device : list)
                alive += device.alive ? 1 : 0;
            // Published ids are the switched-on devices plus the control device.
            EXPECT_EQ (d->ids (kPlugIn, kAudioPlugInPropertyDeviceList).size(), alive + 1);
        }
    }

    // Capture ends and the collected output is discarded.
    testing::internal::GetCapturedStderr();

    // What is stored is what the driver holds.
    const auto list = d->list();
    auto restarted = Driver::start (d->storage());
    ASSERT_NE (restarted, nullptr);
    // If no change was ever saved there is no "devices" key, and the restarted driver would start
    // from its default device instead.
    if (d->storage()->contains ("devices"))
    {
        EXPECT_TRUE (sameList (restarted->list(), list));
    }
    pravel::platform::drainDispatchQueues();
}
