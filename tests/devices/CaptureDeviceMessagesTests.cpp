/*
 * Tests how the document component reacts to the capture device's notices: client arrivals refresh
 * its application list once per burst and departures never do. They also check that the document
 * holds one set of seven property listeners followed by a 'clrb' buffer clear, that the set moves
 * to the new id when the system re-creates the device, and that destruction removes it and sends
 * the clear last. startCounting builds the world and turns on call recording only after it
 * settles, then creates a CountingDocument, so the recorded calls begin with the document's own
 * registration. captureJournal filters those calls per device, and listenersLeft nets the
 * additions against the removals.
 */
#include "RoutingTestSupport.h"

using namespace routingtest;

namespace
{
constexpr pid_t player = 4242;

// Counts the application-list refreshes the capture device's notices cause.
class CountingDocument : public GraphDocumentComponent
{
public:
    int refreshes = 0;

protected:
    // Overriding the async callback replaces the real list refresh with a count, and JUCE
    // coalesces repeated triggers into one callback, so the counter shows how many coalesced
    // updates reached the document.
    void handleAsyncUpdate() override { ++refreshes; }
};

class CaptureMessages : public RoutingTest
{
protected:
    // Valid only after startCounting has put a CountingDocument in document; tests that create a
    // plain GraphDocumentComponent must not call it.
    CountingDocument& counting() { return static_cast<CountingDocument&> (*document); }

    void startCounting()
    {
        auto world = routingWorld (false);
        world.applications.push_back ({ "Player", "org.example.player", player, {} });
        hal::test::startWorld (world);
        hal::test::settle();
        // Recording starts after the world has settled and is cleared before the document exists,
        // so the journal holds only what the document does.
        hal::test::recordCalls (true);
        hal::test::clearRecordedCalls();
        document = std::make_unique<CountingDocument>();
    }

    static AudioObjectID capture() { return hal::test::deviceForUID ("ZOrbrookDevice_UID20"); }

    // What this thread did to the capture device's listeners and buffers, as "+clad", "-clad", "clrb".
    static std::vector<std::string> captureJournal (AudioObjectID id)
    {
        std::vector<std::string> journal;
        for (const auto& call : callsFromThisThread())
        {
            if (call.object != id)
                continue;
            auto code = hal::test::fourCC (call.address.mSelector);
            // The fourCC text carries quote marks; removing them lets the codes compare as bare
            // four-character strings like those in listenerSet.
            code.erase (std::remove (code.begin(), code.end(), '\''), code.end());
            if (code == "****") // the device type's own listeners
                continue;
            // Additions and removals become '+' and '-' entries, and among data writes only 'clrb'
            // is kept, so other property sets stay out of the journal.
            if (call.call == hal::test::Call::addPropertyListener)
                journal.push_back ("+" + code);
            else if (call.call == hal::test::Call::removePropertyListener)
                journal.push_back ("-" + code);
            else if (call.call == hal::test::Call::setPropertyData && code == "clrb")
                journal.push_back (code);
        }
        return journal;
    }

    // Counts +1 per registration and -1 per removal, and a 'clrb' entry adds nothing; the seven
    // adds of listenerSet plus 'clrb' give 7.
    static int listenersLeft (const std::vector<std::string>& journal)
    {
        int left = 0;
        for (const auto& entry : journal)
            left += entry[0] == '+' ? 1 : entry[0] == '-' ? -1 : 0;
        return left;
    }
};

// The order in which the document registers its listeners; its seven entries are the 7 and -7 that
// the tests expect from listenersLeft.
const std::vector<std::string> listenerSet { "+volm", "+mute", "+clad", "+clrm", "+csio", "+csti", "+diff" };
} // namespace

TEST_F (CaptureMessages, ClientArrivalsRefreshTheListOnceAndDeparturesNever)
{
    startCounting();
    for (UInt32 client = 1; client <= 5; ++client)
        ASSERT_TRUE (hal::test::addAudioClient (player, { client, true, {} }));
    hal::test::settle();
    pravel::test::runMessageLoopFor (50);
    // Five arrivals yield a single refresh because their updates are coalesced before the message
    // loop delivers them.
    EXPECT_EQ (counting().refreshes, 1);

    ASSERT_TRUE (hal::test::removeAudioClient (3));
    ASSERT_TRUE (hal::test::setAudioClientDoingIO (2, false));
    hal::test::settle();
    pravel::test::runMessageLoopFor (50);
    // Removing one client and stopping another's IO adds no refresh, so the count stays at one.
    EXPECT_EQ (counting().refreshes, 1);
}

TEST_F (CaptureMessages, OneListenerSetAtATimeAndBufferClearsAroundIt)
{
    startCounting();
    const auto first = capture();
    ASSERT_NE (first, 0u);
    EXPECT_EQ (document->captureDeviceId, first);

    auto expected = listenerSet;
    expected.push_back ("clrb");
    EXPECT_EQ (captureJournal (first), expected);

    // Registering again first drops the set it registered before.
    document->registerMyCAHALAudioDeviceDeviceID();
    // The journal now holds the first seven adds and the clear, then seven removals and seven
    // adds, which nets to 7; a second set left in place would net 14.
    EXPECT_EQ (listenersLeft (captureJournal (first)), 7);

    // The system re-creates the device: the re-initialisation finds it under its new id, listens there
    // and clears its buffers; the old set is dropped on the id it was registered on.
    const auto second = hal::test::recreateDevice ("ZOrbrookDevice_UID20");
    ASSERT_NE (second, 0u);
    ASSERT_NE (second, first);
    hal::test::settle();
    // Cleared so that the journals below hold only what reinitialiseDevices does to the old and
    // new ids.
    hal::test::clearRecordedCalls();
    document->deviceSettingsPanel->reinitialiseDevices();
    EXPECT_EQ (document->captureDeviceId, second);
    // Both the device id and the id the listeners hang on must follow the re-created device.
    EXPECT_EQ (document->listenerCaptureDeviceId, second);
    EXPECT_EQ (captureJournal (first).size(), 7u); // the removals, on the old id
    expected = listenerSet;
    expected.push_back ("clrb");
    EXPECT_EQ (captureJournal (second), expected);

    // And its notices reach the document.
    const auto before = counting().refreshes;
    // A client arriving on the new id must add exactly one refresh, which shows that the listeners
    // there deliver.
    ASSERT_TRUE (hal::test::addAudioClient (player, { 77, true, {} }));
    hal::test::settle();
    pravel::test::runMessageLoopFor (50);
    EXPECT_EQ (counting().refreshes, before + 1);

    // Destruction leaves no listener behind and sends the buffer clear last.
    hal::test::clearRecordedCalls();
    // With the record cleared just before, only destruction's calls count: seven removals and no
    // additions give -7, and 'clrb' must come after them.
    document.reset();
    const auto last = captureJournal (second);
    ASSERT_FALSE (last.empty());
    EXPECT_EQ (last.back(), "clrb");
    EXPECT_EQ (listenersLeft (last), -7);
}

TEST_F (CaptureMessages, RecreatedCaptureDeviceKeepsItsClientsRoutingAndVolume)
{
    auto world = routingWorld (false);
    world.applications.push_back ({ "Player", "org.example.player", player, { { 9, true, {} } } });
    // A volume other than the default, so that keeping it across re-creation is visible.
    world.captureDevice->outputVolume.scalar = 0.3f;
    hal::test::startWorld (world);
    hal::test::settle();

    const auto before = hal::test::audioClients();
    ASSERT_EQ (before.size(), 1u);
    const auto id = hal::test::recreateDevice ("ZOrbrookDevice_UID20");
    hal::test::settle();

    const auto after = hal::test::audioClients();
    ASSERT_EQ (after.size(), 1u);
    EXPECT_EQ (after[0].clientID, 9u);
    // The client keeps its first channel, so its routing into the capture device is unchanged
    // after re-creation.
    EXPECT_EQ (after[0].firstChannel, before[0].firstChannel);
    float volume = 0;
    EXPECT_TRUE (VelmorAudioDeviceSettingsPanel::getVolumeForAudioObjectID (id, volume, true));
    EXPECT_FLOAT_EQ (volume, 0.3f);
    const AudioObjectPropertyAddress clad { 'clad', kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain };
    EXPECT_TRUE (AudioObjectHasProperty (id, &clad)); // still the capture device, not plain hardware
}

TEST_F (CaptureMessages, NoCaptureDeviceNoMessages)
{
    auto world = routingWorld (false);
    // Without a capture device the document finds no id and keeps 0.
    world.captureDevice.reset();
    hal::test::startWorld (world);
    hal::test::settle();
    document = std::make_unique<GraphDocumentComponent>();
    EXPECT_EQ (document->captureDeviceId, 0u);
    document.reset(); // registration and removal on id 0 are harmless
}
