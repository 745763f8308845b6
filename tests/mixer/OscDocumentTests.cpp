// OSC through the real mixer document: its executor runs what a controller sends, and its value
// queries answer the controller's "get".

#include "RemoteTestSupport.h"
#include "TestStrip.h"
#include "TestSupport.h"

#include "engine/KestleGainProcessor.h"
#include "base/Commands.h"
#include "remote/OscComponent.h"
#include "remote/VelmorOsc.h"
#include "tracks/MonitorTrack.h"

#include <limits>

using namespace remotetest;

namespace
{
class OscThroughTheDocument : public trackstest::StripSession
{
protected:
    OscThroughTheDocument()
    {
        for (int i = 0; i < 4; ++i)
        {
            auto* strip = mixer->monitorTracks.add (new MonitorTrack ("Monitor" + juce::String (i), (eDevicesClients) (eDevicesClientsMonitorTrack0 + i),
                                                                         i, *mixer, *mixer->deviceSettingsPanel, mixer->graphPlayer, *document));
            EXPECT_TRUE (pravel::test::runMessageLoopUntil (
                [strip] { return strip->pluginPanel->getMainInternalPlugin (GraphEditorPanel::kestleGainPlugin) != nullptr; }));
        }
    }

    ~OscThroughTheDocument() override { dismissAlerts(); }

    // Sends the datagram and waits until the monitor's mute is in the state given.
    bool sendAndWait (const juce::MemoryBlock& datagram, int monitor, bool muted)
    {
        sendDatagram ("127.0.0.1", receivePort, datagram);
        return pravel::test::runMessageLoopUntil ([&] { return mixer->monitorTracks[monitor]->getOutputMuteState() == muted; }, 3000);
    }

    // What the controller got, from the first message on, as "address tag value".
    juce::StringArray receivedSince (size_t first) { return describeMessages (controller.received(), first); }

    Controller controller;
    int receivePort = -1;
};
} // namespace

TEST_F (OscThroughTheDocument, AMonitorMuteToggledOverOscIsAppliedEchoedAndAnsweredWithItsNewValue)
{
    auto& osc = *mixer->oscComponent;
    ASSERT_TRUE (osc.valueProvider);
    ASSERT_TRUE (osc.commandPerformer);
    osc.initOscControllers();
    auto& channel = osc.oscController->monitor;
    receivePort = freeUdpPort();
    channel.receiverPortNumberField.setText (juce::String (receivePort));
    channel.senderPortNumberField.setText (juce::String (controller.port()));
    channel.enableButton.setToggleState (true, juce::sendNotificationSync);
    ASSERT_EQ (channel.currentReceiverPort, receivePort);
    ASSERT_FALSE (mixer->monitorTracks[0]->getOutputMuteState());

    // A toggle without argument: monitor A mutes; the executor echoes the other monitors' mutes.
    ASSERT_TRUE (sendAndWait (packet ("/PRAVEL/monitorA_Mute", ","), 0, true));
    ASSERT_TRUE (controller.waitForCount (3));
    EXPECT_EQ (receivedSince (0), juce::StringArray ({ "/PRAVEL/monitorB_Mute i0", "/PRAVEL/monitorC_Mute i0", "/PRAVEL/monitorD_Mute i0" }));

    // The controller reads the new value back.
    sendDatagram ("127.0.0.1", receivePort, packet ("/PRAVEL/get/monitorA_Mute", ","));
    ASSERT_TRUE (controller.waitForCount (4));
    EXPECT_EQ (receivedSince (3), juce::StringArray ("/PRAVEL/monitorA_Mute i1"));
    EXPECT_TRUE (mixer->monitorTracks[0]->getOutputMuteState());

    // An explicit value sets it; "get" with an argument sets it too.
    ASSERT_TRUE (sendAndWait (packet ("/PRAVEL/monitorA_Mute", ",i", int32Bytes (0)), 0, false));
    ASSERT_TRUE (sendAndWait (packet ("/PRAVEL/get/monitorB_Mute", ",i", int32Bytes (1)), 1, true));
    sendDatagram ("127.0.0.1", receivePort, packet ("/PRAVEL/get/monitorB_Mute", ","));
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return receivedSince (4).contains ("/PRAVEL/monitorB_Mute i1"); }, 3000));
}

TEST_F (OscThroughTheDocument, AFloatThatIsNotAFiniteNumberChangesNothingAndIsNeverEchoed)
{
    auto& osc = *mixer->oscComponent;
    osc.initOscControllers();
    auto& channel = osc.oscController->monitor;
    receivePort = freeUdpPort();
    channel.receiverPortNumberField.setText (juce::String (receivePort));
    channel.senderPortNumberField.setText (juce::String (controller.port()));
    channel.enableButton.setToggleState (true, juce::sendNotificationSync);
    ASSERT_EQ (channel.currentReceiverPort, receivePort);

    auto& strip = *mixer->monitorTracks[0];
    const auto pan = strip.trackPan.getValue();
    const auto kestlePan = parameter (strip, KestleGainProcessor::panIndex);
    size_t seen = 0;
    for (const auto value : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (value);
        for (const auto* address : { "/PRAVEL/monitorA_Pan", "/PRAVEL/ticks/monitorA_Pan", "/PRAVEL/get/monitorA_Pan" })
            sendDatagram ("127.0.0.1", receivePort, packet (address, ",f", float32Bytes (value)));
        // Messages are handled in their order, and what one posts runs before a later one: by the
        // second answer to a count query, any echo of the three would have gone out.
        for (int marker = 0; marker < 2; ++marker)
        {
            sendDatagram ("127.0.0.1", receivePort, packet ("/PRAVEL/num_lufs_platforms", ","));
            ASSERT_TRUE (controller.waitForCount (++seen));
        }
        EXPECT_EQ (receivedSince (seen - 2), juce::StringArray ({ "/PRAVEL/num_lufs_platforms i17", "/PRAVEL/num_lufs_platforms i17" }));
        EXPECT_EQ (strip.trackPan.getValue(), pan);
        EXPECT_EQ (parameter (strip, KestleGainProcessor::panIndex), kestlePan);
    }
}
