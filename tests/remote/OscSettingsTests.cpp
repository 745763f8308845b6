// The channels' settings: read at start-up, written at destruction; and the Stream Deck switch,
// which starts and stops the WebSocket server and whose hooks only encode.
#include "RemoteTestSupport.h"

#include "TestSupport.h"
#include "base/Commands.h"
#include "remote/OscServer.h"
#include "shell/HostStartup.h"
#include "system/HomeFolder.h"

#include <gtest/gtest.h>

using namespace remotetest;

namespace
{
// Each test points the home folder at its own temporary folder and only then builds a fresh
// PluginHostApp and its settings store, so the PropertiesFile returned by settings() belongs to
// that test alone.
class OscSettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // This must come before createSettingsStore, so that the store is opened under the
        // temporary folder and not under the real home folder.
        pravel::platform::setHomeFolderForTesting (home.get().getFullPathName().toStdString());
        app = std::make_unique<PluginHostApp>();
        app->createSettingsStore();
    }

    void TearDown() override
    {
        // Alerts are closed while the app still exists, with the message loop running, so that no
        // modal alert outlives the object it came from.
        dismissAlerts();
        app.reset();
        // The override is cleared only after app.reset(), so the app's own destruction still sees
        // the temporary folder.
        pravel::platform::setHomeFolderForTesting ({});
    }

    // Dereferences the store made in SetUp, so it is valid only between SetUp and TearDown.
    juce::PropertiesFile& settings() { return *app->appProperties->getUserSettings(); }

    pravel::test::TemporaryFolder home;
    std::unique_ptr<PluginHostApp> app;
};
} // namespace

// Both port keys get the same stored text in each case. The fields differ only where a default
// applies: the receiver defaults to 9002 and the sender to 9001. Connect-on-launch reads as on and
// enable as off, and no case opens a port.
TEST_F (OscSettings, StoredPortsFillTheFieldsWithNegativeNumbersFallingBackToTheDefaults)
{
    struct Case
    {
        const char* stored; // null: no such key
        const char* receiverField;
        const char* senderField;
    };
    // Traced cases: a missing key and "-5" both fall back to the defaults. "abc" does not fall
    // back: it shows "0". "12ab" keeps its leading digits, "12".
    for (const auto& c : { Case { nullptr, "9002", "9001" }, Case { "-5", "9002", "9001" }, Case { "abc", "0", "0" },
                           Case { "7000", "7000", "7000" }, Case { "12ab", "12", "12" } })
    {
        SCOPED_TRACE (c.stored != nullptr ? c.stored : "none");
        // Clearing is needed on every pass because the OscComponent of the previous pass writes
        // its values back when it is destroyed, and the missing-key case would otherwise find
        // them.
        settings().clear();
        if (c.stored != nullptr)
        {
            settings().setValue ("oscControlReceiverPort", c.stored);
            settings().setValue ("oscControlSenderPort", c.stored);
        }
        OscComponent osc (app.get());
        osc.initOscControllers();
        const auto& m = osc.oscController->monitor;
        EXPECT_EQ (m.receiverPortNumberField.getText(), c.receiverField);
        EXPECT_EQ (m.senderPortNumberField.getText(), c.senderField);
        EXPECT_TRUE (m.connectOnLaunchButton.getToggleState());
        EXPECT_FALSE (m.enableButton.getToggleState());
        // -1 on both sides means nothing was opened, because only the fields were filled.
        EXPECT_EQ (m.currentReceiverPort, -1);
        EXPECT_EQ (m.currentSenderPort, -1);
    }
}

TEST_F (OscSettings, BothSwitchesOnConnectBothSidesAtStartUpAndOnlyTheEnableSwitchOfTheStreamDeckShows)
{
    // A real loopback listener, so the sender side has a bound port to connect to when
    // connect-on-launch is on.
    Controller controller;
    const auto receivePort = freeUdpPort();
    for (const bool connectOnLaunch : { false, true })
    {
        SCOPED_TRACE (connectOnLaunch);
        // The four values are set again on every pass, since the OscComponent of the previous pass
        // rewrites them when it is destroyed.
        settings().setValue ("oscControlReceiverPort", receivePort);
        settings().setValue ("oscControlSenderPort", controller.port());
        settings().setValue ("oscEnable", true);
        settings().setValue ("oscConnectOnApplicationLaunch", connectOnLaunch);

        OscComponent osc (app.get());
        osc.initOscControllers();
        const auto& m = osc.oscController->monitor;
        EXPECT_TRUE (m.enableButton.getToggleState());
        EXPECT_TRUE (m.receiverPortNumberField.isEnabled());
        // With oscEnable on but connect-on-launch off, the switch shows on and yet neither side
        // connects.
        EXPECT_EQ (m.currentReceiverPort, connectOnLaunch ? receivePort : -1);
        EXPECT_EQ (m.currentSenderPort, connectOnLaunch ? controller.port() : -1);

        const auto& deck = osc.streamDeckController->monitor;
        // Every visible child of the Stream Deck monitor becomes "name|button text", with empty
        // text for children that are not buttons. The expected array has exactly one entry: only
        // the Enable button is showing.
        juce::StringArray shown;
        for (auto* child : deck.getChildren())
            if (child->isVisible())
                shown.add (child->getName() + "|" + (dynamic_cast<juce::Button*> (child) != nullptr ? dynamic_cast<juce::Button*> (child)->getButtonText() : juce::String()));
        EXPECT_EQ (shown, juce::StringArray ("Enable|Enable"));
    }
}

// A receiver port written is the one actually connected. The sender keeps its stored 4321, because
// 5555 was only typed. The switches are written as "1"/"0". The Stream Deck switches are written
// as "0", while its port keys are never created.
TEST_F (OscSettings, DestructionWritesConnectedPortsAndSwitchesButNotAPortOnlyTyped)
{
    settings().setValue ("oscControlSenderPort", 4321);
    settings().setValue ("oscEnable", true);
    settings().setValue ("oscConnectOnApplicationLaunch", false);
    const auto receivePort = freeUdpPort();
    {
        OscComponent osc (app.get());
        osc.initOscControllers();
        auto& m = osc.oscController->monitor;
        m.receiverPortNumberField.setText (juce::String (receivePort));
        m.receiverConnect();
        ASSERT_EQ (m.currentReceiverPort, receivePort);
        m.senderPortNumberField.setText ("5555"); // typed, never connected
        // dontSendNotification changes the toggle without running its callback; the destructor
        // still writes the new state.
        m.connectOnLaunchButton.setToggleState (true, juce::dontSendNotification);
    }
    EXPECT_EQ (settings().getValue ("oscControlReceiverPort"), juce::String (receivePort));
    EXPECT_EQ (settings().getValue ("oscControlSenderPort"), "4321");
    EXPECT_EQ (settings().getValue ("oscEnable"), "1");
    EXPECT_EQ (settings().getValue ("oscConnectOnApplicationLaunch"), "1");
    EXPECT_EQ (settings().getValue ("streamDeckWebSocketEnable"), "0");
    EXPECT_EQ (settings().getValue ("streamDeckWebSocketConnectOnApplicationLaunch"), "0");
    EXPECT_FALSE (settings().containsKey ("streamDeckWebSocketControlReceiverPort"));
    EXPECT_FALSE (settings().containsKey ("streamDeckWebSocketControlSenderPort"));

    // The receiver's port is free again once the object is gone.
    juce::DatagramSocket again (false);
    // With reuse off, the bind succeeds only if no socket still holds the port, which shows the
    // receiver released it.
    again.setEnablePortReuse (false);
    EXPECT_TRUE (again.bindToPort (receivePort, "127.0.0.1"));
}

// receiveFromNetwork is true only for a stored "1". A missing key or "0" both leave it false.
TEST_F (OscSettings, TheReceiverOpensToTheNetworkOnlyWithItsSetting)
{
    for (const auto& [stored, expected] : std::initializer_list<std::pair<const char*, bool>> { { nullptr, false }, { "0", false }, { "1", true } })
    {
        settings().clear();
        if (stored != nullptr)
            settings().setValue ("oscReceiveFromNetwork", stored);
        OscComponent osc (app.get());
        osc.initOscControllers();
        EXPECT_EQ (osc.oscController->monitor.receiveFromNetwork, expected) << (stored != nullptr ? stored : "none");
    }
}

TEST_F (OscSettings, TheStreamDeckSwitchRunsTheServerWhoseHooksEncodeAndSendNothing)
{
    // The switch is set before initOscControllers, because that call is where the server gets
    // started.
    settings().setValue ("streamDeckWebSocketEnable", true);
    OscComponent osc (app.get());
    osc.serverPort = 0;
    int realtimeTries = 0;
    // Without real-time rights the real-time start fails; the server then runs as a normal thread.
    osc.startRealtimeProvider = [&] (juce::Thread&) {
        ++realtimeTries;
        return false;
    };
    StandInDocument document;
    document.install (osc);
    document.values[Commands::getCommandIdFromComponentId ("monitorA_Mute")] = { 1, OscComponent::noFloat, {} };

    osc.initOscControllers();
    ASSERT_NE (osc.oscServer, nullptr);
    EXPECT_EQ (realtimeTries, 1);
    EXPECT_TRUE (osc.oscServer->isThreadRunning());
    auto& deck = osc.streamDeckController->monitor;
    EXPECT_TRUE (deck.enableButton.getToggleState());

    // sendOsc gets the value through valueProvider, and the encoded bytes land in
    // lastStreamDeckPacket.
    osc.sendOsc (Commands::getCommandIdFromComponentId ("monitorA_Mute"), "monitorA_Mute", false);
    EXPECT_EQ (osc.lastStreamDeckPacket, packet ("/PRAVEL/monitorA_Mute", ",i", int32Bytes (1)));
    osc.sendOscString ("lufs_platform_string", "Twitch", 5);
    EXPECT_EQ (osc.lastStreamDeckPacket, packet ("/PRAVEL/lufs_platform_string", ",si", concat ({ stringBytes ("Twitch"), int32Bytes (5) })));
    osc.sendOscFloat ("lufs_platform_maxTruePeak", -1.0f, 2);
    EXPECT_EQ (osc.lastStreamDeckPacket, packet ("/PRAVEL/lufs_platform_maxTruePeak", ",fi", concat ({ float32Bytes (-1.0f), int32Bytes (2) })));
    juce::String address ("/PRAVEL/x");
    // The hook takes the address as a named String. With no arguments, the tag string is just ",",
    // padded to four bytes.
    EXPECT_TRUE (deck.sendNoArgumentProvider (address));
    EXPECT_EQ (osc.lastStreamDeckPacket, packet ("/PRAVEL/x", ","));
    EXPECT_TRUE (deck.sendOscBool ("/PRAVEL/y", true));
    EXPECT_EQ (osc.lastStreamDeckPacket, packet ("/PRAVEL/y", ",i", int32Bytes (1)));
    // The sender port stays -1: the hooks encode bytes without any UDP sender being connected.
    EXPECT_EQ (deck.currentSenderPort, -1);

    // Switching on again replaces the server; off destroys it, and the hooks then report false.
    deck.enableButton.setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (osc.oscServer, nullptr);
    EXPECT_FALSE (deck.sendOscInt ("/PRAVEL/z", 1));
    osc.streamDeckController->oscEnableProvider (true);
    ASSERT_NE (osc.oscServer, nullptr);
    EXPECT_TRUE (deck.sendOsc ("/PRAVEL/z", 1.0f));
    osc.streamDeckController->oscEnableProvider (true);
    // Each oscEnableProvider(true) builds a new server with one more real-time attempt: 1 at
    // start-up, then 2, then 3.
    EXPECT_EQ (realtimeTries, 3);
    EXPECT_TRUE (osc.oscServer->isThreadRunning());
}

TEST_F (OscSettings, TheServerStartsWithTheRealStarterWhateverTheRightsOfTheUser)
{
    settings().setValue ("streamDeckWebSocketEnable", true);
    OscComponent osc (app.get());
    osc.serverPort = 0;
    // No starter is substituted here, so the server goes through the real real-time start path.
    osc.initOscControllers();
    ASSERT_NE (osc.oscServer, nullptr);
    EXPECT_TRUE (osc.oscServer->isThreadRunning());
    // Polls the message loop for up to 10000 ms until the server reports that it listens.
    EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&] { return osc.oscServer->isListening(); }, 10000));
}
