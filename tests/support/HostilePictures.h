#pragma once

// Pictures shaped to hurt a decoder, made in code: shared by the picture tests and the journeys
// through the built program.
#include <juce_core/juce_core.h>

namespace hostile
{
// A GIF with a two-colour screen table and one frame at (0, 0) whose data is one sub-block of four
// bytes: the shape of the reports of the framework's reader crashing on the code size or the frame's
// size (their bytes are all set; all clear, they are codes of colour 0 at any code size).
inline juce::MemoryBlock stubGif (int screenWidth, int screenHeight, int frameWidth, int frameHeight, int codeSize,
                                  unsigned char data = 0xff)
{
    juce::MemoryOutputStream out;
    out.write ("GIF89a", 6);
    out.writeShort ((short) screenWidth);
    out.writeShort ((short) screenHeight);
    out.write ("\x80\0\0" "\xff\0\0\0\0\xff" ",", 10);
    for (const int v : { 0, 0, frameWidth, frameHeight })
        out.writeShort ((short) v);
    out.writeByte (0);
    out.writeByte ((char) codeSize);
    out.writeByte (4);
    for (int i = 0; i < 4; ++i)
        out.writeByte ((char) data);
    out.write ("\0;", 2);
    return out.getMemoryBlock();
}

} // namespace hostile
