// The driver plug-in host, against the small test driver built beside these tests.

#include "HalTestSupport.h"

#include <CoreFoundation/CFTestHooks.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace pravel::hal::testing
{
namespace
{
// Custom selectors the test driver declares on its control device; send and driverJournal use them
// to add, remove, rename and hide devices, to read the driver's journal of the calls it received,
// and to echo a list's count.
constexpr AudioObjectPropertySelector addDevice = 'tadd', removeDevice = 'tdel', renameDevice = 'tren',
                                      hideDevice = 'thid', journalList = 'tjrn', echoCount = 'tcnt';

// Fixture that starts basicWorld with the test driver bundle loaded and looks up the driver's two
// devices by UID.
class PlugInHostTest : public HalTest
{
protected:
    void SetUp() override
    {
        HalTest::SetUp();
        startWithDriver();
    }

    void startWithDriver (std::vector<std::string> extraBundles = {})
    {
        auto world = basicWorld();
        // Extra bundles come first and the test driver bundle is always appended last, so the
        // driver loads even in tests that pass a list.
        world.driverBundles = extraBundles;
        world.driverBundles.push_back (HAL_TEST_DRIVER_BUNDLE);
        start (world);
        // deviceWithUID also finds hidden devices, which is the only way to reach control since it
        // is missing from the system list.
        control = deviceWithUID ("HalTestControl_UID");
        loopback = deviceWithUID ("HalTestLoopback_UID");
    }

    // Sends a CFArray of string dictionaries as a property value; the array is released right
    // after the call, so the driver has to retain anything it keeps.
    OSStatus send (AudioObjectID device, AudioObjectPropertySelector selector,
                   const std::vector<std::vector<std::pair<std::string, std::string>>>& elements)
    {
        CFArrayRef list = makeArrayOfDictionaries (elements);
        const auto a = address (selector);
        // The data is the address of the array reference, so the size passed is that of a pointer,
        // not of the array's contents.
        const OSStatus status = AudioObjectSetPropertyData (device, &a, 0, nullptr, sizeof list, &list);
        CFRelease (list);
        return status;
    }

    // Returns the driver's journal entries in order; a failed read gives one "<no journal>" entry,
    // so later comparisons fail visibly.
    std::vector<std::string> driverJournal()
    {
        CFArrayRef list = nullptr;
        // A successful read hands over an array that this function releases below.
        if (getValue (control, address (journalList), list) != 0 || list == nullptr)
            return { "<no journal>" };
        std::vector<std::string> entries;
        for (CFIndex i = 0; i < CFArrayGetCount (list); ++i)
            entries.push_back (cfText ((CFStringRef) CFArrayGetValueAtIndex (list, i)));
        CFRelease (list);
        return entries;
    }

    static bool contains (const std::vector<std::string>& entries, const std::string& entry)
    {
        return std::find (entries.begin(), entries.end(), entry) != entries.end();
    }

    // Both ids are refreshed by startWithDriver; after a server restart, tests look them up again
    // because ids are reassigned.
    AudioObjectID control = 0, loopback = 0;
    ListenerProbe probe;
};

TEST_F (PlugInHostTest, ThePlugInsDevicesAppearUnderTheServersOwnIds)
{
    // Only the test driver is loaded from the bundle list.
    EXPECT_EQ (test::loadedPlugIns(), (std::vector<std::string> { "com.pravel.tests.HalTestDriver" }));
    ASSERT_NE (loopback, 0u);
    ASSERT_NE (control, 0u);
    EXPECT_GE (loopback, 40u); // not the driver's own numbering (10)

    // The control device is hidden: reachable by UID only.
    const auto devices = systemDevices();
    // The plug-in's visible device is listed after basicWorld's own devices.
    EXPECT_EQ (devices.back(), loopback);
    // control appears nowhere in the list, yet answers queries by id below.
    EXPECT_EQ (std::count (devices.begin(), devices.end(), control), 0);
    UInt32 hidden = 0;
    ASSERT_EQ (getValue (control, address (kAudioDevicePropertyIsHidden), hidden), 0);
    EXPECT_EQ (hidden, 1u);

    // Names and stream configuration come from the driver's objects.
    EXPECT_EQ (cName (loopback), "Test Loopback");
    EXPECT_EQ (stringProperty (loopback, kAudioObjectPropertyName), "Test Loopback");
    EXPECT_EQ (channels (loopback, true), 2u);
    EXPECT_EQ (channels (loopback, false), 2u);

    // Object ids in answers are translated, and the objects behind them answer.
    AudioObjectID stream = 0;
    ASSERT_EQ (getValue (loopback, address (kAudioDevicePropertyStreams, kAudioObjectPropertyScopeInput), stream), 0);
    EXPECT_NE (stream, 11u);
    AudioClassID cls = 0;
    ASSERT_EQ (getValue (stream, address (kAudioObjectPropertyClass), cls), 0);
    EXPECT_EQ (cls, kAudioStreamClassID);
    AudioObjectID owner = 0;
    ASSERT_EQ (getValue (stream, address (kAudioObjectPropertyOwner), owner), 0);
    // The stream's owner comes back as the translated device id, not the driver's own.
    EXPECT_EQ (owner, loopback);
    UInt32 direction = 0;
    ASSERT_EQ (getValue (stream, address (kAudioStreamPropertyDirection), direction), 0);
    // A direction of 1 marks an input stream, matching the input scope the streams were asked for.
    EXPECT_EQ (direction, 1u);
}

TEST_F (PlugInHostTest, CustomPropertiesReachTheDriverOnlyWhereDeclared)
{
    const auto add = address (addDevice);
    EXPECT_TRUE (AudioObjectHasProperty (control, &add));
    // loopback does not declare tadd, so the host must report it as absent there.
    EXPECT_FALSE (AudioObjectHasProperty (loopback, &add));

    // Both sets are refused with an unknown-property error: tadd on a device that lacks it, and a
    // selector declared nowhere.
    EXPECT_EQ (send (loopback, addDevice, { { { "uid", "X" }, { "name", "X" } } }), kAudioHardwareUnknownPropertyError);
    EXPECT_EQ (send (control, 'zzzz', {}), kAudioHardwareUnknownPropertyError);
    // The journal shows the refused calls never reached the driver, not even as a "has" query, so
    // the host answers them on its own.
    const auto journal = driverJournal();
    EXPECT_FALSE (contains (journal, "set tadd"));
    EXPECT_FALSE (contains (journal, "set zzzz"));
    EXPECT_FALSE (contains (journal, "has zzzz"));

    // Dictionary values are strings, including the channel count.
    EXPECT_EQ (send (control, addDevice, { { { "uid", "Second_UID" }, { "name", "Second" }, { "channels", "4" } } }), 0);
    ASSERT_TRUE (test::settle());
    const AudioObjectID second = deviceWithUID ("Second_UID");
    ASSERT_NE (second, 0u);
    EXPECT_EQ (channels (second, false), 4u);
    // The new device is appended at the end of the system list.
    EXPECT_EQ (systemDevices().back(), second);
}

TEST_F (PlugInHostTest, PropertyListsKeepTheirOwnersAcrossTheCall)
{
    // Warm up whatever the first calls create once.
    driverJournal();

    // The live CF object count is taken after the warm-up and compared at the end, so an object
    // leaked by either call below fails the test.
    const long before = platform::cfLiveObjectCount();
    {
        CFArrayRef sent = makeArrayOfDictionaries ({ { { "a", "1" } }, { { "b", "2" } }, { { "c", "3" } } });
        const auto echo = address (echoCount);
        ASSERT_EQ (AudioObjectSetPropertyData (control, &echo, 0, nullptr, sizeof sent, &sent), 0);
        EXPECT_EQ (CFGetRetainCount (sent), 1); // the sender still owns it, alone
        CFRelease (sent);

        CFArrayRef received = nullptr;
        ASSERT_EQ (getValue (control, echo, received), 0);
        ASSERT_NE (received, nullptr);
        EXPECT_EQ (CFGetRetainCount (received), 1); // handed over: the receiver releases it
        SInt64 count = 0;
        // The echo answer holds a CFNumber at index 0; it should be 3, one for each dictionary
        // sent.
        CFNumberGetValue ((CFNumberRef) CFArrayGetValueAtIndex (received, 0), kCFNumberSInt64Type, &count);
        EXPECT_EQ (count, 3);
        CFRelease (received);
    }
    EXPECT_EQ (platform::cfLiveObjectCount(), before);
}

TEST_F (PlugInHostTest, TheSystemDeviceListFollowsThePlugIn)
{
    const auto list = address (kAudioHardwarePropertyDevices);
    ASSERT_EQ (AudioObjectAddPropertyListener (kAudioObjectSystemObject, &list, ListenerProbe::callback, &probe), 0);

    ASSERT_EQ (send (control, addDevice, { { { "uid", "Extra_UID" }, { "name", "Extra" } } }), 0);
    ASSERT_TRUE (test::settle());
    const AudioObjectID extra = deviceWithUID ("Extra_UID");
    // Adding the device changed the list once.
    EXPECT_EQ (probe.count (kAudioHardwarePropertyDevices), 1u);

    // Hidden: gone from the list, still reachable by UID.
    ASSERT_EQ (send (control, hideDevice, { { { "uid", "Extra_UID" }, { "hidden", "true" } } }), 0);
    ASSERT_TRUE (test::settle());
    auto devices = systemDevices();
    EXPECT_EQ (std::count (devices.begin(), devices.end(), extra), 0);
    EXPECT_EQ (deviceWithUID ("Extra_UID"), extra);
    // Hiding also counts as a list change, bringing the count to 2 even though the device stays
    // reachable.
    EXPECT_EQ (probe.count (kAudioHardwarePropertyDevices), 2u);

    ASSERT_EQ (send (control, hideDevice, { { { "uid", "Extra_UID" }, { "hidden", "false" } } }), 0);
    ASSERT_TRUE (test::settle());
    devices = systemDevices();
    EXPECT_EQ (std::count (devices.begin(), devices.end(), extra), 1);

    // Deleted: its id goes stale.
    ASSERT_EQ (send (control, removeDevice, { { { "uid", "Extra_UID" } } }), 0);
    ASSERT_TRUE (test::settle());
    EXPECT_EQ (deviceWithUID ("Extra_UID"), 0u);
    const auto name = address (kAudioObjectPropertyName);
    // A stale id answers no property, not even the name.
    EXPECT_FALSE (AudioObjectHasProperty (extra, &name));
    // Four calls: add, hide, unhide and remove each changed the list once.
    EXPECT_EQ (probe.count (kAudioHardwarePropertyDevices), 4u);
    AudioObjectRemovePropertyListener (kAudioObjectSystemObject, &list, ListenerProbe::callback, &probe);
}

TEST_F (PlugInHostTest, ChangesTheDriverReportsReachListeners)
{
    const auto name = address (kAudioObjectPropertyName);
    ASSERT_EQ (AudioObjectAddPropertyListener (loopback, &name, ListenerProbe::callback, &probe), 0);
    // The rename comes from inside the driver, not from a property set by this client.
    ASSERT_EQ (send (control, renameDevice, { { { "uid", "HalTestLoopback_UID" }, { "name", "Renamed Loopback" } } }), 0);
    ASSERT_TRUE (test::settle());
    ASSERT_EQ (probe.calls().size(), 1u);
    EXPECT_EQ (probe.calls()[0].object, loopback);
    // Driver-reported changes are also delivered on the server's thread.
    EXPECT_NE (probe.calls()[0].thread, std::this_thread::get_id());
    EXPECT_EQ (cName (loopback), "Renamed Loopback");
    AudioObjectRemovePropertyListener (loopback, &name, ListenerProbe::callback, &probe);
}

TEST_F (PlugInHostTest, StorageSurvivesARestartOfTheServer)
{
    ASSERT_EQ (send (control, addDevice, { { { "uid", "Kept_UID" }, { "name", "Kept" }, { "channels", "6" } } }), 0);
    ASSERT_TRUE (test::settle());
    const AudioObjectID before = deviceWithUID ("Kept_UID");
    ASSERT_NE (before, 0u);
    // By the time settle returns, the driver's storage has been written to folder as a plist named
    // after the bundle identifier.
    EXPECT_TRUE (std::filesystem::exists (folder + "/com.pravel.tests.HalTestDriver.plist"));

    // A restart builds a new server and a new driver instance, so control has to be looked up
    // again before driverJournal can read it.
    test::restartServer();
    control = deviceWithUID ("HalTestControl_UID");
    const AudioObjectID after = deviceWithUID ("Kept_UID");
    ASSERT_NE (after, 0u);
    // The kept device gets a new id, while its channel count comes back from storage.
    EXPECT_NE (after, before);
    EXPECT_EQ (channels (after, true), 6u);
    EXPECT_NE (deviceWithUID ("HalTestLoopback_UID"), 0u);

    // A fresh driver: its journal starts again.
    const auto journal = driverJournal();
    ASSERT_FALSE (journal.empty());
    EXPECT_EQ (journal.front(), "initialize"); // the host's first call
    // The add from before the restart is absent from the fresh journal.
    EXPECT_FALSE (contains (journal, "set tadd"));
}

// Storage that does not read (damaged, nested past the reader's bound) is kept aside under a free name
// at each start, never over a copy kept before, and the driver starts from empty storage.
TEST_F (PlugInHostTest, UnreadableStorageIsKeptAsideWithoutOverwritingEarlierCopies)
{
    const std::string path = folder + "/com.pravel.tests.HalTestDriver.plist";
    // Reads a whole file as bytes; a missing file reads as an empty string and then fails the
    // comparison.
    const auto readWhole = [] (const std::string& file) {
        std::ifstream in (file, std::ios::binary);
        return std::string ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    };
    // Opens 100,000 nested arrays, more than the reader accepts.
    std::string deep = "<plist version=\"1.0\">";
    for (int i = 0; i < 100'000; ++i)
        deep += "<array>";
    const std::string contents[] = { "damaged <dict>", "damaged again", deep };
    // Expected names: the first copy takes the plain name, and later ones get " (2)" and " (3)"
    // because the earlier names are already taken.
    const std::string kept[] = { path + ".unreadable", path + " (2).unreadable", path + " (3).unreadable" };
    for (size_t i = 0; i < 3; ++i)
    {
        // Each round writes fresh unreadable storage at the main path before restarting.
        std::ofstream (path, std::ios::binary | std::ios::trunc) << contents[i];
        test::restartServer();
        // The server still starts and brings up the driver's devices despite the bad storage.
        EXPECT_NE (deviceWithUID ("HalTestLoopback_UID"), 0u);
        // Every copy set aside in an earlier round must keep its contents, which shows no later
        // start overwrote it.
        for (size_t j = 0; j <= i; ++j)
            EXPECT_EQ (readWhole (kept[j]), contents[j]) << "copy " << j << " after start " << i;
    }
}

TEST_F (PlugInHostTest, AConfigurationChangeIsCarriedOutLaterOnTheServersThread)
{
    const auto rate = address (kAudioDevicePropertyNominalSampleRate);
    ASSERT_EQ (AudioObjectAddPropertyListener (loopback, &rate, ListenerProbe::callback, &probe), 0);

    // The value is set through the property, while the driver performs the change later; settle
    // waits until that has happened.
    ASSERT_EQ (setValue (loopback, rate, 48000.0), 0);
    ASSERT_TRUE (test::settle());

    Float64 now = 0;
    ASSERT_EQ (getValue (loopback, rate, now), 0);
    EXPECT_EQ (now, 48000.0);
    const auto journal = driverJournal();
    const auto request = std::find (journal.begin(), journal.end(), "request 48000");
    // The driver tags the perform entry with the thread it ran on, which must be the server's.
    const auto perform = std::find (journal.begin(), journal.end(), "perform 48000 [HAL server]");
    ASSERT_NE (request, journal.end());
    ASSERT_NE (perform, journal.end());
    // The request is journaled before the perform.
    EXPECT_LT (request, perform);
    // Listeners hear the change once.
    EXPECT_EQ (probe.count (kAudioDevicePropertyNominalSampleRate), 1u);
    AudioObjectRemovePropertyListener (loopback, &rate, ListenerProbe::callback, &probe);
}

TEST_F (PlugInHostTest, WhatOneClientPlaysIntoALoopbackDeviceAnotherReadsBack)
{
    // With stepped IO, runIOCycles drives an exact number of cycles, which the counts below rely
    // on.
    test::setSteppedIO (true);
    // 128 frames per cycle, matching the loops in both callbacks.
    ASSERT_EQ (setValue<UInt32> (loopback, address (kAudioDevicePropertyBufferFrameSize), 128), 0);

    // The writer plays a ramp by sample time and takes no part in the input.
    IOClient writer (loopback, [] (const AudioTimeStamp&, const AudioBufferList&, const AudioTimeStamp&, AudioBufferList& out,
                                   const AudioTimeStamp& outTime) {
        // Two interleaved channels, so frame f sits at f*2 and f*2+1; both get the output sample
        // time plus f, so frame 5 of a cycle at sample time 256 holds 261.
        auto* samples = static_cast<float*> (out.mBuffers[0].mData);
        for (UInt32 f = 0; f < 128; ++f)
            samples[f * 2] = samples[f * 2 + 1] = (float) (outTime.mSampleTime + f);
    });
    ASSERT_EQ (writer.useStreams (true, { 0 }), 0);
    std::vector<std::pair<Float64, std::vector<float>>> read;
    IOClient reader (loopback, [&] (const AudioTimeStamp&, const AudioBufferList& in, const AudioTimeStamp& inTime,
                                    AudioBufferList&, const AudioTimeStamp&) {
        // Records each cycle's input sample time together with the samples read on the chosen
        // channel.
        read.emplace_back (inTime.mSampleTime, channelOf (in, 0, 1));
    });
    ASSERT_EQ (writer.start(), 0);
    ASSERT_EQ (reader.start(), 0);
    ASSERT_TRUE (test::runIOCycles (loopback, 8));

    // Once the first writes come round, every frame read is the one written for that sample time.
    ASSERT_EQ (read.size(), 8u);
    // Starts at cycle 2: reads in the first two cycles come before the writer's data has come
    // round, so they are not checked.
    for (size_t c = 2; c < read.size(); ++c)
    {
        ASSERT_EQ (read[c].second.size(), 128u);
        for (UInt32 f = 0; f < 128; ++f)
            ASSERT_EQ (read[c].second[f], (float) (read[c].first + f)) << "cycle " << c << " frame " << f;
    }

    ASSERT_EQ (writer.stop(), 0);
    ASSERT_EQ (reader.stop(), 0);
    const auto journal = driverJournal();
    const auto started = std::count_if (journal.begin(), journal.end(), [] (const std::string& e) { return e.rfind ("start ", 0) == 0; });
    const auto stopped = std::count_if (journal.begin(), journal.end(), [] (const std::string& e) { return e.rfind ("stop ", 0) == 0; });
    // The two clients share a single start and a single stop of the driver's IO.
    EXPECT_EQ (started, 1);
    EXPECT_EQ (stopped, 1);
}

TEST_F (PlugInHostTest, AConfigurationChangeStopsIOForTheChangeAndStartsItAgain)
{
    test::setSteppedIO (true);
    std::vector<UInt64> hostTimes;
    IOClient reader (loopback, [&] (const AudioTimeStamp& now, const AudioBufferList&, const AudioTimeStamp&, AudioBufferList&,
                                    const AudioTimeStamp&) { hostTimes.push_back (now.mHostTime); });
    ASSERT_EQ (reader.start(), 0);
    ASSERT_TRUE (test::runIOCycles (loopback, 2));

    // The rate is changed while IO is running.
    ASSERT_EQ (setValue (loopback, address (kAudioDevicePropertyNominalSampleRate), 96000.0), 0);
    ASSERT_TRUE (test::settle());

    std::vector<std::string> order;
    for (auto& e : driverJournal())
        if (e.rfind ("start", 0) == 0 || e.rfind ("stop", 0) == 0 || e.rfind ("perform", 0) == 0)
            order.push_back (e.substr (0, e.find (' ')));
    // IO is stopped before the driver performs the change and started again afterwards.
    EXPECT_EQ (order, (std::vector<std::string> { "start", "stop", "perform", "start" }));

    // Drops the host times from cycles before the change, so only cycles at the new rate are
    // measured.
    hostTimes.clear();
    ASSERT_TRUE (test::runIOCycles (loopback, 3));
    ASSERT_EQ (hostTimes.size(), 3u);
    // The spacing between cycles is expected to be 512 frames at 96000 Hz in nanoseconds: 512 ×
    // 1e9 / 96000 ≈ 5333333, within 1.
    EXPECT_NEAR ((double) (hostTimes[2] - hostTimes[1]), 512.0 * 1.0e9 / 96000.0, 1.0);
}

TEST_F (PlugInHostTest, BundlesThatCannotBeUsedAreLeftOut)
{
    namespace fs = std::filesystem;
    // Writes a .driver bundle whose Info.plist names com.example.<name> and the given executable,
    // adding factory and type entries when withFactory is set; no binary is written under MacOS.
    auto makeBundle = [&] (const std::string& name, const std::string& executable, bool withFactory) {
        const fs::path bundle = fs::path (folder) / (name + ".driver");
        fs::create_directories (bundle / "Contents" / "MacOS");
        std::ofstream info (bundle / "Contents" / "Info.plist");
        info << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
             << "<key>CFBundleIdentifier</key><string>com.example." << name << "</string>"
             << "<key>CFBundleExecutable</key><string>" << executable << "</string>";
        if (withFactory)
            info << "<key>CFPlugInFactories</key><dict><key>5A1C3E0B-7D42-4F6A-9B3C-1E2D4F6A8B0C</key>"
                 << "<string>HalTestDriver_Create</string></dict>"
                 << "<key>CFPlugInTypes</key><dict><key>443ABAB8-E7B3-491A-B985-BEB9187030DB</key>"
                 << "<array><string>5A1C3E0B-7D42-4F6A-9B3C-1E2D4F6A8B0C</string></array></dict>";
        info << "</dict></plist>\n";
        return bundle.string();
    };
    // The executable path climbs out of the bundle's own folder with "..".
    const std::string escaping = makeBundle ("Escaping", "../../../HalTestDriver.driver/Contents/MacOS/HalTestDriver", true);
    // Has no factory or type entries.
    const std::string noFactory = makeBundle ("NoFactory", "HalTestDriver", false);
    // Names an executable file that does not exist.
    const std::string noBinary = makeBundle ("NoBinary", "Missing", true);
    // A bundle folder with no Info.plist at all.
    const std::string noInfo = (fs::path (folder) / "Empty.driver").string();
    fs::create_directories (noInfo);

    // The running server is stopped first because startWithDriver starts a new one with this
    // bundle list.
    test::stopServer();
    // Absent.driver does not exist on disk.
    startWithDriver ({ escaping, noFactory, noBinary, noInfo, folder + "/Absent.driver" });
    // Every unusable bundle is left out without keeping the test driver from loading.
    EXPECT_EQ (test::loadedPlugIns(), (std::vector<std::string> { "com.pravel.tests.HalTestDriver" }));
    EXPECT_NE (loopback, 0u);
}
} // namespace
} // namespace pravel::hal::testing
