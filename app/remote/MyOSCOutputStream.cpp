/*
 * Turns one OSC message into bytes in the memory stream. writeMessage builds the type-tag string
 * from the arguments' types, then writes the address and the tags as zero-terminated strings
 * padded to four bytes, then each argument in turn. writeArgument stops the encoding at the first
 * failed write or unknown argument type.
 */
#include "remote/MyOSCOutputStream.h"

// Appends zero bytes until the stream position is a multiple of four; at position 13, three zeros
// bring it to 16.
bool MyOSCOutputStream::padToFour()
{
    while ((getPosition() & 3) != 0)
        if (! writeByte (0))
            return false;
    return true;
}

bool MyOSCOutputStream::writePaddedString (const juce::String& text)
{
    const auto* utf8 = text.toRawUTF8();
    // A terminating zero is always written, so a four-byte string such as "abcd" takes 8 bytes: 4
    // characters, 1 zero, then 3 padding zeros.
    return write (utf8, std::strlen (utf8)) && writeByte (0) && padToFour();
}

bool MyOSCOutputStream::writeArgument (const juce::OSCArgument& argument)
{
    switch (argument.getType())
    {
        case 'i': return writeIntBigEndian (argument.getInt32());
        case 'f': return writeFloatBigEndian (argument.getFloat32());
        case 's': return writePaddedString (argument.getString());
        case 'b':
        {
            const auto& blob = argument.getBlob();
            // A blob is its size as a big-endian int, then its bytes, then zero padding to a
            // four-byte boundary.
            return writeIntBigEndian ((int) blob.getSize()) && write (blob.getData(), blob.getSize()) && padToFour();
        }
        case 'r':
        {
            const auto colour = argument.getColour();
            // A colour is exactly four bytes, so it needs no padding.
            return writeByte ((char) colour.red) && writeByte ((char) colour.green) && writeByte ((char) colour.blue)
                   && writeByte ((char) colour.alpha);
        }
        default: return false;
    }
}

bool MyOSCOutputStream::writeMessage (const juce::OSCMessage& message)
{
    juce::String tags (",");
    for (const auto& argument : message)
        tags += juce::String::charToString ((juce::juce_wchar) (juce::uint8) argument.getType());

    if (! writePaddedString (message.getAddressPattern().toString()) || ! writePaddedString (tags))
        return false;

    for (const auto& argument : message)
        if (! writeArgument (argument))
            return false;

    return true;
}
