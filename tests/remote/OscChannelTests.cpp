// One OSC channel and its panel: ports, connecting, the alerts, the send rule and the receiver's
// binding, over real sockets on loopback.
#include "RemoteTestSupport.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace remotetest;

namespace
{
class OscChannel : public ::testing::Test
{
protected:
    // Alerts are dismissed when each test ends, so an alert left by a failing test cannot be found
    // by the next test's findAlert.
    ~OscChannel() override { dismissAlerts(); }

    // Every panel check goes through the monitor that the fixture's channel owns, so each test
    // starts from a fresh panel.
    OSCMonitor& monitor() { return channel.monitor; }

    // The toggle is set with a synchronous notification, so its handlers have run when this
    // returns. Until then the port fields and buttons stay disabled, as
    // TheEnableSwitchGatesTheControlsAndTellsItsProvider checks.
    void switchOn() { monitor().enableButton.setToggleState (true, juce::sendNotificationSync); }

    // What the alert with this title says ("title. message"), or empty when none shows.
    static juce::String alertText (const juce::String& title)
    {
        // The alert may appear only after the message loop has run. The loop is pumped until it
        // shows or the limit of 300 passes, and the result is looked up again afterwards.
        pravel::test::runMessageLoopUntil ([&] { return findAlert (title) != nullptr; }, 300);
        auto* alert = findAlert (title);
        return alert != nullptr ? alert->getDescription() : juce::String();
    }

    // A new channel is built for every test, with no ports connected.
    VelmorOsc channel;
};
} // namespace

TEST_F (OscChannel, PortsFrom1To65535AreAcceptedAndOthersShowTheInvalidPortAlert)
{
    switchOn();
    // Each case pairs the text typed into the sender's port field with the port the sender should
    // end up on.
    struct Case
    {
        const char* text;
        int connectedPort; // -1: the alert shows
    };
    // Through the sender: binding ports below 1024 needs rights the tests may not have.
    for (const auto& c : { Case { "0", -1 }, Case { "1", 1 }, Case { "65535", 65535 }, Case { "65536", -1 }, Case { "", -1 },
                           Case { "12ab", 12 }, Case { "99999999999999", -1 } })
    {
        // Failures are labelled with the text of the case that produced them.
        SCOPED_TRACE (c.text);
        // The sender is disconnected before each case, so a connection left by the previous case
        // cannot hide a failed connect. currentSenderPort reads -1 whenever the sender is
        // disconnected.
        monitor().senderDisconnect();
        monitor().senderPortNumberField.setText (c.text);
        monitor().senderConnect();
        // "12ab" connects to 12 because only the leading digits count. The empty text reads as 0,
        // and both 0 and 65536 lie outside the range 1 to 65535. The fourteen-digit text is far
        // beyond that range too.
        EXPECT_EQ (monitor().currentSenderPort, c.connectedPort);
        if (c.connectedPort == -1)
        {
            EXPECT_EQ (alertText ("Invalid port number"), "Invalid port number. Error: you have entered an invalid UDP port number.");
            EXPECT_EQ (monitor().senderStatusLabel.getText(), "Status: Disconnected");
            EXPECT_EQ (monitor().senderButton.getButtonText(), "Connect");
        }
        else
        {
            // A valid port must not raise the alert, not even one left over from an earlier case.
            EXPECT_EQ (findAlert ("Invalid port number"), nullptr);
            EXPECT_EQ (monitor().senderStatusLabel.getText(), "Status: Connected to UDP port " + juce::String (c.connectedPort));
            EXPECT_EQ (monitor().senderButton.getButtonText(), "Disconnect");
        }
        // The alert is cleared before the next case, so that case's alertText sees only an alert
        // it raised itself.
        dismissAlerts();
    }
}

TEST_F (OscChannel, AReceiverPortHeldByAnotherSocketShowsTheConnectionErrorAndStaysDisconnected)
{
    switchOn();
    // Both kinds of holder: one that allows sharing the port (the framework's default) and one that does not.
    for (const bool holderAllowsReuse : { true, false })
    {
        SCOPED_TRACE (holderAllowsReuse);
        // The socket holds the port, so the receiver's own bind on that port fails.
        juce::DatagramSocket holder (false);
        holder.setEnablePortReuse (holderAllowsReuse);
        // Binding to port 0 lets the system pick a free port, which getBoundPort then reports.
        ASSERT_TRUE (holder.bindToPort (0));
        const auto port = holder.getBoundPort();

        monitor().receiverPortNumberField.setText (juce::String (port));
        monitor().receiverConnect();

        EXPECT_EQ (alertText ("OSC Connection error"), "OSC Connection error. Error: could not connect to port " + juce::String (port));
        // A failed bind leaves the receiver disconnected: -1, the disconnected text and red status
        // text.
        EXPECT_EQ (monitor().currentReceiverPort, -1);
        EXPECT_EQ (monitor().receiverStatusLabel.getText(), "Status: Disconnected");
        EXPECT_EQ (monitor().receiverStatusLabel.findColour (juce::Label::textColourId), juce::Colours::red);
        dismissAlerts();
    }

    // The holders are gone by now. A free port connects and turns the status green, which shows
    // the error above came from the held port alone.
    const auto port = freeUdpPort();
    monitor().receiverPortNumberField.setText (juce::String (port));
    monitor().receiverConnect();
    EXPECT_EQ (monitor().currentReceiverPort, port);
    EXPECT_EQ (monitor().receiverStatusLabel.getText(), "Status: Connected to UDP port " + juce::String (port));
    EXPECT_EQ (monitor().receiverStatusLabel.findColour (juce::Label::textColourId), juce::Colours::green);
}

TEST_F (OscChannel, ReturnAndFocusLossReconnectAConnectedSideToTheFieldsPort)
{
    switchOn();
    // Each of the two controllers listens on its own port, so the test can tell which one the
    // sender reaches.
    Controller first, second;
    monitor().senderPortNumberField.setText (juce::String (first.port()));
    monitor().senderConnect();
    ASSERT_EQ (monitor().currentSenderPort, first.port());

    // Return with the text unchanged reconnects to the same port; a new port takes effect on Return
    // or when the field loses the focus.
    monitor().textEditorReturnKeyPressed (monitor().senderPortNumberField);
    // Pressing Return with the same text reconnects the sender to the port it already had.
    EXPECT_EQ (monitor().currentSenderPort, first.port());
    monitor().senderPortNumberField.setText (juce::String (second.port()));
    // Only changing the text reconnects nothing; the sender stays on the first port.
    EXPECT_EQ (monitor().currentSenderPort, first.port());
    // After focus loss the reconnect may finish only on the message loop, so the loop is pumped
    // until the sender's port changes.
    monitor().senderPortNumberField.focusLost (juce::Component::focusChangedByMouseClick);
    pravel::test::runMessageLoopUntil ([&] { return monitor().currentSenderPort == second.port(); }, 1000);
    EXPECT_EQ (monitor().currentSenderPort, second.port());
    // The message reaches the second controller only, which proves the old connection was replaced
    // and not kept.
    monitor().sendOscInt ("/PRAVEL/x", 3);
    ASSERT_TRUE (second.waitForCount (1));
    EXPECT_TRUE (first.received().empty());

    // The receiver first connects to some other free port, so the later focus loss has a connected
    // side to move to this port.
    const auto receivePort = freeUdpPort();
    monitor().receiverPortNumberField.setText (juce::String (freeUdpPort()));
    monitor().receiverConnect();
    ASSERT_NE (monitor().currentReceiverPort, -1);
    monitor().receiverPortNumberField.setText (juce::String (receivePort));
    // A Tab focus change moves the receiver the same way a mouse click moved the sender.
    monitor().receiverPortNumberField.focusLost (juce::Component::focusChangedByTabKey);
    pravel::test::runMessageLoopUntil ([&] { return monitor().currentReceiverPort == receivePort; }, 1000);
    EXPECT_EQ (monitor().currentReceiverPort, receivePort);

    // An invalid port on Return leaves that side disconnected, with the alert.
    monitor().receiverPortNumberField.setText ("0");
    // On Return, "0" fails validation: the receiver drops its old port and the invalid-port alert
    // shows.
    monitor().textEditorReturnKeyPressed (monitor().receiverPortNumberField);
    EXPECT_EQ (monitor().currentReceiverPort, -1);
    EXPECT_NE (alertText ("Invalid port number"), "");
}

TEST_F (OscChannel, PortFieldsTakeOnlyPiecesOfTextWithDigits)
{
    // The filter works even with the panel switched off, so no switchOn is needed here.
    auto& field = monitor().senderPortNumberField;
    field.setText ({});
    // Each inserted piece is kept or rejected whole. "ab" has no digit and is rejected, and the
    // field stays empty.
    field.insertTextAtCaret ("ab");
    EXPECT_EQ (field.getText(), "");
    field.insertTextAtCaret ("90");
    field.insertTextAtCaret ("x");
    // "x" is rejected, while "12ab" is kept whole, letters included, because it has digits. The
    // field ends as "90" followed by "12ab".
    field.insertTextAtCaret ("12ab");
    EXPECT_EQ (field.getText(), "9012ab");
    // leadingInteger reads only the leading digits, so "9012ab" gives 9012.
    EXPECT_EQ (OSCMonitor::leadingInteger (field.getText()), 9012);
    // Text that does not start with a digit gives 0, a leading space included. A leading minus
    // sign is read, so "-5" gives -5.
    for (const auto& [text, value] : std::initializer_list<std::pair<const char*, int>> { { "abc", 0 }, { "-5", -5 }, { "", 0 }, { " 7", 0 } })
        EXPECT_EQ (OSCMonitor::leadingInteger (text), value) << text;
}

TEST_F (OscChannel, EveryShapeGoesToItsHookWhenInstalledElseToAConnectedSenderElseNowhere)
{
    switchOn();
    Controller controller;

    juce::StringArray hooked;
    // Each hook below records its address, a short mark for its shape and its values, then returns
    // true as its send's result.
    auto& m = monitor();
    const auto installHooks = [&] {
        m.sendBoolProvider = [&] (juce::String& a, bool v) { hooked.add (a + " b" + juce::String ((int) v)); return true; };
        m.sendIntProvider = [&] (juce::String& a, int v) { hooked.add (a + " i" + juce::String (v)); return true; };
        m.sendFloatProvider = [&] (juce::String& a, float v) { hooked.add (a + " f" + juce::String (v)); return true; };
        m.sendFloatIndexProvider = [&] (juce::String& a, float v, int i) { hooked.add (a + " fi" + juce::String (v) + "," + juce::String (i)); return true; };
        m.sendStringProvider = [&] (juce::String& a, juce::String& v) { hooked.add (a + " s" + v); return true; };
        m.sendStringIndexProvider = [&] (juce::String& a, juce::String& v, int i) { hooked.add (a + " si" + v + "," + juce::String (i)); return true; };
        m.sendNoArgumentProvider = [&] (juce::String& a) { hooked.add (a + " -"); return true; };
    };
    const auto sendAll = [&] {
        // The string send's result is not added, so six results come back while seven messages are
        // sent.
        juce::Array<bool> results;
        results.add (m.sendOscBool ("/PRAVEL/a", true));
        results.add (m.sendOscInt ("/PRAVEL/b", 4));
        results.add (m.sendOsc ("/PRAVEL/c", 0.5f));
        results.add (m.sendOscFloatIndex ("/PRAVEL/d", 1.5f, 2));
        m.sendOsc ("/PRAVEL/e", juce::String ("Mic"));
        results.add (m.sendOscStringIndex ("/PRAVEL/f", "Spotify", 3));
        // The no-argument send is made through the channel rather than the monitor.
        results.add (channel.sendOsc ("/PRAVEL/g"));
        return results;
    };

    // Not connected, no hooks: nothing leaves, every send reports false.
    for (auto sent : sendAll())
        EXPECT_FALSE (sent);

    // Once the sender connects to the controller, each of the seven sends should go out on the
    // wire and report true.
    m.senderPortNumberField.setText (juce::String (controller.port()));
    m.senderConnect();
    for (auto sent : sendAll())
        EXPECT_TRUE (sent);
    // The bool send arrives as an int32 with value 1. On the wire only the hooks can tell it apart
    // from an int.
    ASSERT_TRUE (controller.waitForCount (7));
    juce::StringArray wire;
    for (const auto& message : controller.received())
    {
        // Each line is the address, a space, then for each argument its type tag character
        // followed by its value.
        juce::String line = message.getAddressPattern().toString() + " ";
        for (const auto& argument : message)
            line << juce::String::charToString ((juce::juce_wchar) argument.getType())
                 << (argument.isInt32()     ? juce::String (argument.getInt32())
                     : argument.isFloat32() ? juce::String (argument.getFloat32())
                                            : argument.getString());
        // trimEnd drops the space left after an address with no arguments, so the last message
        // reads "/PRAVEL/g".
        wire.add (line.trimEnd());
    }
    EXPECT_EQ (wire, juce::StringArray ({ "/PRAVEL/a i1", "/PRAVEL/b i4", "/PRAVEL/c f0.5", "/PRAVEL/d f1.5i2", "/PRAVEL/e sMic",
                                          "/PRAVEL/f sSpotifyi3", "/PRAVEL/g" }));

    // Hooks take every shape even while the sender is connected; the sender is not used.
    installHooks();
    for (auto sent : sendAll())
        EXPECT_TRUE (sent);
    EXPECT_EQ (hooked, juce::StringArray ({ "/PRAVEL/a b1", "/PRAVEL/b i4", "/PRAVEL/c f0.5", "/PRAVEL/d fi1.5,2", "/PRAVEL/e sMic",
                                            "/PRAVEL/f siSpotify,3", "/PRAVEL/g -" }));
    // The loop runs a while so that any datagram the sender did send would have time to arrive.
    // The controller must still hold only the seven from before.
    pravel::test::runMessageLoopFor (100);
    EXPECT_EQ (controller.received().size(), 7u);
}

TEST_F (OscChannel, TheEnableSwitchGatesTheControlsAndTellsItsProvider)
{
    juce::Array<bool> told;
    // The provider is told each new state of the switch, in order.
    channel.setOscEnableProvider ([&] (bool on) { told.add (on); });
    auto& m = monitor();
    const juce::Array<juce::Component*> gated { &m.connectOnLaunchButton, &m.receiverPortLabel, &m.senderPortLabel,
                                                &m.receiverPortNumberField, &m.senderPortNumberField, &m.receiverButton,
                                                &m.senderButton, &m.receiverStatusLabel, &m.senderStatusLabel };
    for (auto* c : gated)
        EXPECT_FALSE (c->isEnabled());
    // Only the enable button is usable while the switch is off.
    EXPECT_TRUE (m.enableButton.isEnabled());

    for (const bool on : { true, false })
    {
        // triggerClick may deliver its click on the message loop, so the loop is pumped until the
        // toggle state changes.
        m.enableButton.triggerClick();
        pravel::test::runMessageLoopUntil ([&] { return m.enableButton.getToggleState() == on; }, 500);
        for (auto* c : gated)
            EXPECT_EQ (c->isEnabled(), on);
    }
    // Two clicks, on and then off, tell the provider true and then false.
    EXPECT_EQ (told, juce::Array<bool> ({ true, false }));
    // The switch connects nothing by itself.
    EXPECT_EQ (m.currentReceiverPort, -1);
    EXPECT_EQ (m.currentSenderPort, -1);
}

TEST_F (OscChannel, TheButtonsConnectAndDisconnectTheirSide)
{
    switchOn();
    Controller controller;
    auto& m = monitor();
    m.senderPortNumberField.setText (juce::String (controller.port()));
    const auto receivePort = freeUdpPort();
    m.receiverPortNumberField.setText (juce::String (receivePort));

    // Both buttons are clicked before the loop is pumped, so both connects may be pending at once.
    m.receiverButton.triggerClick();
    m.senderButton.triggerClick();
    pravel::test::runMessageLoopUntil ([&] { return m.currentReceiverPort != -1 && m.currentSenderPort != -1; }, 1000);
    EXPECT_EQ (m.currentReceiverPort, receivePort);
    EXPECT_EQ (m.currentSenderPort, controller.port());

    // A click on a connected side disconnects it and resets its button text. The sender's
    // connection is untouched.
    m.receiverButton.triggerClick();
    pravel::test::runMessageLoopUntil ([&] { return m.currentReceiverPort == -1; }, 1000);
    EXPECT_EQ (m.currentReceiverPort, -1);
    EXPECT_EQ (m.receiverButton.getButtonText(), "Connect");
    EXPECT_EQ (m.currentSenderPort, controller.port());
}

TEST_F (OscChannel, TheReceiverHearsOnlyLoopbackUnlessOpenedToTheNetwork)
{
    switchOn();
    juce::StringArray heard;
    // Each message the receiver delivers is recorded by its address.
    channel.setOscMessageProvider ([&] (const juce::OSCMessage& message) { heard.add (message.getAddressPattern().toString()); });

    for (const bool fromNetwork : { false, true })
    {
        SCOPED_TRACE (fromNetwork);
        heard.clear();
        // The flag is set before connecting, so the receiver binds with it in force.
        monitor().receiveFromNetwork = fromNetwork;
        const auto port = freeUdpPort();
        monitor().receiverPortNumberField.setText (juce::String (port));
        monitor().receiverConnect();
        ASSERT_EQ (monitor().currentReceiverPort, port);

        // The second datagram follows the first on the same path: once it is heard, the first was
        // either heard before it or never will be.
        sendDatagram ("127.0.0.2", port, packet ("/PRAVEL/other", ","));
        sendDatagram ("127.0.0.1", port, packet ("/PRAVEL/loopback", ","));
        ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return heard.contains ("/PRAVEL/loopback"); }));
        // The extra 50 allows for the first datagram being handled a little after the second.
        pravel::test::runMessageLoopFor (50);
        EXPECT_EQ (heard.contains ("/PRAVEL/other"), fromNetwork);
    }
}

TEST_F (OscChannel, ThePanelLaysOutAtItsScale)
{
    switchOn();
    // Connecting to port 1 puts the sender's connected text in the status label that the image
    // shows.
    monitor().senderPortNumberField.setText ("1");
    monitor().senderConnect();
    const juce::File folder (PRAVEL_TEST_ARTIFACT_DIR);
    folder.createDirectory();
    for (const float scale : { 1.0f, 1.5f })
    {
        channel.setScale (scale);
        // The base size is 520 by 200, scaled. At 1.5 that gives 780 by 300.
        channel.setBounds (0, 0, juce::roundToInt (520 * scale), juce::roundToInt (200 * scale));
        EXPECT_EQ (monitor().getBounds(), channel.getLocalBounds());
        // Each coordinate is scaled and rounded on its own. At 1.5 the enable button's (10, 160,
        // 250, 25) becomes (15, 240, 375, 38), because 37.5 rounds up.
        const auto scaled = [scale] (int x, int y, int w, int h) {
            return juce::Rectangle<int> (juce::roundToInt (x * scale), juce::roundToInt (y * scale), juce::roundToInt (w * scale),
                                         juce::roundToInt (h * scale));
        };
        EXPECT_EQ (monitor().enableButton.getBounds(), scaled (10, 160, 250, 25));
        EXPECT_EQ (monitor().senderStatusLabel.getBounds(), scaled (270, 40, 240, 25));
        EXPECT_EQ (monitor().receiverPortNumberField.getBounds(), scaled (110, 10, 50, 25));
        // The status font follows the same scale: 15 at 1.0 and 22.5 at 1.5.
        EXPECT_FLOAT_EQ (monitor().senderStatusLabel.getFont().getHeight(), 15.0f * scale);

        // The panel is painted over a dark fill and saved as a PNG per scale in the artifact
        // folder, for a look by eye.
        juce::Image image (juce::Image::ARGB, channel.getWidth(), channel.getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff101010));
        channel.paintEntireComponent (g, false);
        juce::PNGImageFormat png;
        const auto file = folder.getChildFile ("osc-panel-" + juce::String (scale) + ".png");
        // A FileOutputStream on an existing file writes at its end, so the old image is deleted
        // first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (png.writeImageToStream (image, out));
    }
}

TEST_F (OscChannel, AReceiverWhoseSocketFailsShowsTheFailedConnectionAndTheNextConnectHearsAgain)
{
    switchOn();
    auto& m = monitor();
    std::vector<juce::String> heard;
    m.oscMessageProvider = [&heard] (const juce::OSCMessage& message) { heard.push_back (message.getAddressPattern().toString()); };
    const auto port = freeUdpPort();
    m.receiverPortNumberField.setText (juce::String (port));
    m.receiverConnect();
    ASSERT_EQ (m.currentReceiverPort, port);

    // The socket fails under the reading thread.
    m.getReceiverSocket()->shutdown();
    // The failure is noticed on the reading thread and handled on the message loop. The loop is
    // pumped until the port drops to -1.
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return m.currentReceiverPort == -1; }));
    EXPECT_EQ (alertText ("OSC Connection error"), "OSC Connection error. Error: could not connect to port " + juce::String (port));
    EXPECT_EQ (m.receiverStatusLabel.getText(), "Status: Disconnected");
    EXPECT_EQ (m.receiverStatusLabel.findColour (juce::Label::textColourId), juce::Colours::red);
    EXPECT_EQ (m.receiverButton.getButtonText(), "Connect");
    dismissAlerts();

    // After a failure, the button reads "Connect" again, and a click binds the same port once
    // more.
    m.receiverButton.triggerClick();
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return m.currentReceiverPort == port; }));
    EXPECT_EQ (m.receiverStatusLabel.getText(), "Status: Connected to UDP port " + juce::String (port));
    sendDatagram ("127.0.0.1", port, packet ("/PRAVEL/monitorA_Mute", ","));
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return ! heard.empty(); }));
    EXPECT_EQ (heard, std::vector<juce::String> { "/PRAVEL/monitorA_Mute" });

    // Disconnecting closes the socket too, and is no failure.
    m.receiverButton.triggerClick();
    bool drained = false;
    // This call is queued after the disconnect's own work. Once it has run, any failure alert
    // would already have shown, so checking for no alert is meaningful.
    juce::MessageManager::callAsync ([&drained] { drained = true; });
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&drained] { return drained; }));
    EXPECT_EQ (findAlert ("OSC Connection error"), nullptr);
    EXPECT_EQ (m.currentReceiverPort, -1);
}
