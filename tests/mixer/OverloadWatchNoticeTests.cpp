// The device manager's notices that the audio setup changed: one that comes while an aggregate is being
// built waits for the build, and the drift and clock settings an aggregate missed at its build (it was not
// published yet) are made up at the next notice.
#include "MixerLiveTestSupport.h"

#include "devices/VelmorAggregatedDevice.h"

using namespace mixertest;

namespace
{
class OverloadWatchDeviceNotices : public MixerLive
{
protected:
    void launch()
    {
        buildAndLaunch();
        deliverDeviceNotice();
        processor = doc().graphPlayer.getCurrentProcessor();
        ASSERT_NE (processor, nullptr);
        ASSERT_FALSE (processor->isSuspended());
    }

    AudioObjectID aggregate (bool isInput)
    {
        const auto& name = isInput ? doc().audioDeviceSetup.inputDeviceName : doc().audioDeviceSetup.outputDeviceName;
        AudioObjectID id = 0;
        juce::String uid;
        bool stale = false;
        routing().getAudioObjectIDFromDeviceName (name, id, uid, isInput, stale, false);
        return id;
    }

    static std::vector<AudioObjectID> subDevicesOf (AudioObjectID aggregateId)
    {
        const AudioObjectPropertyAddress owned { kAudioObjectPropertyOwnedObjects, kAudioObjectPropertyScopeGlobal,
                                                 kAudioObjectPropertyElementMain };
        const AudioClassID subDeviceClass = kAudioSubDeviceClassID;
        std::vector<AudioObjectID> ids (32, 0);
        UInt32 size = (UInt32) (ids.size() * sizeof (AudioObjectID));
        if (AudioObjectGetPropertyData (aggregateId, &owned, sizeof (subDeviceClass), &subDeviceClass, &size, ids.data()) != 0)
            return {};
        ids.resize (size / sizeof (AudioObjectID));
        return ids;
    }

    // The objects the recorded 'selector' writes went to, in order.
    static std::vector<AudioObjectID> writesOf (AudioObjectPropertySelector selector)
    {
        std::vector<AudioObjectID> objects;
        for (const auto& call : routingtest::callsFromThisThread())
            if (call.call == hal::test::Call::setPropertyData && call.address.mSelector == selector)
                objects.push_back (call.object);
        return objects;
    }

    juce::AudioProcessor* processor = nullptr;
};
} // namespace

TEST_F (OverloadWatchDeviceNotices, ANoticeDuringAnAggregateBuildWaitsForTheBuildAndLeavesItsFlagAlone)
{
    launch();
    // A re-wire leaves the graph suspended until the next notice makes the lists live.
    doc().clearAllGraphConnectionsAndCaches();
    doc().refreshAllPravelInputConnections();
    doc().refreshAllPravelOutputConnections();
    ASSERT_TRUE (processor->isSuspended());

    routing().aggregateBuildInProgress = 1;
    doc().changeListenerCallback (doc().deviceManager.get());
    pravel::test::runMessageLoopFor (50);
    // Read again and again while the build runs; the build's flag stays the build's.
    EXPECT_TRUE (processor->isSuspended());
    EXPECT_EQ (routing().aggregateBuildInProgress.load(), 1);

    routing().aggregateBuildInProgress = 0;
    EXPECT_TRUE (pravel::test::runMessageLoopUntil ([this] { return ! processor->isSuspended(); }));
    EXPECT_EQ (GraphDocumentComponent::reconcileGraph (sessionGraph(), GraphEditorPanel::connections), 0);
}

TEST_F (OverloadWatchDeviceNotices, MissedDriftAndClockSettingsAreMadeUpAtTheNextNoticeOnce)
{
    launch();
    const auto input = aggregate (true), output = aggregate (false);
    ASSERT_NE (input, 0u);
    ASSERT_NE (output, 0u);
    const auto inputMembers = subDevicesOf (input), outputMembers = subDevicesOf (output);
    ASSERT_FALSE (inputMembers.empty());
    ASSERT_FALSE (outputMembers.empty());
    ASSERT_TRUE (routing().useDriftCompensation);

    struct Case
    {
        bool drift, clock;
    };
    for (const auto& c : { Case { true, false }, Case { false, true }, Case { true, true } })
    {
        SCOPED_TRACE (juce::String (c.drift ? "drift " : "") + (c.clock ? "clock" : ""));
        // As the routing raises them when a new aggregate cannot be looked up yet.
        auto& aggregates = VelmorAggregatedDevice::getInstance();
        if (c.drift)
            aggregates.onDriftPending (true);
        if (c.clock)
            aggregates.onMasterClockPending (true);
        ASSERT_EQ (doc().driftRetryPending, c.drift);
        ASSERT_EQ (doc().masterClockRetryPending, c.clock);

        // Not while a build runs: the flags wait for a notice that finds the routing idle.
        routing().aggregateBuildInProgress = 1;
        hal::test::clearRecordedCalls();
        hal::test::recordCalls (true);
        doc().changeListenerCallback (doc().deviceManager.get());
        EXPECT_TRUE (writesOf (kAudioSubDevicePropertyDriftCompensation).empty());
        EXPECT_TRUE (writesOf (kAudioAggregateDevicePropertyMainSubDevice).empty());
        EXPECT_EQ (doc().driftRetryPending, c.drift);
        routing().aggregateBuildInProgress = 0;

        hal::test::clearRecordedCalls();
        doc().changeListenerCallback (doc().deviceManager.get());
        const auto drift = writesOf (kAudioSubDevicePropertyDriftCompensation);
        const auto clock = writesOf (kAudioAggregateDevicePropertyMainSubDevice);
        hal::test::recordCalls (false);
        pravel::test::runMessageLoopFor (5);

        // Drift: every member of the output aggregate, then of the input aggregate (the rebuild of an
        // aggregate that exists sets it, and the retry then once more).
        std::vector<AudioObjectID> expectedDrift, firstDrift;
        if (c.drift)
        {
            expectedDrift = outputMembers;
            expectedDrift.insert (expectedDrift.end(), inputMembers.begin(), inputMembers.end());
        }
        for (auto id : drift)
            if (std::find (firstDrift.begin(), firstDrift.end(), id) == firstDrift.end())
                firstDrift.push_back (id);
        EXPECT_EQ (firstDrift, expectedDrift);
        EXPECT_EQ (drift.size(), 2 * expectedDrift.size());
        // The clock device: the input aggregate first, once per retry, even though the retry's own waits
        // deliver further notices. (The drift pass sets the clock with each rebuild.)
        std::vector<AudioObjectID> expectedClock;
        if (c.drift)
            expectedClock = { output, input };
        if (c.clock)
            expectedClock.insert (expectedClock.end(), { input, output });
        EXPECT_EQ (clock, expectedClock);
        EXPECT_FALSE (doc().driftRetryPending);
        EXPECT_FALSE (doc().masterClockRetryPending);
        EXPECT_FALSE (processor->isSuspended());

        // Once: the next notice retries nothing.
        hal::test::clearRecordedCalls();
        hal::test::recordCalls (true);
        doc().changeListenerCallback (doc().deviceManager.get());
        EXPECT_TRUE (writesOf (kAudioSubDevicePropertyDriftCompensation).empty());
        EXPECT_TRUE (writesOf (kAudioAggregateDevicePropertyMainSubDevice).empty());
        hal::test::recordCalls (false);
        pravel::test::runMessageLoopFor (5);
    }
}
