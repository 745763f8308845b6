// The mixer document's teardown: captured applications handed back, buffers cleared, no audio block
// reaching a document that is going.
#include "MixerLiveTestSupport.h"
#include "hal/CAHALAudioSystemObject.h"

#include "devices/VelmorAggregatedDevice.h"

#include "system/Workspace.h"

#include <set>

using pravel::platform::Workspace;

using namespace mixertest;

namespace
{
// Adds nothing to MixerLive; it only groups the plain teardown tests.
class DocumentTeardown : public MixerLive
{
};
} // namespace

TEST_F (DocumentTeardown, WithThePlayerStillAttachedTheDocumentStopsTheAudioBeforeItGoes)
{
    buildAndLaunch();
    deliverDeviceNotice();
    ASSERT_NE (doc().deviceManager->getCurrentAudioDevice(), nullptr);
    // Runs the device's IO so the player is taking audio blocks before the document goes.
    hal::test::runIO (20'000'000);
    // Drops earlier capture messages, so only those sent from the reset on are checked.
    hal::test::clearCaptureMessages();

    // No quit flow: the player is still the device's callback.
    document.reset();
    // IO keeps running after the reset, as it would while the player stays attached.
    hal::test::runIO (20'000'000);
    hal::test::settle();

    // No application was captured: no 'rout'; the buffer clear is the last message.
    const auto messages = hal::test::captureMessages();
    // Teardown must have sent at least one message, and back() needs a non-empty list.
    ASSERT_FALSE (messages.empty());
    for (const auto& m : messages)
        EXPECT_NE (m.selector, (AudioObjectPropertySelector) 'rout');
    EXPECT_EQ (messages.back().selector, (AudioObjectPropertySelector) 'clrb');
}

namespace
{
class DocumentTeardownJournal : public MixerLive
{
protected:
    // The Player a test launches lives in the shared Workspace, so it is cleared after the base
    // teardown. The message loop then runs once to deliver that change before the next test.
    void TearDown() override
    {
        MixerLive::TearDown();
        Workspace::shared().setRunningApplications ({});
        pravel::test::runMessageLoopFor (0);
    }

    static AudioObjectID systemDefault (bool isInput)
    {
        return CAHALAudioSystemObject().GetDefaultAudioDevice (isInput, false);
    }

    // Resolves each aggregate name held by the VelmorAggregatedDevice singleton to its object id
    // and skips names that do not resolve. The order follows the name lists, which the
    // destroy-order check relies on.
    std::vector<AudioObjectID> aggregates (bool isInput)
    {
        std::vector<AudioObjectID> ids;
        auto& names = isInput ? VelmorAggregatedDevice::getInstance().inputAggregateNames
                              : VelmorAggregatedDevice::getInstance().outputAggregateNames;
        for (const auto& name : names)
        {
            AudioObjectID id = 0;
            juce::String uid;
            bool stale = false;
            if (routing().getAudioObjectIDFromDeviceName (name, id, uid, isInput, stale, false))
                ids.push_back (id);
        }
        return ids;
    }

    // The document's teardown, journalled.
    std::vector<hal::test::CallRecord> tearDownJournalled()
    {
        // Clears old messages and calls, then journals only the calls made on this thread while
        // the document is reset. Recording is switched off before settle, so later work is left
        // out.
        hal::test::clearCaptureMessages();
        hal::test::clearRecordedCalls();
        hal::test::recordCalls (true);
        document.reset();
        auto calls = routingtest::callsFromThisThread();
        hal::test::recordCalls (false);
        hal::test::settle();
        return calls;
    }

    // True only for a property write to that object with that selector.
    static bool isWrite (const hal::test::CallRecord& call, AudioObjectID object, AudioObjectPropertySelector selector)
    {
        return call.call == hal::test::Call::setPropertyData && call.object == object && call.address.mSelector == selector;
    }
};
} // namespace

TEST_F (DocumentTeardownJournal, CapturedApplicationsGoBackThenTheDefaultsTheListenersTheBuffersAndTheAggregates)
{
    buildAndLaunch();
    deliverDeviceNotice();
    // Teardown touches the system defaults only when setup is not deferred; the last test covers
    // the deferred case.
    ASSERT_FALSE (doc().deviceSetupDeferred);
    // Both options on, and the defaults switched as the start-up switches them.
    doc().setDefaultOutputAudioDevice = doc().setDefaultInputAudioDevice = true;
    // Making the PRAVEL devices the defaults leaves teardown something to restore, and the next
    // asserts check that the speakers and microphone are not already the defaults.
    routing().setDefaultAudioDevice ("PRAVEL", false);
    routing().setDefaultAudioDevice ("PRAVEL Stream Mix 1", true);
    hal::test::settle();
    const auto speakers = hal::test::deviceForUID ("SPK"), microphone = hal::test::deviceForUID ("MIC");
    ASSERT_NE (systemDefault (false), speakers);
    ASSERT_NE (systemDefault (true), microphone);

    // The player on strip A; strip B shows the no-selection entry and adds nothing.
    pravel::platform::RunningApplication player;
    player.localizedName = "Player";
    player.processIdentifier = 4321;
    player.bundleIdentifier = "com.example.player";
    Workspace::shared().launchApplication (player);
    // Lets the launch notification reach the document before the list is filled.
    pravel::test::runMessageLoopFor (5);
    doc().fillApplicationsList();
    ASSERT_EQ (doc().runningApplicationsBridge.applications.count ("Player"), 1u);
    chooseApplication (0, "Player");
    chooseApplication (1, getNoDeviceString());
    // Read before teardown, as the document holding it is about to go.
    const auto capture = doc().captureDeviceId;
    // Collected now, because teardown destroys these aggregates.
    const auto inputs = aggregates (true), outputs = aggregates (false);
    ASSERT_FALSE (inputs.empty());
    ASSERT_FALSE (outputs.empty());

    const auto calls = tearDownJournalled();
    // Returns the first index at or after `from` whose call matches, or -1; an absent call then
    // fails the ASSERT_GE checks below.
    auto indexOf = [&] (auto&& matches, size_t from = 0)
    {
        for (size_t i = from; i < calls.size(); ++i)
            if (matches (calls[i]))
                return (int) i;
        return -1;
    };

    const auto rout = indexOf ([&] (auto& c) { return isWrite (c, capture, 'rout'); });
    const auto defaultOut = indexOf ([&] (auto& c) { return isWrite (c, kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice); });
    const auto defaultIn = indexOf ([&] (auto& c) { return isWrite (c, kAudioObjectSystemObject, kAudioHardwarePropertyDefaultInputDevice); });
    std::vector<int> removals;
    std::set<AudioObjectPropertySelector> removed;
    for (size_t i = 0; i < calls.size(); ++i)
        // The document's own listeners (the device type's catch-all one goes with the device).
        if (calls[i].call == hal::test::Call::removePropertyListener && calls[i].object == capture
            && calls[i].address.mSelector != kAudioObjectPropertySelectorWildcard)
        {
            removals.push_back ((int) i);
            removed.insert (calls[i].address.mSelector);
        }
    const auto clearBuffers = indexOf ([&] (auto& c) { return isWrite (c, capture, 'clrb'); });
    std::vector<AudioObjectID> destroyed;
    int firstDestroy = -1;
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].call == hal::test::Call::destroyAggregateDevice)
        {
            destroyed.push_back (calls[i].object);
            if (firstDestroy < 0)
                firstDestroy = (int) i;
        }

    // Each step must be present before the order checks mean anything.
    ASSERT_GE (rout, 0);
    ASSERT_GE (defaultOut, 0);
    ASSERT_GE (defaultIn, 0);
    ASSERT_EQ (removals.size(), 7u);
    ASSERT_GE (clearBuffers, 0);
    ASSERT_GE (firstDestroy, 0);
    // The journal must show, in this order: the 'rout' write, the default output, the default
    // input, every listener removal, the 'clrb' write and the first aggregate destroyed.
    EXPECT_LT (rout, defaultOut);
    EXPECT_LT (defaultOut, defaultIn);
    EXPECT_LT (defaultIn, removals.front());
    EXPECT_LT (removals.back(), clearBuffers);
    EXPECT_LT (clearBuffers, firstDestroy);
    // Seven removals against seven distinct selectors means each listener is removed exactly once.
    EXPECT_EQ (removed, (std::set<AudioObjectPropertySelector> { 'volm', 'mute', 'diff', 'clad', 'clrm', 'csio', 'csti' }));
    auto expectedDestroyed = inputs;
    expectedDestroyed.insert (expectedDestroyed.end(), outputs.begin(), outputs.end());
    // Every input aggregate is destroyed, then every output one, each in list order.
    EXPECT_EQ (destroyed, expectedDestroyed);

    // One client, parked on channels 18 and 19; the system's devices are its own again.
    const auto messages = hal::test::captureMessages();
    // Elements are gathered from every 'rout' message, so a second routed client would show up as
    // a second element.
    std::vector<std::map<std::string, double>> routed;
    for (const auto& m : messages)
        if (m.selector == 'rout')
            routed.insert (routed.end(), m.elements.begin(), m.elements.end());
    ASSERT_EQ (routed.size(), 1u);
    EXPECT_EQ (routed[0].at ("cid"), 77.0);
    EXPECT_EQ (routed[0].at ("rt1"), 18.0);
    EXPECT_EQ (routed[0].at ("rt2"), 19.0);
    // After teardown the speakers and microphone are the system defaults again.
    EXPECT_EQ (systemDefault (false), speakers);
    EXPECT_EQ (systemDefault (true), microphone);
}

TEST_F (DocumentTeardownJournal, WhileTheDeviceSetupIsDeferredTheDefaultsStayAsTheyAre)
{
    buildAndLaunch();
    deliverDeviceNotice();
    const auto outputBefore = systemDefault (false);
    // Deferred only after launch, so the document was fully set up but must still leave the
    // defaults alone.
    doc().deviceSetupDeferred = true;

    const auto calls = tearDownJournalled();
    // Any write to either default during teardown fails, printed with its description.
    for (const auto& call : calls)
        EXPECT_FALSE (isWrite (call, kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice)
                      || isWrite (call, kAudioObjectSystemObject, kAudioHardwarePropertyDefaultInputDevice))
            << hal::test::describe (call);
    EXPECT_EQ (systemDefault (false), outputBefore);
}
