// The OSC 1.0 packets the Stream Deck channel encodes, against hand-written bytes and against what
// the framework's own sender puts on the wire.
#include "RemoteTestSupport.h"

#include "remote/MyOSCOutputStream.h"

#include <gtest/gtest.h>

using namespace remotetest;

namespace
{
juce::MemoryBlock encode (const juce::OSCMessage& message)
{
    MyOSCOutputStream stream;
    EXPECT_TRUE (stream.writeMessage (message));
    return stream.getMemoryBlock();
}

juce::String hex (const juce::MemoryBlock& block)
{
    return juce::String::toHexString (block.getData(), (int) block.getSize());
}
} // namespace

TEST (OscEncoding, AMessageIsPaddedAddressTagsAndBigEndianArguments)
{
    juce::OSCMessage message ("/PRAVEL/main_Pan", 0.5f, (juce::int32) 7, juce::String ("abcd"));
    // "/PRAVEL/main_Pan" is 16 bytes, so its terminator takes four more (20); ",fis" needs four zeros (8).
    const auto expected = packet ("/PRAVEL/main_Pan", ",fis", concat ({ { 0x3f, 0, 0, 0 }, { 0, 0, 0, 7 }, { 'a', 'b', 'c', 'd', 0, 0, 0, 0 } }));
    EXPECT_EQ (hex (encode (message)), hex (expected));
    EXPECT_EQ (encode (message).getSize(), 20u + 8u + 4u + 4u + 8u);
}

TEST (OscEncoding, EveryShapeMatchesTheFrameworksSenderByteForByte)
{
    RawListener wire;
    juce::OSCSender sender;
    ASSERT_TRUE (sender.connect ("127.0.0.1", wire.port()));

    const char blobBytes[] = { 1, 2, 3, 4, 5 };
    std::vector<juce::OSCMessage> messages;
    messages.emplace_back ("/PRAVEL/monitorA_Mute");
    messages.emplace_back ("/PRAVEL/monitorA_Mute", (juce::int32) 1);
    messages.emplace_back ("/PRAVEL/x", -2.75f);
    messages.emplace_back ("/PRAVEL/inputA_Name", juce::String (juce::CharPointer_UTF8 ("Mic \xc3\xa9t\xc3\xa9")));
    messages.emplace_back ("/PRAVEL/lufs_platform_maxIntegrated", -14.0f, (juce::int32) 3);
    messages.emplace_back ("/PRAVEL/lufs_platform_string", juce::String ("Spotify"), (juce::int32) 0);
    messages.emplace_back ("/PRAVEL/b", juce::MemoryBlock (blobBytes, sizeof (blobBytes)));
    messages.emplace_back ("/PRAVEL/c", juce::OSCColour { 1, 2, 3, 255 });
    messages.emplace_back ("/PRAVEL/empty", juce::String());

    for (const auto& message : messages)
    {
        SCOPED_TRACE (message.getAddressPattern().toString().toStdString());
        ASSERT_TRUE (sender.send (message));
        const auto onWire = wire.next();
        ASSERT_TRUE (onWire.has_value());
        EXPECT_EQ (hex (encode (message)), hex (*onWire));
    }
}
