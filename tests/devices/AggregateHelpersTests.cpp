/*
 * Runs the singleton aggregate-device helpers against the simulated hardware layer. Each test
 * starts from three devices with UIDs A, B and C, all joined into one aggregate named "Three" with
 * UID test.aggregate. A test sets the routing's master clock name or passes device names to a
 * helper. It then reads back the drift flag of each sub-device and the aggregate's main sub-device
 * UID, counts this thread's recorded property writes, and counts the run-loop waits taken.
 * Injected faults show how a failed write is reported and whether the helper stops there.
 */
#include "RoutingTestSupport.h"

#include <iostream>
#include <sstream>

using namespace routingtest;

namespace
{
// Read for every sub-device in drifts() and counted by writesOf() in the failure test.
const AudioObjectPropertyAddress driftAddress { kAudioSubDevicePropertyDriftCompensation, kAudioObjectPropertyScopeGlobal,
                                                kAudioObjectPropertyElementMain };
const AudioObjectPropertyAddress mainSubDeviceAddress { kAudioAggregateDevicePropertyMainSubDevice,
                                                        kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain };

class AggregateHelpers : public RoutingTest
{
protected:
    // The aggregate is made from the three UIDs only after the world starts and its devices are
    // registered. A zero id means creation failed.
    void SetUp() override
    {
        RoutingTest::SetUp();
        hal::WorldDescription w;
        w.devices.push_back (device ("Alpha", "A", 0, 2));
        w.devices.push_back (device ("Beta", "B", 0, 2));
        w.devices.push_back (device ("Gamma", "C", 0, 2));
        start (w);
        registerDevices();
        aggregate = makeAggregate ("test.aggregate", "Three", { "A", "B", "C" });
        ASSERT_NE (aggregate, 0u);
    }

    // Asks the aggregate for the objects it owns, qualified by the sub-device class, into room for
    // 8 ids. On return, size holds the bytes filled, so size / sizeof (AudioObjectID) is the
    // count. Each drift starts as 99, so an unreadable one shows up as 99. The order of the result
    // follows the returned ids, which the cases expect to be A, B, C.
    std::vector<UInt32> drifts()
    {
        const AudioObjectPropertyAddress owned { kAudioObjectPropertyOwnedObjects, kAudioObjectPropertyScopeGlobal,
                                                 kAudioObjectPropertyElementMain };
        const AudioClassID subDevice = kAudioSubDeviceClassID;
        AudioObjectID ids[8] = {};
        UInt32 size = sizeof (ids);
        EXPECT_EQ (AudioObjectGetPropertyData (aggregate, &owned, sizeof (subDevice), &subDevice, &size, ids), 0);
        std::vector<UInt32> result;
        for (UInt32 i = 0; i < size / sizeof (AudioObjectID); ++i)
        {
            UInt32 drift = 99, driftSize = sizeof (drift);
            AudioObjectGetPropertyData (ids[i], &driftAddress, 0, nullptr, &driftSize, &drift);
            result.push_back (drift);
        }
        return result;
    }

    // Returns an empty string when the read fails or yields null. Otherwise it copies the UID into
    // a buffer and releases the string the property handed back.
    juce::String mainSubDevice()
    {
        CFStringRef uid = nullptr;
        UInt32 size = sizeof (uid);
        if (AudioObjectGetPropertyData (aggregate, &mainSubDeviceAddress, 0, nullptr, &size, &uid) != 0 || uid == nullptr)
            return {};
        char buffer[256] = {};
        CFStringGetCString (uid, buffer, sizeof (buffer), kCFStringEncodingUTF8);
        CFRelease (uid);
        return buffer;
    }

    // Counts every recorded setPropertyData call from this thread with the selector, on any
    // object.
    static size_t writesOf (AudioObjectPropertySelector selector)
    {
        size_t n = 0;
        for (const auto& call : callsFromThisThread())
            n += call.call == hal::test::Call::setPropertyData && call.address.mSelector == selector ? 1 : 0;
        return n;
    }

    VelmorAggregatedDevice& helpers() { return VelmorAggregatedDevice::getInstance(); }

    AudioObjectID aggregate = 0;
};

// Collects what is written to standard error while it lives.
struct CapturedStandardError
{
    // Swaps std::cerr's buffer for the stringstream's and keeps the old one for the destructor to
    // restore. text is declared before previous, so it already exists when this initializer runs.
    CapturedStandardError() : previous (std::cerr.rdbuf (text.rdbuf())) {}
    ~CapturedStandardError() { std::cerr.rdbuf (previous); }
    std::stringstream text;
    std::streambuf* previous;
};
} // namespace

// The sub-device whose device name matches masterClockDeviceName gets 0 and the others get 1. A
// name no sub-device has gives 1 to all three. Each call takes exactly one run-loop wait.
TEST_F (AggregateHelpers, DriftCompensationSparesOnlyTheMasterClock)
{
    struct Case
    {
        const char* masterClock;
        std::vector<UInt32> expected;
    };
    const Case cases[] = {
        { "Beta", { 1, 0, 1 } },
        { "Elsewhere", { 1, 1, 1 } },
        { "Alpha", { 0, 1, 1 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.masterClock);
        routing().masterClockDeviceName = c.masterClock;
        const auto waits = RoutingWaits::runLoopWaitsTaken();
        helpers().setAggregateDeviceSubDevicesDrift ("Three", false);
        EXPECT_EQ (drifts(), c.expected);
        EXPECT_EQ (RoutingWaits::runLoopWaitsTaken(), waits + 1);
    }
}

TEST_F (AggregateHelpers, AFailedDriftWriteIsReportedAndEndsTheOperation)
{
    hal::test::recordCalls (true);
    // The first drift write to any object fails. The helper prints one line and makes no further
    // writes, so all three keep 0, and it takes no wait.
    hal::test::injectFault ({ hal::test::Call::setPropertyData, kAudioObjectUnknown,
                              kAudioSubDevicePropertyDriftCompensation, kAudioHardwareUnspecifiedError, false, 1 });
    const auto waits = RoutingWaits::runLoopWaitsTaken();
    {
        CapturedStandardError error;
        helpers().setAggregateDeviceSubDevicesDrift ("Three", false);
        EXPECT_EQ (error.text.str(), "AggregateDevice: kAudioSubDevicePropertyDriftCompensation error\n");
    }
    EXPECT_EQ (writesOf (kAudioSubDevicePropertyDriftCompensation), 1u);
    EXPECT_EQ (drifts(), (std::vector<UInt32> { 0, 0, 0 }));
    EXPECT_EQ (RoutingWaits::runLoopWaitsTaken(), waits);
}

// Both the empty name and the no-device text make neither helper write anything, and the clock
// helper still returns 0.
TEST_F (AggregateHelpers, NamesThatStandForNoDeviceDoNothing)
{
    hal::test::recordCalls (true);
    hal::test::clearRecordedCalls();
    for (const auto& name : { juce::String(), getNoDeviceString() })
    {
        helpers().setAggregateDeviceSubDevicesDrift (name, false);
        EXPECT_EQ (helpers().setAggregateDeviceMasterClock (name, 0, false, getNoDeviceString()), 0);
    }
    // (The clock operation's wait may deliver the device type's own rescans.)
    EXPECT_EQ (writesOf (kAudioSubDevicePropertyDriftCompensation), 0u);
    EXPECT_EQ (writesOf (kAudioAggregateDevicePropertyMainSubDevice), 0u);
}

// The named device's registry UID is written, not its name: "Gamma" becomes "C". With an empty
// aggregate name, the aggregate id passed in picks the aggregate.
TEST_F (AggregateHelpers, TheMainSubDeviceIsWrittenByItsRegistryUID)
{
    hal::test::recordCalls (true);

    EXPECT_EQ (helpers().setAggregateDeviceMasterClock ("Three", 0, false, "Gamma"), 0);
    EXPECT_EQ (mainSubDevice(), "C");
    EXPECT_EQ (helpers().setAggregateDeviceMasterClock ("", aggregate, false, "Beta"), 0);
    EXPECT_EQ (mainSubDevice(), "B");

    // A device the registries do not know writes nothing, and still waits.
    hal::test::clearRecordedCalls();
    const auto waits = RoutingWaits::runLoopWaitsTaken();
    EXPECT_EQ (helpers().setAggregateDeviceMasterClock ("Three", 0, false, "Unknown"), 0);
    EXPECT_EQ (writesOf (kAudioAggregateDevicePropertyMainSubDevice), 0u);
    EXPECT_EQ (RoutingWaits::runLoopWaitsTaken(), waits + 1);
    EXPECT_EQ (mainSubDevice(), "B");

    // The write's own status comes back.
    hal::test::injectFault ({ hal::test::Call::setPropertyData, aggregate, kAudioAggregateDevicePropertyMainSubDevice,
                              kAudioHardwareIllegalOperationError, false, 1 });
    // The injected error is returned as it is, and the earlier main sub-device "B" stays in place.
    EXPECT_EQ (helpers().setAggregateDeviceMasterClock ("Three", 0, false, "Alpha"), kAudioHardwareIllegalOperationError);
    EXPECT_EQ (mainSubDevice(), "B");
}

// "Nowhere" is passed over, "Three" is destroyed once the simulation settles, and only one wait is
// taken. Sub-device A survives its aggregate.
TEST_F (AggregateHelpers, DestroyingByNamePassesOverUnknownNamesWithoutWaiting)
{
    const auto waits = RoutingWaits::runLoopWaitsTaken();
    helpers().destroyAggregateDevice ({ "Nowhere", "Three" }, false);
    hal::test::settle();
    EXPECT_EQ (hal::test::deviceForUID ("test.aggregate"), 0u);
    EXPECT_EQ (RoutingWaits::runLoopWaitsTaken(), waits + 1);
    EXPECT_NE (hal::test::deviceForUID ("A"), 0u);
}

// settingsPanel follows the newest document's panel. Destroying an older document leaves it alone,
// and destroying the current one clears it. With no panel, every helper makes no calls and takes
// no wait, so the aggregate survives.
TEST_F (AggregateHelpers, TheHelpersNeverReachAServiceThatHasGone)
{
    EXPECT_EQ (helpers().settingsPanel, &routing());

    // A second document's service takes over; the first one's going leaves it in place.
    auto second = std::make_unique<GraphDocumentComponent>();
    EXPECT_EQ (helpers().settingsPanel, second->deviceSettingsPanel.get());
    document.reset();
    EXPECT_EQ (helpers().settingsPanel, second->deviceSettingsPanel.get());
    second.reset();
    EXPECT_EQ (helpers().settingsPanel, nullptr);

    hal::test::recordCalls (true);
    hal::test::clearRecordedCalls();
    const auto waits = RoutingWaits::runLoopWaitsTaken();
    helpers().setAggregateDeviceSubDevicesDrift ("Three", false);
    EXPECT_EQ (helpers().setAggregateDeviceMasterClock ("Three", aggregate, false, "Alpha"), 0);
    helpers().destroyAggregateDevice ({ "Three" }, false);
    EXPECT_TRUE (callsFromThisThread().empty());
    EXPECT_EQ (RoutingWaits::runLoopWaitsTaken(), waits);
    EXPECT_NE (hal::test::deviceForUID ("test.aggregate"), 0u);
}

// The bracketed text is built around the translated word "none". Clearing the mappings at the end
// gives later tests the untranslated text again.
TEST_F (AggregateHelpers, TheNoDeviceTextFollowsTheTranslation)
{
    EXPECT_EQ (getNoDeviceString(), "<< none >>");
    juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings ("\"none\" = \"keine\"", false));
    EXPECT_EQ (getNoDeviceString(), "<< keine >>");
    juce::LocalisedStrings::setCurrentMappings (nullptr);
}
