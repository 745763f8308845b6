/*
 * Tests the routing panel's united aggregate device build against the simulated audio system run
 * by hal::test. The UnitedAggregate tests cover member order and naming, reuse by name, sides with
 * no endpoints, the channel mask, refusal while another build is running, failed creation and
 * members that leave. The DeviceSetup tests cover opening the stored setup, sample-rate limits,
 * deferred buffer sizes, rate-change failures and teardown. Each test starts from routingWorld().
 * Call recording, settle() and the message-loop helpers let a test count audio-system calls and
 * wait for posted work. subDevicesOf and findByName read the built aggregate back from the audio
 * system.
 */
#include "RoutingTestSupport.h"

#include <iostream>
#include <sstream>

using namespace routingtest;

namespace
{
using DeviceSetupData = juce::AudioDeviceManager::AudioDeviceSetup;

// Returns the UIDs of the aggregate's full sub-device list in list order, or an empty array when
// the property read fails or yields no array. Each UID is copied through a fixed 256-byte buffer.
// The array comes back owned by the caller, so it is released once the UIDs are copied.
juce::StringArray subDevicesOf (AudioObjectID aggregate)
{
    const AudioObjectPropertyAddress grup { kAudioAggregateDevicePropertyFullSubDeviceList, kAudioObjectPropertyScopeGlobal,
                                            kAudioObjectPropertyElementMain };
    CFArrayRef list = nullptr;
    UInt32 size = sizeof (list);
    juce::StringArray uids;
    if (AudioObjectGetPropertyData (aggregate, &grup, 0, nullptr, &size, &list) != 0 || list == nullptr)
        return uids;
    for (CFIndex i = 0; i < CFArrayGetCount (list); ++i)
    {
        char buffer[256] = {};
        CFStringGetCString ((CFStringRef) CFArrayGetValueAtIndex (list, i), buffer, sizeof (buffer), kCFStringEncodingUTF8);
        uids.add (buffer);
    }
    CFRelease (list);
    return uids;
}

// Looks a device up by its displayed name on the given side and returns 0 when the panel does not
// know it. The UID and stale flag it also reports are discarded here.
AudioObjectID findByName (VelmorAudioDeviceSettingsPanel& routing, const juce::String& name, bool isInput)
{
    AudioObjectID id = 0;
    juce::String uid;
    bool stale = false;
    return routing.getAudioObjectIDFromDeviceName (name, id, uid, isInput, stale, false) ? id : 0;
}

class UnitedAggregate : public RoutingTest
{
protected:
    // The base setup runs first, so the routing world is started on a prepared test environment.
    // Every test then begins with a live document and routing panel.
    void SetUp() override
    {
        RoutingTest::SetUp();
        start (routingWorld());
    }
};

// Adds nothing to UnitedAggregate. It only puts the device-setup tests under their own suite name.
class DeviceSetup : public UnitedAggregate
{
};
} // namespace

TEST_F (UnitedAggregate, MembersFollowTheirIndexesAndTheAggregateIsReusedByName)
{
    // Output members after construction: the stream mix, the user's speakers and the capture device.
    auto& outputs = routing().outputDevices;
    // Move the speakers last, leaving a gap where they were: the gap shifts nothing.
    const int last = (int) outputs.size() - 1;
    // No member may already hold the last index. Otherwise moving the speakers there would create
    // a duplicate index instead of a gap.
    for (const auto& [uid, entry] : outputs)
        ASSERT_NE (entry.aggregateIndex, last) << uid;
    outputs.at ("SPK").aggregateIndex = last;
    DeviceSetupData setup;
    // The first argument false selects the output side, which is why outputDeviceName is checked
    // below. A result of 0 is success.
    ASSERT_EQ (routing().createUnitedAggregatedDevice (false, setup), 0);

    juce::StringArray expectedMembers;
    std::vector<std::pair<int, juce::String>> byIndex;
    // The expected members are the used, named entries sorted by aggregateIndex. Only their
    // relative order matters, so the gap left by the speakers changes nothing.
    for (const auto& [uid, entry] : outputs)
        if (entry.refCount > 0 && uid.isNotEmpty())
            byIndex.emplace_back (entry.aggregateIndex, uid);
    std::sort (byIndex.begin(), byIndex.end());
    juce::StringArray names;
    for (const auto& [index, uid] : byIndex)
    {
        expectedMembers.add (uid);
        names.add (outputs.at (uid).name);
    }
    EXPECT_EQ (expectedMembers.size(), 3);
    EXPECT_EQ (expectedMembers[expectedMembers.size() - 1], "SPK");

    // The displayed name is a fixed prefix followed by the member names in index order, joined by
    // " and ".
    const auto name = "Orbrook Pravel outputs aggregated device with src: " + names.joinIntoString (" and ");
    EXPECT_EQ (setup.outputDeviceName, name);
    const auto aggregate = findByName (routing(), name, false);
    ASSERT_NE (aggregate, 0u);
    EXPECT_EQ (subDevicesOf (aggregate), expectedMembers);
    // The registry remembers each output aggregate it made, so the newest name must be the last
    // one in its list.
    EXPECT_EQ (VelmorAggregatedDevice::getInstance().outputAggregateNames.strings.getLast(), name);

    // Its UID carries the side, the member names and the time.
    const AudioObjectPropertyAddress uidAddress { kAudioDevicePropertyDeviceUID, kAudioObjectPropertyScopeGlobal,
                                                  kAudioObjectPropertyElementMain };
    CFStringRef uidString = nullptr;
    UInt32 size = sizeof (uidString);
    // The UID is read straight from the audio system rather than from the panel, so the test
    // checks what was actually created.
    ASSERT_EQ (AudioObjectGetPropertyData (aggregate, &uidAddress, 0, nullptr, &size, &uidString), 0);
    char buffer[512] = {};
    CFStringGetCString (uidString, buffer, sizeof (buffer), kCFStringEncodingUTF8);
    CFRelease (uidString);
    const juce::String uid (buffer);
    EXPECT_TRUE (uid.startsWith ("com.ob.pravel.outputs aggregated device with src." + names.joinIntoString (".")));
    // The speakers' name comes last in the joined list. Whatever follows it in the UID must
    // therefore be the time stamp, digits only.
    EXPECT_TRUE (uid.fromLastOccurrenceOf ("Speakers", false, false).containsOnly ("0123456789"));

    // A second build finds it by name: clock and drift again, no new member list.
    hal::test::recordCalls (true);
    // Recording is cleared only after the first build, so the count below covers the second build
    // alone.
    hal::test::clearRecordedCalls();
    DeviceSetupData again;
    ASSERT_EQ (routing().createUnitedAggregatedDevice (false, again), 0);
    EXPECT_EQ (again.outputDeviceName, name);
    size_t listWrites = 0;
    // A write of the full sub-device list would mean the members were set again. Zero such writes
    // shows the existing aggregate was reused.
    for (const auto& call : callsFromThisThread())
        listWrites += call.call == hal::test::Call::setPropertyData
                      && call.address.mSelector == kAudioAggregateDevicePropertyFullSubDeviceList;
    EXPECT_EQ (listWrites, 0u);
    // The in-progress counter must return to 0 once the build ends. Otherwise later builds would
    // be refused.
    EXPECT_EQ (routing().aggregateBuildInProgress.load(), 0);
}

TEST_F (UnitedAggregate, ASideWithoutEndpointsGetsNoAggregate)
{
    // A new session clears all assignments, so the input side has no endpoints. The build still
    // reports success but clears the input name.
    routing().assignNewSession();
    DeviceSetupData setup;
    setup.inputDeviceName = "old";
    EXPECT_EQ (routing().createUnitedAggregatedDevice (true, setup), 0);
    EXPECT_EQ (setup.inputDeviceName, "");
}

TEST_F (UnitedAggregate, TheMaskOpensOnlyUsedChannelsTheDevicesHave)
{
    // Input side: the capture device (index 1 after the microphone) holds -14 without a channel.
    routing().assignNewSession();
    auto& inputs = routing().inputDevices;
    const auto noChannel = ChannelsAssignment { -1, -1 };
    // The master clock is assigned with no channel at all. This gives the capture device an entry
    // in the aggregate without any used channel.
    ASSERT_TRUE (routing().assignUnitedAggregatedDevice ("PRAVEL", getNoDeviceString(), eDevicesClientsMasterClock,
                                                         noChannel, noChannel, false, true));
    ASSERT_TRUE (routing().assignUnitedAggregatedDevice ("Interface", getNoDeviceString(), eDevicesClientsInputTrack0,
                                                         { 3, 1 }, { 3, 1 }, false, true));
    // A saved session's channel the microphone does not have.
    ASSERT_TRUE (routing().assignUnitedAggregatedDevice ("Microphone", getNoDeviceString(), eDevicesClientsInputTrack1,
                                                         { 1, 5 }, { 1, 5 }, false, true));
    ASSERT_EQ (inputs.at ("MIC").aggregateIndex, 0);
    // These indexes fix the member order as microphone, capture, interface. The interface's raw
    // channels therefore start at 22, after the two earlier members' channels.
    inputs.at ("ZOrbrookDevice_UID20").aggregateIndex = 1;
    inputs.at ("IF").aggregateIndex = 2;

    DeviceSetupData setup;
    // The true argument selects the input side. The call fills the mask and each entry's absolute
    // channel maps.
    routing().setUnitedAggregatedDeviceChannels (setup, true);

    // Microphone: channel 1 only (bit 1); capture: no bit, 20 channels on; interface at 22: 1 and 3.
    juce::BigInteger expected;
    expected.setBit (1);
    expected.setBit (22 + 1);
    expected.setBit (22 + 3);
    EXPECT_EQ (setup.inputChannels, expected);

    EXPECT_EQ (inputs.at ("MIC").firstAbsoluteChannel, 0);
    // Absolute channels count only the opened channels. The microphone's channel 1 is the first
    // open bit, so it becomes 0, and the missing channel 5 disappears.
    EXPECT_EQ (inputs.at ("MIC").clientAbsoluteChannels.at (eDevicesClientsInputTrack1), (ChannelsAssignment { 0 }));
    EXPECT_EQ (inputs.at ("IF").firstAbsoluteChannel, 1);
    // Interface channels 3 and 1 are open bits 25 and 23. They are the third and second open
    // channels overall, so { 3, 1 } becomes { 2, 1 }.
    EXPECT_EQ (inputs.at ("IF").clientAbsoluteChannels.at (eDevicesClientsInputTrack0), (ChannelsAssignment { 2, 1 }));
    EXPECT_EQ (inputs.at ("IF").absoluteChannelClients.at (2), std::vector<eDevicesClients> { eDevicesClientsInputTrack0 });
    // The capture device has no assigned channel, so no absolute channel maps back to a client.
    EXPECT_TRUE (inputs.at ("ZOrbrookDevice_UID20").absoluteChannelClients.empty());
}

TEST_F (UnitedAggregate, ARefusedBuildIsRetriedLaterAndNoCallerBuildsInsideIt)
{
    // A non-zero counter makes both sides refuse to build. They return 0 and leave the counter
    // exactly as it was.
    routing().aggregateBuildInProgress = 1; // a build further up the stack
    DeviceSetupData setup;
    EXPECT_EQ (routing().createUnitedAggregatedDevice (false, setup), 0);
    EXPECT_EQ (setup.outputDeviceName, "");
    EXPECT_EQ (routing().aggregateBuildInProgress.load(), 1);
    EXPECT_EQ (routing().createUnitedAggregatedDevice (true, setup), 0);
    EXPECT_EQ (routing().aggregateBuildInProgress.load(), 1);

    // The refresh leaves the build alone too.
    routing().updateAllControls (false);
    EXPECT_EQ (routing().aggregateBuildInProgress.load(), 1);

    routing().aggregateBuildInProgress = 0;
    hal::test::recordCalls (true);
    hal::test::clearRecordedCalls();
    // Clearing the counter lets the retry posted by the refusals run. Waiting for the input name
    // shows the retry reached the input side.
    EXPECT_TRUE (pravel::test::runMessageLoopUntil ([this] { return document->audioDeviceSetup.inputDeviceName.isNotEmpty(); }));
    // The extra loop time gives any further posted build a chance to run, so the count below would
    // catch a duplicate creation.
    pravel::test::runMessageLoopFor (50);
    // Two refusals, one retry: each side's aggregate is made once.
    size_t created = 0;
    for (const auto& call : callsFromThisThread())
        created += call.call == hal::test::Call::createAggregateDevice ? 1 : 0;
    // Two calls were refused but only two aggregates are created, one per side. The retry does not
    // build twice.
    EXPECT_EQ (created, 2u);
    EXPECT_TRUE (document->audioDeviceSetup.outputDeviceName.startsWith ("Orbrook Pravel outputs aggregated device"));
    EXPECT_TRUE (document->audioDeviceSetup.inputDeviceName.startsWith ("Orbrook Pravel inputs aggregated device"));
}

TEST_F (UnitedAggregate, AFailedCreationEndsTheBuildAndAMissingMemberStaysKnown)
{
    // One aggregate creation fails with an illegal-operation status and does not throw.
    hal::test::injectFault ({ hal::test::Call::createAggregateDevice, kAudioObjectUnknown,
                              kAudioObjectPropertySelectorWildcard, kAudioHardwareIllegalOperationError, false, 1 });
    DeviceSetupData setup;
    setup.outputDeviceName = "before";
    // The creation status is returned as-is. The previous output name is kept and the build
    // counter is released.
    EXPECT_EQ (routing().createUnitedAggregatedDevice (false, setup), kAudioHardwareIllegalOperationError);
    EXPECT_EQ (setup.outputDeviceName, "before");
    EXPECT_EQ (routing().aggregateBuildInProgress.load(), 0);

    // A member that leaves between the scan and the build is marked away, its endpoint kept.
    ASSERT_TRUE (hal::test::unplugDevice ("SPK"));
    hal::test::settle();
    ASSERT_EQ (routing().createUnitedAggregatedDevice (false, setup), 0);
    const auto& speakers = routing().outputDevices.at ("SPK");
    EXPECT_FALSE (speakers.isPresent);
    // The missing speakers keep their reference and their monitor client, so they can rejoin when
    // they return.
    EXPECT_EQ (speakers.refCount, 1);
    EXPECT_EQ (speakers.clientChannels.count (eDevicesClientsMonitorTrack3), 1u);
    // The name still lists it (it is made from the registry); the members do not.
    const auto aggregate = findByName (routing(), setup.outputDeviceName, false);
    ASSERT_NE (aggregate, 0u);
    // Only present devices become sub-devices. The capture device is still a member.
    EXPECT_FALSE (subDevicesOf (aggregate).contains ("SPK"));
    EXPECT_TRUE (subDevicesOf (aggregate).contains ("ZOrbrookDevice_UID20"));
}

TEST_F (DeviceSetup, TheStoredSetupOpensBothAggregatesAndAPublicationDelayIsWaitedOut)
{
    // With deferral off, updateAudioDeviceSetup actually opens the device. The full wait scale
    // makes the 150 ms publication delay something the open has to wait through.
    document->deviceSetupDeferred = false;
    RoutingWaits::setScale (1.0);
    hal::test::setAggregatePublicationDelay (150 * 1000 * 1000); // 150 ms

    ASSERT_TRUE (document->updateAudioDeviceSetup (document->audioDeviceSetup));
    auto* device = document->deviceManager->getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (document->deviceManager->getAudioDeviceSetup().outputDeviceName, document->audioDeviceSetup.outputDeviceName);
    EXPECT_TRUE (document->audioDeviceSetup.inputDeviceName.startsWith ("Orbrook Pravel inputs aggregated device"));
    // The opened rate is 48000 Hz, the rate of the world's master clock.
    EXPECT_DOUBLE_EQ (document->sampleRate, 48000.0);
    hal::test::setAggregatePublicationDelay (0);

    // The document's aggregates go with it.
    const auto names = VelmorAggregatedDevice::getInstance().outputAggregateNames;
    // Zero scale shortens teardown waits.
    RoutingWaits::setScale (0.0);
    document.reset();
    hal::test::settle();
    VelmorAudioDeviceSettingsPanel* none = nullptr;
    // Destroying the document detaches its panel from the registry.
    EXPECT_EQ (VelmorAggregatedDevice::getInstance().settingsPanel, none);
    auto type = pravel::platform::createCoreAudioDeviceType();
    // A fresh device type rescans the system, so none of the document's aggregate names may still
    // be published.
    type->scanForDevices();
    for (const auto& name : names)
        EXPECT_FALSE (type->getDeviceNames (false).contains (name)) << name;
}

TEST_F (DeviceSetup, AMasterClockBelow44100IsRaisedInTheAppliedSetup)
{
    document.reset();
    auto world = routingWorld();
    // The capture device is the master clock here, and it starts at 32000 Hz.
    world.captureDevice->sampleRates = { 32000.0, 44100.0, 48000.0 };
    world.captureDevice->nominalSampleRate = 32000.0;
    start (world);
    EXPECT_DOUBLE_EQ (routing().getMasterClockSampleRate(), 32000.0);

    document->internalUpdateAudioDeviceSetup (document->audioDeviceSetup);
    // Applying the setup raises the sub-44100 clock rate to 44100 Hz, both in the stored setup and
    // in the document.
    EXPECT_DOUBLE_EQ (document->audioDeviceSetup.sampleRate, 44100.0);
    EXPECT_DOUBLE_EQ (document->sampleRate, 44100.0);
}

TEST_F (DeviceSetup, RatesAreShownOnlyInsideTheirRange)
{
    struct Case
    {
        double rate;
        bool accepted;
    };
    // Accepted rates lie between 44100 and 192000 Hz inclusive. One hertz outside either bound is
    // refused.
    const Case cases[] = { { 44100.0, true }, { 192000.0, true }, { 96000.0, true }, { 44099.0, false }, { 192001.0, false } };
    for (const auto& c : cases)
    {
        document->sampleRateLabel.setText ("before", juce::dontSendNotification);
        // A refused rate leaves the label untouched, so it must still read "before".
        EXPECT_EQ (document->updateSampleRate (c.rate, false), c.accepted) << c.rate;
        EXPECT_EQ (document->sampleRateLabel.getText(),
                   c.accepted ? "Sample Rate: " + juce::String ((int) c.rate) + " Hz" : juce::String ("before"));
    }
    // A rate the master clock refuses is not shown.
    hal::test::injectFault ({ hal::test::Call::isPropertySettable, kAudioObjectUnknown,
                              kAudioDevicePropertyNominalSampleRate, kAudioHardwareUnknownPropertyError, false, -1 });
    document->sampleRateLabel.setText ("before", juce::dontSendNotification);
    // With the second argument true, the master clock's settable check is consulted. The injected
    // fault makes it refuse, so the label is not updated.
    EXPECT_FALSE (document->updateSampleRate (96000.0, true));
    EXPECT_EQ (document->sampleRateLabel.getText(), "before");
}

TEST_F (DeviceSetup, ABufferSizeWhileDeferredIsOnlyStored)
{
    // Deferral is on by default here, so the size is stored in both places without opening a
    // device.
    document->setBufferSize (256);
    EXPECT_EQ (document->bufferSize, 256);
    EXPECT_EQ (document->audioDeviceSetup.bufferSize, 256);
    EXPECT_EQ (document->deviceManager->getCurrentAudioDevice(), nullptr);

    document->deviceSetupDeferred = false;
    // Once deferral is off, the same call applies the setup and opens the device at the new size.
    document->setBufferSize (512);
    ASSERT_NE (document->deviceManager->getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (document->deviceManager->getCurrentAudioDevice()->getCurrentBufferSizeSamples(), 512);
}

TEST_F (DeviceSetup, ARateChangeKeepsTheDeviceOpenWhenItCannotBeMadeAndReopensItAfterAThrow)
{
    document->deviceSetupDeferred = false;
    ASSERT_TRUE (document->updateAudioDeviceSetup (document->audioDeviceSetup));
    ASSERT_NE (document->deviceManager->getCurrentAudioDevice(), nullptr);

    hal::test::injectFault ({ hal::test::Call::isPropertySettable, kAudioObjectUnknown,
                              kAudioDevicePropertyNominalSampleRate, kAudioHardwareUnknownPropertyError, false, 1 });
    // When the rate property cannot be set, the call fails before anything is closed, so the
    // device stays open.
    EXPECT_FALSE (routing().setDeviceSampleRate ("PRAVEL", 96000.0, true));
    EXPECT_NE (document->deviceManager->getCurrentAudioDevice(), nullptr);

    hal::test::injectFault ({ hal::test::Call::setPropertyData, kAudioObjectUnknown, kAudioDevicePropertyNominalSampleRate,
                              kAudioHardwareUnspecifiedError, true, 1 });
    std::stringstream printed;
    // The exception handler prints to standard output. The stream is captured only around the call
    // and restored before the checks.
    auto* previous = std::cout.rdbuf (printed.rdbuf());
    const bool accepted = routing().setDeviceSampleRate ("PRAVEL", 96000.0, true);
    std::cout.rdbuf (previous);
    // A write that threw is told as a failure.
    EXPECT_FALSE (accepted);
    EXPECT_NE (printed.str().find ("Caught an exception while trying to SetNominalSampleRate"), std::string::npos);
    // The throw leaves the device closed until the posted check runs.
    EXPECT_EQ (document->deviceManager->getCurrentAudioDevice(), nullptr);

    // The posted check applies the setup again.
    EXPECT_TRUE (pravel::test::runMessageLoopUntil ([this] { return document->deviceManager->getCurrentAudioDevice() != nullptr; }));
    // The reapplied setup goes back to the stored 48000 Hz, not the 96000 Hz that failed.
    EXPECT_DOUBLE_EQ (routing().getMasterClockSampleRate(), 48000.0);
}

TEST_F (DeviceSetup, ARateCheckStillPendingWhenTheDocumentGoesLeavesNoAggregateBehind)
{
    // Only this document's aggregates on the registry's lists: names left there by earlier documents
    // would destroy a second aggregate of the same name by chance.
    auto& aggregates = VelmorAggregatedDevice::getInstance();
    aggregates.inputAggregateNames.clear();
    // Both lists start empty, so teardown destroys only aggregates this document made.
    aggregates.outputAggregateNames.clear();
    document->deviceSetupDeferred = false;
    ASSERT_TRUE (document->updateAudioDeviceSetup (document->audioDeviceSetup));
    // A successful rate change posts a later check, which is still pending when the document is
    // reset.
    ASSERT_TRUE (routing().setDeviceSampleRate ("PRAVEL", 48000.0, true));
    // The pending check would build the input aggregate anew.
    document->audioDeviceSetup.inputDeviceName = {};

    // Its waits deliver the posted check; the document is going and builds nothing more.
    document.reset();
    hal::test::settle();
    // The loop delivers the posted check after the document is gone. No device with the product's
    // UID prefix may be left in the system.
    pravel::test::runMessageLoopFor (20);
    for (const auto& uid : systemDeviceUIDs())
        EXPECT_FALSE (uid.startsWith ("com.ob.pravel.")) << uid;
}
