#pragma once

// Pictures shaped to hurt a decoder, made in code: shared by the picture tests, the journeys through
// the built program and the picture benchmarks.
#include <juce_core/juce_core.h>

#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace hostile
{
// A GIF's header with a two-colour screen table (red, blue) and one frame at (0, 0), up to its code size.
inline void writeGifHead (juce::MemoryOutputStream& out, int screenWidth, int screenHeight,
                          int frameWidth, int frameHeight, int codeSize)
{
    out.write ("GIF89a", 6);
    out.writeShort ((short) screenWidth);
    out.writeShort ((short) screenHeight);
    out.write ("\x80\0\0" "\xff\0\0\0\0\xff" ",", 10);
    for (const int v : { 0, 0, frameWidth, frameHeight })
        out.writeShort ((short) v);
    out.writeByte (0);
    out.writeByte ((char) codeSize);
}

// A GIF with a two-colour screen table and one frame at (0, 0) whose data is one sub-block of four
// bytes: the shape of the reports of the framework's reader crashing on the code size or the frame's
// size (their bytes are all set; all clear, they are codes of colour 0 at any code size).
inline juce::MemoryBlock stubGif (int screenWidth, int screenHeight, int frameWidth, int frameHeight, int codeSize,
                                  unsigned char data = 0xff)
{
    juce::MemoryOutputStream out;
    writeGifHead (out, screenWidth, screenHeight, frameWidth, frameHeight, codeSize);
    out.writeByte (4);
    for (int i = 0; i < 4; ++i)
        out.writeByte ((char) data);
    out.write ("\0;", 2);
    return out.getMemoryBlock();
}

// A sound GIF of one colour, red (colour 0 of the stub's table), that stays small however large it
// is: after the first code each code names the entry it completes, a run one pixel longer than the
// last, and once the table is full its longest entry is repeated. 8192 x 2048 takes about 9 KB.
inline juce::MemoryBlock flatGif (int width, int height)
{
    juce::MemoryOutputStream codes;
    juce::uint32 bits = 0;
    int count = 0;
    const auto write = [&] (int code, int bitWidth)
    {
        bits |= (juce::uint32) code << count;
        for (count += bitWidth; count >= 8; count -= 8, bits >>= 8)
            codes.writeByte ((char) (bits & 0xff));
    };

    // Code size 2: clear 4, end 5, entries from 6; widths as the reader widens them.
    int bitWidth = 3, next = 6;
    write (4, bitWidth);
    write (0, bitWidth);
    const auto pixels = (juce::int64) width * height;
    juce::int64 covered = 1, run = 1;
    while (covered < pixels)
    {
        if (next < 4096)
        {
            write (next, bitWidth);
            covered += ++run;
            if (++next == (1 << bitWidth) && bitWidth < 12)
                ++bitWidth;
        }
        else
        {
            write (4095, bitWidth);
            covered += run;
        }
    }
    write (5, bitWidth);
    if (count > 0)
        codes.writeByte ((char) (bits & 0xff));

    juce::MemoryOutputStream out;
    writeGifHead (out, width, height, width, height, 2);
    const auto* data = static_cast<const char*> (codes.getData());
    for (size_t at = 0; at < codes.getDataSize(); at += 255)
    {
        const auto length = juce::jmin ((size_t) 255, codes.getDataSize() - at);
        out.writeByte ((char) length);
        out.write (data + at, length);
    }
    out.write ("\0;", 2);
    return out.getMemoryBlock();
}

// A grey progressive JPEG of the given size (the encoder's plain progression, 10 scans), whose last
// scan is then repeated until the file holds `scans` scans (no fewer than the plain 10). The decoder
// only warns of a repeated scan and decodes each again.
inline juce::MemoryBlock progressiveJpeg (int width, int height, int scans)
{
    jpeg_compress_struct jpeg {};
    jpeg_error_mgr error {};
    jpeg.err = jpeg_std_error (&error);
    jpeg_create_compress (&jpeg);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest (&jpeg, &buffer, &size);
    jpeg.image_width = (JDIMENSION) width;
    jpeg.image_height = (JDIMENSION) height;
    jpeg.input_components = 3;
    jpeg.in_color_space = JCS_RGB;
    jpeg_set_defaults (&jpeg);
    jpeg_simple_progression (&jpeg);
    jpeg_start_compress (&jpeg, TRUE);
    std::vector<unsigned char> row ((size_t) width * 3, 0x80);
    while (jpeg.next_scanline < jpeg.image_height)
    {
        JSAMPROW rows[] = { row.data() };
        jpeg_write_scanlines (&jpeg, rows, 1);
    }
    jpeg_finish_compress (&jpeg);
    jpeg_destroy_compress (&jpeg);
    const std::vector<unsigned char> file (buffer, buffer + size);
    std::free (buffer);

    // The segments after the start marker: where each starts, and where the last scan's begin (its
    // tables, then its header and data) and the end marker.
    size_t lastScanStart = 0, endOfScans = 0, previousEnd = 2;
    int found = 0;
    for (size_t i = 2; i + 2 <= file.size();)
    {
        const auto marker = file[i + 1];
        if (marker == 0xd9 || i + 4 > file.size())
        {
            endOfScans = i;
            break;
        }
        const size_t length = ((size_t) file[i + 2] << 8) | file[i + 3];
        size_t end = i + 2 + length;
        if (marker == 0xda)
        {
            // Entropy-coded data up to the next marker that is neither a stuffed byte nor a restart.
            while (end + 1 < file.size() && ! (file[end] == 0xff && file[end + 1] != 0 && (file[end + 1] < 0xd0 || file[end + 1] > 0xd7)))
                ++end;
            ++found;
            lastScanStart = previousEnd;
            previousEnd = end;
        }
        else if (marker != 0xc4)
            previousEnd = end;
        i = end;
    }
    jassert (found > 0 && endOfScans > lastScanStart);

    juce::MemoryOutputStream out;
    out.write (file.data(), endOfScans);
    for (int s = found; s < scans; ++s)
        out.write (file.data() + lastScanStart, endOfScans - lastScanStart);
    out.write (file.data() + endOfScans, file.size() - endOfScans);
    return out.getMemoryBlock();
}
} // namespace hostile
