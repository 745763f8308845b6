// The OSC 1.0 packets the Stream Deck channel encodes, against hand-written bytes and against what
// the framework's own sender puts on the wire; and the strict reading of received datagrams.
#include "RemoteTestSupport.h"

#include "remote/MyOSCOutputStream.h"
#include "remote/OscDatagramReceiver.h"

#include <gtest/gtest.h>

using namespace remotetest;

namespace
{
// Encodes a message with the stream under test. A failed write is flagged, and the bytes written
// are returned.
juce::MemoryBlock encode (const juce::OSCMessage& message)
{
    MyOSCOutputStream stream;
    EXPECT_TRUE (stream.writeMessage (message));
    return stream.getMemoryBlock();
}

juce::String hex (const juce::MemoryBlock& block)
{
    // The bytes are compared as hex text, so a failure prints both packets readably.
    return juce::String::toHexString (block.getData(), (int) block.getSize());
}
} // namespace

TEST (OscEncoding, AMessageIsPaddedAddressTagsAndBigEndianArguments)
{
    // The float 0.5, the int 7 and the four-character string exercise one argument of each basic
    // shape.
    juce::OSCMessage message ("/PRAVEL/main_Pan", 0.5f, (juce::int32) 7, juce::String ("abcd"));
    // "/PRAVEL/main_Pan" is 16 bytes, so its terminator takes four more (20); ",fis" needs four zeros (8).
    const auto expected = packet ("/PRAVEL/main_Pan", ",fis", concat ({ { 0x3f, 0, 0, 0 }, { 0, 0, 0, 7 }, { 'a', 'b', 'c', 'd', 0, 0, 0, 0 } }));
    EXPECT_EQ (hex (encode (message)), hex (expected));
    // The expected size is 44: 20 for the address, 8 for the tags, 4 each for the float and the
    // int, and 8 for the string.
    EXPECT_EQ (encode (message).getSize(), 20u + 8u + 4u + 4u + 8u);
}

TEST (OscEncoding, EveryShapeMatchesTheFrameworksSenderByteForByte)
{
    // The listener captures the raw datagrams the framework's sender puts on the wire, one per
    // send.
    RawListener wire;
    juce::OSCSender sender;
    ASSERT_TRUE (sender.connect ("127.0.0.1", wire.port()));

    // The five-byte blob needs three bytes of padding after its length and data.
    const char blobBytes[] = { 1, 2, 3, 4, 5 };
    std::vector<juce::OSCMessage> messages;
    messages.emplace_back ("/PRAVEL/monitorA_Mute");
    messages.emplace_back ("/PRAVEL/monitorA_Mute", (juce::int32) 1);
    messages.emplace_back ("/PRAVEL/x", -2.75f);
    // A string with non-ASCII UTF-8 checks that the text is written as UTF-8 bytes.
    messages.emplace_back ("/PRAVEL/inputA_Name", juce::String (juce::CharPointer_UTF8 ("Mic \xc3\xa9t\xc3\xa9")));
    messages.emplace_back ("/PRAVEL/lufs_platform_maxIntegrated", -14.0f, (juce::int32) 3);
    messages.emplace_back ("/PRAVEL/lufs_platform_string", juce::String ("Spotify"), (juce::int32) 0);
    messages.emplace_back ("/PRAVEL/b", juce::MemoryBlock (blobBytes, sizeof (blobBytes)));
    messages.emplace_back ("/PRAVEL/c", juce::OSCColour { 1, 2, 3, 255 });
    // An empty string still takes four zero bytes for its terminator and padding.
    messages.emplace_back ("/PRAVEL/empty", juce::String());

    for (const auto& message : messages)
    {
        SCOPED_TRACE (message.getAddressPattern().toString().toStdString());
        ASSERT_TRUE (sender.send (message));
        // Each send is read back at once, so each captured datagram pairs with the message just
        // sent.
        const auto onWire = wire.next();
        ASSERT_TRUE (onWire.has_value());
        EXPECT_EQ (hex (encode (message)), hex (*onWire));
    }
}

TEST (OscDecoding, EveryShapeReadsBackAsItWasWritten)
{
    const char blobBytes[] = { 9, 8, 7 };
    // The set covers no arguments, int with float, UTF-8 strings (one with a four-byte character,
    // one empty), a blob and a colour.
    const juce::OSCMessage messages[] = {
        juce::OSCMessage ("/PRAVEL/monitorA_Mute"),
        juce::OSCMessage ("/PRAVEL/a/b/c", (juce::int32) -7, 0.125f),
        juce::OSCMessage ("/PRAVEL/inputA_Name", juce::String (juce::CharPointer_UTF8 ("Gast \xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xa4")), juce::String()),
        juce::OSCMessage ("/x", juce::MemoryBlock (blobBytes, sizeof (blobBytes)), juce::OSCColour { 10, 20, 30, 40 }),
    };
    for (const auto& message : messages)
    {
        SCOPED_TRACE (message.getAddressPattern().toString().toStdString());
        const auto bytes = encode (message);
        const auto decoded = OscDatagramReceiver::decode (bytes.getData(), bytes.getSize());
        ASSERT_TRUE (decoded.has_value());
        // The decoded message is encoded again and compared with the original bytes. Every
        // argument's type and value must survive the round trip.
        EXPECT_EQ (hex (encode (*decoded)), hex (bytes));
    }
}

TEST (OscDecoding, BundlesAndMalformedDatagramsDecodeToNothing)
{
    // The packet is 24 bytes: "/PRAVEL/x" padded to 12, ",is" to 4, the int32 4, and "ab" padded
    // to 4.
    const auto valid = packet ("/PRAVEL/x", ",is", concat ({ int32Bytes (1), stringBytes ("ab") }));
    const auto cut = [&] (size_t size) { return juce::MemoryBlock (valid.getData(), size); };
    auto withTrailing = valid;
    withTrailing.append ("\0\0\0\0", 4);
    struct Case
    {
        const char* what;
        juce::MemoryBlock datagram;
    };
    // The cut sizes fall inside each part of the packet. 6 is in the address (bytes 0 to 11), 14
    // in the tags (12 to 15), 18 in the int (16 to 19), and 23 in the padding after "ab".
    const Case cases[] = {
        { "empty", {} },
        { "a bundle", packet ("#bundle", ",") },
        { "no slash", packet ("PRAVEL/x", ",") },
        { "no type tags", juce::MemoryBlock (stringBytes ("/PRAVEL/x").data(), 12) },
        { "cut in the address", cut (6) },
        { "cut in the tags", cut (14) },
        { "cut in an argument", cut (18) },
        { "cut in the padding", cut (valid.getSize() - 1) },
        { "trailing bytes", withTrailing },
        { "padding that is not zero", packet ("/PRAVEL/x", ",s", { 'a', 'b', 0, 1 }) },
        { "a control character in the address", packet ("/PRAVEL/\x01", ",") },
        { "a space in the address", packet ("/PRAVEL/a b", ",") },
        { "non-ASCII address", packet (juce::CharPointer_UTF8 ("/PRAVEL/\xc3\xa9"), ",") },
        { "overlong UTF-8 text", packet ("/x", ",s", { 0xc1, 0x81, 0, 0 }) },
        { "a surrogate in the text", packet ("/x", ",s", { 0xed, 0xa0, 0x80, 0 }) },
        { "a lead byte at the end of the text", packet ("/x", ",s", { 'a', 0xf0, 0, 0 }) },
        { "beyond U+10FFFF", packet ("/x", ",s", { 0xf4, 0x90, 0x80, 0x80, 0, 0, 0, 0 }) },
        { "negative blob size", packet ("/x", ",b", int32Bytes (-1)) },
        { "blob longer than the datagram", packet ("/x", ",b", concat ({ int32Bytes (100), { 1, 2, 3, 4 } })) },
        { "an unsupported tag", packet ("/x", ",T") },
        { "a disallowed character the framework refuses", packet ("/PRAVEL/a#b", ",") },
    };
    for (const auto& c : cases)
        EXPECT_FALSE (OscDatagramReceiver::decode (c.datagram.getData(), c.datagram.getSize()).has_value()) << c.what;

    // The same path, byte for byte, with an address made of raw bytes.
    const std::vector<uint8_t> rawAddress { '/', 0xf0, 'a', '/', 0xc3, 0 , 0, 0, ',', 0, 0, 0 };
    EXPECT_FALSE (OscDatagramReceiver::decode (rawAddress.data(), rawAddress.size()).has_value());
}

namespace
{
// Counts the messages the receiver hands over, so the test can compare deliveries with what was
// sent.
struct CountingListener : OscDatagramReceiver::Listener
{
    void oscMessageReceived (const juce::OSCMessage&) override { ++received; }
    int received = 0;
};
} // namespace

// A flood while the message thread is busy: what waits for it stays within the bound, the rest is
// dropped and counted, and the receiver takes messages again once the waiting ones are handled.
TEST (OscReceiving, AFloodQueuesAtMostTheBoundAndCountsWhatItDrops)
{
    juce::DatagramSocket socket (false);
    // The test owns this socket, bound to loopback on a free port, and the receiver reads from it.
    ASSERT_TRUE (socket.bindToPort (0, "127.0.0.1"));
    OscDatagramReceiver receiver;
    CountingListener listener;
    receiver.addListener (&listener);
    ASSERT_TRUE (receiver.connectToSocket (socket));

    const auto datagram = encode (juce::OSCMessage ("/PRAVEL/applicationB_Volume", 0.5f));
    juce::DatagramSocket sender (false);
    // Each call sends the same encoded datagram `count` times, pausing briefly after every 200.
    const auto sendMany = [&] (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            sender.write ("127.0.0.1", socket.getBoundPort(), datagram.getData(), (int) datagram.getSize());
            if (i % 200 == 199)
                juce::Thread::sleep (1); // within the socket's receive buffer
        }
    };

    constexpr int sent = 5000;
    sendMany (sent);
    // Everything sent is read (or lost by the system's buffer) before the loop runs.
    juce::Thread::sleep (300);
    // While the message loop did not run, deliveries waited in the receiver's queue up to its
    // bound. The loop now delivers exactly that many.
    pravel::test::runMessageLoopFor (300);
    EXPECT_EQ (listener.received, OscDatagramReceiver::maxWaitingMessages);
    EXPECT_GT (receiver.getNumDroppedMessages(), 0u);
    // Some datagrams may be lost in the system's buffer before the receiver reads them. The
    // dropped count can therefore be below, but never above, what was sent beyond the bound.
    EXPECT_LE (receiver.getNumDroppedMessages(), (juce::uint64) (sent - OscDatagramReceiver::maxWaitingMessages));

    // Handled in time, every message passes.
    const auto before = listener.received;
    const auto droppedBefore = receiver.getNumDroppedMessages();
    // Each datagram is handled before the next is sent, so the queue never fills and nothing more
    // is dropped.
    for (int i = 0; i < 20; ++i)
    {
        sendMany (1);
        EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&] { return listener.received == before + i + 1; }, 2000)) << i;
    }
    EXPECT_EQ (receiver.getNumDroppedMessages(), droppedBefore);

    // The listener is declared after the receiver and is destroyed first, so it is removed before
    // the scope ends.
    socket.shutdown();
    receiver.disconnect();
    receiver.removeListener (&listener);
}
