#pragma once

// Sample files from outside in the shapes that cost a reader most for their size.

#include <juce_core/juce_core.h>

#include <FLAC/stream_encoder.h>

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <functional>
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

// How a WAV or AIFF states its sound; by default the ramp as 16-bit mono integers.
struct SoundFormat
{
    int channels = 1;
    int bits = 16;                     // the sample size the header states
    unsigned tag = 1;                  // a WAV's format tag; 0xfffe: extensible, with `subformat`
    unsigned subformat = 1;            // the format tag in an extensible WAV's standard subformat GUID
    int rate = 48000;                  // a WAV's frames a second (an AIFF's are 48,000)
    juce::int64 byteRate = -1;         // a WAV's bytes a second; by default the rate's frames
    const char* compression = nullptr; // an AIFC's compression type; none: an AIFF
    juce::int64 frames = -1;           // an AIFF's frame count; by default those it holds
    int soundOffset = 0;               // bytes of 0x7f between an AIFF's sound chunk header and its sound
    juce::int64 dataBytes = -1;        // sound data of this many bytes, a hole, instead of the ramp
    int formatBytes = -1;              // a WAV's format chunk cut to this many bytes
    std::vector<juce::uint8> aiffRate; // an AIFF's rate as its 10 bytes of 80-bit float; by default 48,000
    juce::MemoryBlock commonTail;      // bytes after an AIFF's common chunk's fields (and an AIFC's compression)
    int commonBytes = -1;              // an AIFF's common chunk cut to this many bytes
    std::vector<ExtraChunk> after;     // chunks after the sound

    // The bytes a value takes: the sample size rounded up to whole bytes.
    int containerBytes() const { return (bits + 7) / 8; }
};

// The default format with what `set` changes.
inline SoundFormat formatWith (const std::function<void (SoundFormat&)>& set)
{
    SoundFormat format;
    set (format);
    return format;
}

// Frames whose channel c holds the value (n % 1000) * 32, negated on odd channels, as 16 bits
// left-justified in each value's bytes (whatever the sample size's lower bits, they are zero).
inline juce::MemoryBlock rampFrames (int frames, bool bigEndian, int channels = 1, int bytes = 2)
{
    juce::MemoryOutputStream out;
    for (int n = 0; n < frames; ++n)
    {
        for (int c = 0; c < channels; ++c)
        {
            const auto value = (juce::uint32) ((c % 2 == 0 ? 1 : -1) * (n % 1000) * 32) << (8 * (bytes - 2));
            for (int b = 0; b < bytes; ++b)
                out.writeByte ((char) (value >> (8 * (bigEndian ? bytes - 1 - b : b))));
        }
    }
    return out.getMemoryBlock();
}

// Sample n of channel c of the ramp as a reader gives it.
inline float rampValue (int n, int c) { return (float) ((c % 2 == 0 ? 1 : -1) * (n % 1000) * 32) / 32768.0f; }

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

// The file of the chunks after a container's header.
inline FileLayout behind (const juce::MemoryBlock& header, const FileLayout& chunks)
{
    FileLayout file;
    file.add (header);
    for (const auto& [at, bytes] : chunks.pieces)
        file.pieces.emplace_back (at + (juce::int64) header.getSize(), bytes);
    file.size = chunks.size + (juce::int64) header.getSize();
    return file;
}

// A WAV file (RIFF, or RF64 with its sizes chunk) of `frames` of the ramp in the format given, the
// extra chunks before its sound.
inline FileLayout wavWith (int frames, const std::vector<ExtraChunk>& extra, bool rf64 = false, const SoundFormat& sound = {})
{
    const auto frameBytes = (juce::int64) sound.channels * sound.containerBytes();
    juce::MemoryOutputStream format;
    format.writeShort ((short) sound.tag);
    format.writeShort ((short) sound.channels);
    format.writeInt (sound.rate);
    format.writeInt ((int) (sound.byteRate >= 0 ? sound.byteRate : sound.rate * frameBytes));
    format.writeShort ((short) frameBytes);
    format.writeShort ((short) sound.bits);
    if (sound.tag == 0xfffe)
    {
        format.writeShort (22);
        format.writeShort ((short) sound.bits); // valid bits
        format.writeInt (0);                    // channel mask
        format.writeInt ((int) sound.subformat);
        const juce::uint8 standard[12] = { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
        format.write (standard, sizeof (standard));
    }

    const auto ramp = sound.dataBytes < 0 && sound.containerBytes() >= 2 && sound.containerBytes() <= 4;
    const auto data = ramp ? rampFrames (frames, false, sound.channels, sound.containerBytes()) : juce::MemoryBlock();
    const auto dataBytes = ramp ? (juce::int64) data.getSize() : (sound.dataBytes >= 0 ? sound.dataBytes : frames * frameBytes);

    FileLayout chunks;
    auto formatChunk = format.getMemoryBlock();
    if (sound.formatBytes >= 0)
        formatChunk.setSize ((size_t) sound.formatBytes);
    addChunk (chunks, "fmt ", formatChunk, 0, false);
    for (const auto& chunk : extra)
        addChunk (chunks, chunk.id, chunk.body, chunk.zeros, false);
    addChunk (chunks, "data", data, dataBytes - (juce::int64) data.getSize(), false, rf64);
    for (const auto& chunk : sound.after)
        addChunk (chunks, chunk.id, chunk.body, chunk.zeros, false);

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
        head.writeInt64 (dataBytes);
        head.writeInt64 (frames);
        head.writeInt (0);
    }
    return behind (head.getMemoryBlock(), chunks);
}

// An AIFF of `frames` of the ramp at 48 kHz in the format given (an AIFC of little-endian frames
// when `aifc`), the extra chunks before its sound.
inline FileLayout aiffWith (int frames, const std::vector<ExtraChunk>& extra, bool aifc = false, const SoundFormat& sound = {})
{
    const auto* compression = sound.compression != nullptr ? sound.compression : (aifc ? "sowt" : nullptr);
    juce::MemoryOutputStream common;
    common.writeShortBigEndian ((short) sound.channels);
    common.writeIntBigEndian ((int) (juce::uint32) (sound.frames >= 0 ? sound.frames : frames));
    common.writeShortBigEndian ((short) sound.bits);
    const juce::uint8 rate[10] = { 0x40, 0x0e, 0xbb, 0x80 }; // 48000 as an 80-bit float
    if (sound.aiffRate.size() == sizeof (rate))
        common.write (sound.aiffRate.data(), sizeof (rate));
    else
        common.write (rate, sizeof (rate));
    if (compression != nullptr)
    {
        common.write (compression, 4);
        common.write ("\0\0", 2); // an empty name, padded
    }
    common << sound.commonTail;
    auto commonChunk = common.getMemoryBlock();
    if (sound.commonBytes >= 0)
        commonChunk.setSize ((size_t) sound.commonBytes, true);

    const auto ramp = sound.dataBytes < 0 && sound.containerBytes() >= 2 && sound.containerBytes() <= 4;
    const auto data = ramp ? rampFrames (frames, compression == nullptr || std::strcmp (compression, "sowt") != 0, sound.channels,
                                         sound.containerBytes())
                           : juce::MemoryBlock();
    const auto dataBytes = ramp ? (juce::int64) data.getSize()
                                : (sound.dataBytes >= 0 ? sound.dataBytes : (juce::int64) frames * sound.channels * sound.containerBytes());
    juce::MemoryOutputStream soundChunk;
    soundChunk.writeIntBigEndian (sound.soundOffset);
    soundChunk.writeIntBigEndian (0); // block size
    soundChunk.writeRepeatedByte (0x7f, (size_t) sound.soundOffset);
    soundChunk << data;

    FileLayout chunks;
    addChunk (chunks, "COMM", commonChunk, 0, true);
    for (const auto& chunk : extra)
        addChunk (chunks, chunk.id, chunk.body, chunk.zeros, true);
    addChunk (chunks, "SSND", soundChunk.getMemoryBlock(), dataBytes - (juce::int64) data.getSize(), true);
    for (const auto& chunk : sound.after)
        addChunk (chunks, chunk.id, chunk.body, chunk.zeros, true);

    juce::MemoryOutputStream head;
    head.write ("FORM", 4);
    head.writeIntBigEndian ((int) juce::jmin (chunks.size + 4, (juce::int64) INT_MAX));
    head.write (compression != nullptr ? "AIFC" : "AIFF", 4);
    return behind (head.getMemoryBlock(), chunks);
}

// A WAV of the ramp in the Wave64 container (GUIDs for ids, 64-bit sizes), which the readers do not take.
inline FileLayout wave64With (int frames)
{
    // Each id is a GUID whose first four bytes spell the RIFF id; they share the rest but "riff".
    const juce::uint8 riff[16] = { 'r', 'i', 'f', 'f', 0x2e, 0x91, 0xcf, 0x11, 0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00 };
    const juce::uint8 rest[12] = { 0xf3, 0xac, 0xd3, 0x11, 0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a };
    const auto data = rampFrames (frames, false);
    juce::MemoryOutputStream out;
    const auto id = [&] (const char* name) { out.write (name, 4); out.write (rest, sizeof (rest)); };
    out.write (riff, sizeof (riff));
    out.writeInt64 (24 + 16 + 40 + 24 + (juce::int64) data.getSize()); // the whole file
    id ("wave");
    id ("fmt ");
    out.writeInt64 (24 + 16);
    out.writeShort (1);
    out.writeShort (1);
    out.writeInt (48000);
    out.writeInt (96000);
    out.writeShort (2);
    out.writeShort (16);
    id ("data");
    out.writeInt64 (24 + (juce::int64) data.getSize());
    out << data;
    FileLayout file;
    file.add (out.getMemoryBlock());
    return file;
}

// A 432-byte MP3 that the framework's reader opens with no channel. Its first frame, a mono layer III
// frame of 320 kbit/s at 32 kHz (1,440 bytes by its header), carries an "Info" length tag and runs past
// the file's end; inside it, from byte 48, two mono frames of 64 kbit/s at 48 kHz (192 bytes each)
// reach the end. The reader takes the tag, skips the tagged frame's 1,440 bytes, finds its data used
// up and stops there, before it has decoded a frame header: it reports 1,152 frames of 0 channels.
inline juce::MemoryBlock mp3OfNoChannel()
{
    juce::MemoryOutputStream out;
    const juce::uint8 tagged[4] = { 0xff, 0xfb, 0xe8, 0xc0 };
    out.write (tagged, sizeof (tagged));
    out.writeRepeatedByte (0, 17); // side information
    out.write ("Info", 4);
    out.writeIntBigEndian (1); // flags: a frame count follows
    out.writeIntBigEndian (1); // frames
    out.writeRepeatedByte (0, 48 - out.getDataSize());
    const juce::uint8 frame[4] = { 0xff, 0xfb, 0x54, 0xc0 };
    for (int i = 0; i < 2; ++i)
    {
        out.write (frame, sizeof (frame));
        out.writeRepeatedByte (0, 192 - sizeof (frame));
    }
    return out.getMemoryBlock();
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
