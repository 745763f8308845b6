#pragma once

// Sample files from outside in the shapes that cost a reader most for their size.

#include <juce_core/juce_core.h>

#include <FLAC/stream_encoder.h>

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <vector>

namespace hostile
{
// Mono 16-bit FLAC at 44.1 kHz of `blocks` blocks of `blockFrames` equal samples: each block is one
// constant subframe of a few bytes, so the file is tiny for the values it holds. False when the
// encoder fails.
inline bool writeConstantFlac (const juce::File& file, int blocks, unsigned blockFrames)
{
    auto* encoder = FLAC__stream_encoder_new();
    if (encoder == nullptr)
        return false;
    // Blocks beyond 16,384 frames are outside the streamable subset.
    FLAC__stream_encoder_set_streamable_subset (encoder, false);
    FLAC__stream_encoder_set_channels (encoder, 1);
    FLAC__stream_encoder_set_bits_per_sample (encoder, 16);
    FLAC__stream_encoder_set_sample_rate (encoder, 44100);
    FLAC__stream_encoder_set_compression_level (encoder, 0);
    FLAC__stream_encoder_set_blocksize (encoder, blockFrames);
    bool written = FLAC__stream_encoder_init_file (encoder, file.getFullPathName().toRawUTF8(), nullptr, nullptr)
                   == FLAC__STREAM_ENCODER_INIT_STATUS_OK;
    const std::vector<FLAC__int32> block (blockFrames, 1000);
    for (int b = 0; written && b < blocks; ++b)
        written = FLAC__stream_encoder_process_interleaved (encoder, block.data(), blockFrames);
    written = FLAC__stream_encoder_finish (encoder) && written;
    FLAC__stream_encoder_delete (encoder);
    return written;
}

// A file's bytes, with holes that take no disk.
struct FileLayout
{
    std::vector<std::pair<juce::int64, juce::MemoryBlock>> pieces;
    juce::int64 size = 0;

    void add (const juce::MemoryBlock& bytes)
    {
        pieces.emplace_back (size, bytes);
        size += (juce::int64) bytes.getSize();
    }
    void hole (juce::int64 bytes) { size += bytes; }

    bool writeTo (const juce::File& file) const
    {
        const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        bool ok = fd >= 0;
        for (const auto& [at, bytes] : pieces)
            ok = ok && ::pwrite (fd, bytes.getData(), bytes.getSize(), (off_t) at) == (ssize_t) bytes.getSize();
        ok = ok && ::ftruncate (fd, (off_t) size) == 0;
        if (fd >= 0)
            ::close (fd);
        return ok;
    }

    // The whole file in memory (no holes that large).
    juce::MemoryBlock bytes() const
    {
        juce::MemoryBlock all ((size_t) size, true);
        for (const auto& [at, piece] : pieces)
            all.copyFrom (piece.getData(), (int) at, piece.getSize());
        return all;
    }
};

// A chunk a file carries beside its sound: its bytes, then `zeros` more that the file leaves as a hole.
struct ExtraChunk
{
    const char* id;
    juce::MemoryBlock body;
    juce::int64 zeros = 0;
};

// 16-bit mono frames whose sample n is (n % 1000) * 30.
inline juce::MemoryBlock rampFrames (int frames, bool bigEndian)
{
    juce::MemoryOutputStream out;
    for (int n = 0; n < frames; ++n)
        bigEndian ? out.writeShortBigEndian ((short) ((n % 1000) * 30)) : out.writeShort ((short) ((n % 1000) * 30));
    return out.getMemoryBlock();
}

inline void addChunk (FileLayout& file, const char* id, const juce::MemoryBlock& body, juce::int64 zeros, bool bigEndian, bool rf64Data = false)
{
    const auto length = (juce::int64) body.getSize() + zeros;
    juce::MemoryOutputStream head;
    head.write (id, 4);
    const auto field = rf64Data ? -1 : (int) (juce::uint32) length;
    bigEndian ? head.writeIntBigEndian (field) : head.writeInt (field);
    file.add (head.getMemoryBlock());
    file.add (body);
    file.hole (zeros + (length & 1));
}

// A WAV file (RIFF, or RF64 with its sizes chunk) of `frames` of the ramp at 48 kHz, the extra chunks
// before its sound.
inline FileLayout wavWith (int frames, const std::vector<ExtraChunk>& extra, bool rf64 = false)
{
    juce::MemoryOutputStream format;
    format.writeShort (1);
    format.writeShort (1);
    format.writeInt (48000);
    format.writeInt (96000);
    format.writeShort (2);
    format.writeShort (16);

    FileLayout chunks;
    addChunk (chunks, "fmt ", format.getMemoryBlock(), 0, false);
    for (const auto& chunk : extra)
        addChunk (chunks, chunk.id, chunk.body, chunk.zeros, false);
    addChunk (chunks, "data", rampFrames (frames, false), 0, false, rf64);

    const auto header = rf64 ? 12 + 36 : 12;
    juce::MemoryOutputStream head;
    head.write (rf64 ? "RF64" : "RIFF", 4);
    head.writeInt (rf64 ? -1 : (int) (juce::uint32) (chunks.size + header - 8));
    head.write ("WAVE", 4);
    if (rf64)
    {
        head.write ("ds64", 4);
        head.writeInt (28);
        head.writeInt64 (chunks.size + header - 8);
        head.writeInt64 (frames * 2);
        head.writeInt64 (frames);
        head.writeInt (0);
    }
    FileLayout file;
    file.add (head.getMemoryBlock());
    for (const auto& [at, bytes] : chunks.pieces)
        file.pieces.emplace_back (at + header, bytes);
    file.size = chunks.size + header;
    return file;
}

// An AIFF (or an AIFC of little-endian frames) of `frames` of the ramp at 48 kHz, the extra chunks
// before its sound.
inline FileLayout aiffWith (int frames, const std::vector<ExtraChunk>& extra, bool aifc = false)
{
    juce::MemoryOutputStream common;
    common.writeShortBigEndian (1);
    common.writeIntBigEndian (frames);
    common.writeShortBigEndian (16);
    const juce::uint8 rate[10] = { 0x40, 0x0e, 0xbb, 0x80 }; // 48000 as an 80-bit float
    common.write (rate, sizeof (rate));
    if (aifc)
    {
        common.write ("sowt", 4);
        common.write ("\0\0", 2); // an empty name, padded
    }

    juce::MemoryOutputStream sound;
    sound.writeIntBigEndian (0); // offset
    sound.writeIntBigEndian (0); // block size
    sound << rampFrames (frames, ! aifc);

    FileLayout chunks;
    addChunk (chunks, "COMM", common.getMemoryBlock(), 0, true);
    for (const auto& chunk : extra)
        addChunk (chunks, chunk.id, chunk.body, chunk.zeros, true);
    addChunk (chunks, "SSND", sound.getMemoryBlock(), 0, true);

    juce::MemoryOutputStream head;
    head.write ("FORM", 4);
    head.writeIntBigEndian ((int) juce::jmin (chunks.size + 4, (juce::int64) INT_MAX));
    head.write (aifc ? "AIFC" : "AIFF", 4);
    FileLayout file;
    file.add (head.getMemoryBlock());
    for (const auto& [at, bytes] : chunks.pieces)
        file.pieces.emplace_back (at + 12, bytes);
    file.size = chunks.size + 12;
    return file;
}

inline juce::MemoryBlock textBlock (const juce::String& text) { return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()); }

inline juce::String nested (const char* tag, int depth)
{
    return juce::String::repeatedString ("<" + juce::String (tag) + ">", depth) + juce::String::repeatedString ("</" + juce::String (tag) + ">", depth);
}

// A cue chunk's point count, and room for the points left as a hole.
inline ExtraChunk cuePoints (juce::uint32 points)
{
    juce::MemoryOutputStream count;
    count.writeInt ((int) points);
    return { "cue ", count.getMemoryBlock(), (juce::int64) points * 24 };
}

// An AIFF marker chunk of 65,535 markers, each named with 255 letters.
inline ExtraChunk manyMarkers()
{
    juce::MemoryOutputStream markers;
    markers.writeShortBigEndian ((short) 65535);
    const auto name = juce::String::repeatedString ("m", 255);
    for (int i = 0; i < 65535; ++i)
    {
        markers.writeShortBigEndian ((short) (i + 1));
        markers.writeIntBigEndian (i);
        markers.writeByte ((char) 255);
        markers.write (name.toRawUTF8(), 255);
    }
    return { "MARK", markers.getMemoryBlock() };
}
} // namespace hostile
