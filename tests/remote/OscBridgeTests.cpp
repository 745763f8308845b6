// The command bridge: incoming OSC against the executor calls of a stand-in document, "get"
// replies, the send rule on both channels and the Stream Deck hooks.
#include "RemoteTestSupport.h"

#include "TestSupport.h"
#include "base/Commands.h"
#include "remote/MyOSCOutputStream.h"
#include "remote/OscServer.h"
#include "system/HomeFolder.h"

#include <gtest/gtest.h>

using namespace remotetest;

namespace
{
// The fixture installs a StandInDocument into an OscComponent and creates its controllers. It then
// points the monitor channel's receiver at a free UDP port and its sender at the test Controller's
// port, and switches the channel on. The asserts check that switching on opened both ports before
// any test runs.
class OscBridge : public ::testing::Test
{
protected:
    // Each id is looked up from its component id, and -1 means the name is unknown. Only the first
    // two lookups are asserted.
    const int muteId = Commands::getCommandIdFromComponentId ("monitorA_Mute");
    const int volumeId = Commands::getCommandIdFromComponentId ("applicationA_StreamAVolume");
    const int markerId = Commands::getCommandIdFromComponentId ("main_recordButton");

    void SetUp() override
    {
        ASSERT_NE (muteId, -1);
        ASSERT_NE (volumeId, -1);
        document.install (osc);
        osc.initOscControllers();
        ASSERT_NE (osc.oscController, nullptr);
        auto& m = osc.oscController->monitor;
        receivePort = freeUdpPort();
        m.receiverPortNumberField.setText (juce::String (receivePort));
        m.senderPortNumberField.setText (juce::String (controller.port()));
        // sendNotificationSync runs the toggle's listeners before the call returns, and the port
        // checks that follow rely on that.
        m.enableButton.setToggleState (true, juce::sendNotificationSync);
        ASSERT_EQ (m.currentReceiverPort, receivePort);
        ASSERT_EQ (m.currentSenderPort, controller.port());
    }

    void TearDown() override { dismissAlerts(); }

    // Sends the datagram, then a marker; once the marker ran, everything the datagram caused has run.
    std::vector<Call> callsFor (const juce::MemoryBlock& datagram)
    {
        // Performed calls are cleared first, so the result holds only what this datagram caused.
        document.performed.clear();
        sendDatagram ("127.0.0.1", receivePort, datagram);
        return waitForMarker();
    }

    std::vector<Call> waitForMarker()
    {
        // The marker is an int32 of 424242 sent to main_recordButton. It arrives after the
        // datagram on the same port.
        sendDatagram ("127.0.0.1", receivePort, packet ("/PRAVEL/main_recordButton", ",i", int32Bytes (424242)));
        const Call marker { markerId, 424242, false, false, -1.0f, {} };
        // The message loop runs until the last performed call is the marker. If the wait gives up,
        // whatever was recorded is still returned.
        EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&] {
            return ! document.performed.empty() && document.performed.back() == marker;
        }));
        auto calls = document.performed;
        // The marker is removed only when it really came last, so a timeout leaves the list as
        // recorded.
        if (! calls.empty() && calls.back() == marker)
            calls.pop_back();
        return calls;
    }

    // Sends a marker to the controller through the OSC channel; returns what arrived since the last
    // marker and before this one.
    std::vector<juce::OSCMessage> repliesUpToMarker()
    {
        // Incrementing `markers` gives each marker a new value, so a marker left from an earlier
        // call cannot end this wait.
        osc.oscController->monitor.sendOscInt ("/PRAVEL/marker", ++markers);
        const auto isMarker = [this] (const juce::OSCMessage& m) {
            return m.getAddressPattern().toString() == "/PRAVEL/marker" && m.size() == 1 && m[0].isInt32() && m[0].getInt32() == markers;
        };
        EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&] {
            const auto r = controller.received();
            // `r.size() > consumed` requires something new since the previous call, so an old
            // marker at the end cannot satisfy the wait.
            return r.size() > consumed && isMarker (r.back());
        }));
        const auto all = controller.received();
        // `jmin` keeps the start iterator inside the vector even if fewer messages are stored than
        // were consumed.
        std::vector<juce::OSCMessage> replies (all.begin() + (long) juce::jmin (consumed, all.size()), all.end());
        // `consumed` moves past this marker, so the next call starts after it.
        consumed = all.size();
        if (! replies.empty() && isMarker (replies.back()))
            replies.pop_back();
        return replies;
    }

    size_t consumed = 0;
    int markers = 0;

    // Writes the address, then for each argument a space, its OSC type tag character and its
    // value. An int32 of 1 gives "/PRAVEL/monitorA_Mute i1", and a string goes out through
    // getString.
    static juce::String describe (const juce::OSCMessage& message)
    {
        juce::String line = message.getAddressPattern().toString();
        for (const auto& a : message)
            line << " " << juce::String::charToString ((juce::juce_wchar) a.getType())
                 << (a.isInt32() ? juce::String (a.getInt32()) : a.isFloat32() ? juce::String (a.getFloat32()) : a.getString());
        return line;
    }

    juce::StringArray describeAll (const std::vector<juce::OSCMessage>& messages)
    {
        juce::StringArray lines;
        for (const auto& m : messages)
            lines.add (describe (m));
        return lines;
    }

    // Members are destroyed in reverse order, so `osc` goes before `document` and `controller`.
    Controller controller;
    StandInDocument document;
    OscComponent osc;
    int receivePort = -1;
};
} // namespace

// A Call lists the command id, the int value (-1 for none), the relative (ticks) flag, the float
// flag, the float value (-1 for none) and the text. A string argument sets the float flag, as the
// fourth case shows. Only the second address element is read as "ticks" or "get", and the last
// element is the id.
TEST_F (OscBridge, IncomingMessagesReachTheExecutorAsTheirAddressAndArgumentSay)
{
    // An OSC blob: a big-endian int32 length of 2, two data bytes, then two padding bytes up to a
    // multiple of four.
    const char blob[] = { 0, 0, 0, 2, 7, 7, 0, 0 };
    const std::vector<uint8_t> blobBytes (blob, blob + sizeof (blob));
    struct Case
    {
        const char* what;
        juce::MemoryBlock datagram;
        std::vector<Call> expected;
    };
    // Two arguments count as none except after "get", where the first is applied. The first
    // element must be "PRAVEL" exactly. Invalid UTF-8, type tags other than i, f and s, a missing
    // type-tag string and a cut-short argument all perform nothing. The empty block for "a bundle"
    // is replaced inside the loop.
    const Case cases[] = {
        { "no argument runs the command as from a menu", packet ("/PRAVEL/monitorA_Mute", ","), { { muteId, -1, false, false, -1.0f, {} } } },
        { "int32", packet ("/PRAVEL/monitorA_Mute", ",i", int32Bytes (1)), { { muteId, 1, false, false, -1.0f, {} } } },
        { "float32", packet ("/PRAVEL/applicationA_StreamAVolume", ",f", float32Bytes (-6.5f)),
          { { volumeId, -1, false, true, -6.5f, {} } } },
        { "string, with the float flag set", packet ("/PRAVEL/monitorA_Mute", ",s", stringBytes ("on")),
          { { muteId, -1, false, true, -1.0f, "on" } } },
        { "two arguments behave as none", packet ("/PRAVEL/monitorA_Mute", ",ii", concat ({ int32Bytes (1), int32Bytes (0) })),
          { { muteId, -1, false, false, -1.0f, {} } } },
        { "ticks with float32", packet ("/PRAVEL/ticks/applicationA_StreamAVolume", ",f", float32Bytes (1.5f)),
          { { volumeId, -1, true, true, 1.5f, {} } } },
        { "ticks with int32", packet ("/PRAVEL/ticks/applicationA_StreamAVolume", ",i", int32Bytes (2)),
          { { volumeId, 2, true, false, -1.0f, {} } } },
        { "ticks without argument is not relative", packet ("/PRAVEL/ticks/monitorA_Mute", ","), { { muteId, -1, false, false, -1.0f, {} } } },
        { "get with an argument sets the value", packet ("/PRAVEL/get/monitorA_Mute", ",i", int32Bytes (0)),
          { { muteId, 0, false, false, -1.0f, {} } } },
        { "get with two arguments applies the first", packet ("/PRAVEL/get/applicationA_StreamAVolume", ",fi", concat ({ float32Bytes (-3.0f), int32Bytes (9) })),
          { { volumeId, -1, false, true, -3.0f, {} } } },
        { "any elements between the first and the id", packet ("/PRAVEL/a/b/monitorA_Mute", ",i", int32Bytes (1)),
          { { muteId, 1, false, false, -1.0f, {} } } },
        { "only the second element counts", packet ("/PRAVEL/a/ticks/monitorA_Mute", ",i", int32Bytes (1)),
          { { muteId, 1, false, false, -1.0f, {} } } },
        { "first element in another case", packet ("/pravel/monitorA_Mute", ",i", int32Bytes (1)), {} },
        { "no id", packet ("/PRAVEL", ","), {} },
        { "empty id", packet ("/PRAVEL/", ","), {} },
        { "connect notice is only logged", packet ("/PRAVEL_CONNECT/y", ",s", stringBytes ("hello")), {} },
        { "unknown id", packet ("/PRAVEL/noSuchControl", ",i", int32Bytes (1)), {} },
        { "get of an unknown id", packet ("/PRAVEL/get/noSuchControl", ","), {} },
        { "text that is not UTF-8", packet ("/PRAVEL/inputA_Name", ",s", { 0xc1, 0x81, 'x', 0 }), {} },
        { "a surrogate in the text", packet ("/PRAVEL/inputA_Name", ",s", { 0xed, 0xa0, 0x80, 0 }), {} },
        { "true", packet ("/PRAVEL/monitorA_Mute", ",T"), {} },
        { "blob", packet ("/PRAVEL/monitorA_Mute", ",b", blobBytes), {} },
        { "colour", packet ("/PRAVEL/monitorA_Mute", ",r", { 1, 2, 3, 4 }), {} },
        { "a bundle", juce::MemoryBlock(), {} },
        { "no type tags", juce::MemoryBlock (stringBytes ("/PRAVEL/monitorA_Mute").data(), 24), {} },
        { "truncated argument", packet ("/PRAVEL/monitorA_Mute", ",i", { 0, 0 }), {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto datagram = c.datagram;
        // The bundle is the padded "#bundle" string, an 8-byte time tag of 1, and then the one
        // element with its int32 size in front.
        if (datagram.isEmpty()) // a bundle holding one valid message
        {
            MyOSCOutputStream inner;
            inner.writeMessage (juce::OSCMessage ("/PRAVEL/monitorA_Mute", (juce::int32) 1));
            const auto element = inner.getMemoryBlock();
            auto bytes = concat ({ stringBytes ("#bundle"), { 0, 0, 0, 0, 0, 0, 0, 1 }, int32Bytes ((int32_t) element.getSize()) });
            bytes.insert (bytes.end(), (const uint8_t*) element.getData(), (const uint8_t*) element.getData() + element.getSize());
            datagram = juce::MemoryBlock (bytes.data(), bytes.size());
        }
        EXPECT_EQ (callsFor (datagram), c.expected);
    }
    // None of the datagrams above may send anything back to the controller.
    EXPECT_TRUE (repliesUpToMarker().empty());
}

TEST_F (OscBridge, GetWithoutArgumentRepliesWithTheValueAndPerformsNothing)
{
    // A value is an int, a float and a text. An int of -1 or a float of noFloat means the form
    // holds nothing.
    document.values[muteId] = { 1, OscComponent::noFloat, {} };
    document.values[volumeId] = { -1, -12.5f, {} };
    const int nameId = Commands::getCommandIdFromComponentId ("inputA_Name");
    document.values[nameId] = { -1, OscComponent::noFloat, "Mic" };
    const int noValueId = Commands::getCommandIdFromComponentId ("monitorB_Mute");

    EXPECT_TRUE (callsFor (packet ("/PRAVEL/get/monitorA_Mute", ",")).empty());
    EXPECT_TRUE (callsFor (packet ("/PRAVEL/get/applicationA_StreamAVolume", ",")).empty());
    EXPECT_TRUE (callsFor (packet ("/PRAVEL/get/inputA_Name", ",")).empty());
    // monitorB_Mute gets no entry in `values`, so no reply is expected for it. The document is
    // still asked for it, as the last check shows.
    EXPECT_TRUE (callsFor (packet ("/PRAVEL/get/monitorB_Mute", ",")).empty());

    EXPECT_EQ (describeAll (repliesUpToMarker()),
               juce::StringArray ({ "/PRAVEL/monitorA_Mute i1", "/PRAVEL/applicationA_StreamAVolume f-12.5", "/PRAVEL/inputA_Name sMic" }));
    EXPECT_EQ (document.asked, std::vector<int> ({ muteId, volumeId, nameId, noValueId }));
}

// A value is sent as an int32 when the int is not -1, otherwise as a float32 when the float is not
// noFloat, otherwise as a string. Forcing sends the bare address when no form holds a value. A
// document that gives no answer behaves like one with no value.
TEST_F (OscBridge, AValueGoesOutInTheFirstFormThatHoldsOne)
{
    struct Case
    {
        const char* what;
        bool answered;
        StandInDocument::Value value;
        bool force;
        const char* expected; // empty: nothing goes out
    };
    const Case cases[] = {
        { "integer", true, { 0, 2.0f, "x" }, false, "/PRAVEL/monitorA_Mute i0" },
        { "float", true, { -1, 0.25f, "x" }, false, "/PRAVEL/monitorA_Mute f0.25" },
        { "text", true, { -1, OscComponent::noFloat, "Mic" }, false, "/PRAVEL/monitorA_Mute sMic" },
        { "no value, not forced", true, {}, false, "" },
        { "no value, forced", true, {}, true, "/PRAVEL/monitorA_Mute" },
        { "no answer, not forced", false, {}, false, "" },
        { "no answer, forced", false, {}, true, "/PRAVEL/monitorA_Mute" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        document.values.clear();
        if (c.answered)
            document.values[muteId] = c.value;
        osc.sendOsc (muteId, "monitorA_Mute", c.force);
        // An empty `expected` means no reply at all.
        EXPECT_EQ (describeAll (repliesUpToMarker()), *c.expected != 0 ? juce::StringArray (c.expected) : juce::StringArray());
    }
}

// Nothing may arrive in three states: connected but switched off, switched on but disconnected,
// and connected with no value provider. A single marker at the end checks all three, since it is
// sent only after the channel is back on and connected.
TEST_F (OscBridge, NothingGoesOutOnASwitchedOffOrUnconnectedChannelOrWithoutAProvider)
{
    auto& m = osc.oscController->monitor;
    const auto sendEveryShape = [&] {
        osc.sendOsc (muteId, "monitorA_Mute", true);
        osc.sendOscFloat ("sample_rate", 48000.0f, -1);
        osc.sendOscString ("lufs_platform_string", "Spotify", 2);
        juce::ToggleButton button;
        button.setComponentID ("monitorA_Mute");
        osc.sendOscButton (&button);
        juce::Slider slider;
        slider.setComponentID ("applicationA_StreamAVolume");
        osc.sliderValueChanged (&slider);
    };

    m.enableButton.setToggleState (false, juce::sendNotificationSync);
    // Switching the channel off also disconnects its sender, which leaves the port at -1.
    EXPECT_EQ (m.currentSenderPort, -1);
    m.senderConnect(); // connected, but switched off
    ASSERT_NE (m.currentSenderPort, -1);
    sendEveryShape();
    m.enableButton.setToggleState (true, juce::sendNotificationSync);
    m.senderDisconnect(); // switched on, not connected
    sendEveryShape();
    m.senderConnect();
    osc.valueProvider = nullptr; // no provider: not even a forced message
    osc.sendOsc (muteId, "monitorA_Mute", true);
    osc.sendAllParametersValues();

    EXPECT_TRUE (repliesUpToMarker().empty());
}

TEST_F (OscBridge, ButtonsSlidersAndIndexedRepliesGoOutUnderTheirComponentIds)
{
    juce::ToggleButton button;
    button.setComponentID ("monitorA_Mute");
    juce::Slider slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    slider.setRange (-64.0, 12.0);
    slider.setValue (-6.25);
    slider.setComponentID ("applicationA_StreamAVolume");

    osc.sendOscButton (&button);
    button.setToggleState (true, juce::dontSendNotification);
    // A button's toggle state goes out as an int32 of 0 or 1. The overload taking a controller and
    // the overload given nullptr both send as well.
    osc.sendOscButton (osc.oscController.get(), &button);
    osc.sendOscButton (nullptr, &button);
    osc.sliderValueChanged (&slider);
    // A non-negative index is added as a second int32 argument after the value. An index of -1
    // adds nothing.
    osc.sendOscFloat ("lufs_platform_maxTruePeak", -1.0f, 4);
    osc.sendOscFloat ("sample_rate", 44100.0f, -1);
    osc.sendOscString ("lufs_platform_string", "YouTube", 0);
    osc.sendOscString ("inputA_Name", "Mic", -1);

    EXPECT_EQ (describeAll (repliesUpToMarker()),
               juce::StringArray ({ "/PRAVEL/monitorA_Mute i0", "/PRAVEL/monitorA_Mute i1", "/PRAVEL/applicationA_StreamAVolume f-6.25",
                                    "/PRAVEL/lufs_platform_maxTruePeak f-1 i4", "/PRAVEL/sample_rate f44100",
                                    "/PRAVEL/lufs_platform_string sYouTube i0", "/PRAVEL/inputA_Name sMic" }));
}

// The document is asked for each map entry in the map's order, and the int goes out once per name.
// A component whose controllers were never created asks the document nothing.
TEST_F (OscBridge, AllParametersGoOutInTheMapsOrderOnceUnderEveryName)
{
    document.asked.clear();
    for (const auto& [name, id] : Commands::stringToCommandIdMap)
        document.values[id] = { 1, OscComponent::noFloat, {} };
    // Hundreds of datagrams at once would overrun a receive buffer: the channel's hook records them.
    juce::StringArray sent;
    // While set, this hook receives each int message as an address and a value, so the test can
    // read the sequence directly.
    osc.oscController->monitor.sendIntProvider = [&] (juce::String& address, int value) {
        sent.add (address + " i" + juce::String (value));
        return true;
    };
    osc.sendAllParametersValues();

    std::vector<int> expectedIds;
    juce::StringArray expectedAddresses;
    for (const auto& [name, id] : Commands::stringToCommandIdMap)
    {
        expectedIds.push_back (id);
        expectedAddresses.add ("/PRAVEL/" + name + " i1");
    }
    EXPECT_EQ (document.asked, expectedIds);
    EXPECT_EQ (sent, expectedAddresses);

    OscComponent before;
    StandInDocument untouched;
    untouched.install (before);
    before.sendAllParametersValues();
    EXPECT_TRUE (untouched.asked.empty());
}

// The blob holds 18 records of 38 bytes, 18 × 38 = 684. Each record is 9 floats (36 bytes) set to
// noFloat, then two zero bytes.
TEST (OscBridgeObject, ThePreparedMetersMessageHoldsEighteenRecordsOfNineLowestFloats)
{
    OscComponent osc;
    const auto& m = osc.metersMessage;
    EXPECT_EQ (m.getAddressPattern().toString(), "/PRAVEL/Meters");
    ASSERT_EQ (m.size(), 3);
    EXPECT_EQ (m[0].getInt32(), 18);
    EXPECT_EQ (m[1].getInt32(), 9);
    const auto& blob = m[2].getBlob();
    ASSERT_EQ (blob.getSize(), 684u);
    for (int record = 0; record < 18; ++record)
    {
        const auto* bytes = static_cast<const char*> (blob.getData()) + record * 38;
        for (int v = 0; v < 9; ++v)
        {
            float value;
            // The records are 38 bytes apart, so most floats are not 4-byte aligned. memcpy reads
            // them without an unaligned access.
            std::memcpy (&value, bytes + 4 * v, 4);
            EXPECT_EQ (value, OscComponent::noFloat);
        }
        EXPECT_EQ (bytes[36], 0);
        EXPECT_EQ (bytes[37], 0);
    }
}
