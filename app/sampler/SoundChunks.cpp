#include "sampler/SoundChunks.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

namespace
{
// Header bytes held in memory, then a stretch of another stream: the sound data.
class HeaderThenData final : public juce::InputStream
{
public:
    HeaderThenData (juce::MemoryBlock h, std::unique_ptr<juce::InputStream> s, juce::int64 from, juce::int64 length)
        : header (std::move (h)), source (std::move (s)), dataStart (from), dataLength (length)
    {
    }

    juce::int64 getTotalLength() override { return (juce::int64) header.getSize() + dataLength; }
    bool isExhausted() override { return position >= getTotalLength(); }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        position = juce::jlimit ((juce::int64) 0, getTotalLength(), newPosition);
        return true;
    }

    int read (void* destination, int bytes) override
    {
        auto* out = static_cast<char*> (destination);
        const auto headerSize = (juce::int64) header.getSize();
        int done = 0;
        if (bytes > 0 && position < headerSize)
        {
            done = (int) juce::jmin ((juce::int64) bytes, headerSize - position);
            std::memcpy (out, static_cast<const char*> (header.getData()) + position, (size_t) done);
            position += done;
        }
        if (done < bytes && position < getTotalLength())
        {
            const auto wanted = (int) juce::jmin ((juce::int64) (bytes - done), getTotalLength() - position);
            if (! source->setPosition (dataStart + position - headerSize))
                return done;
            const auto got = source->read (out + done, wanted);
            if (got > 0)
            {
                position += got;
                done += got;
            }
        }
        return done;
    }

private:
    juce::MemoryBlock header;
    std::unique_ptr<juce::InputStream> source;
    juce::int64 dataStart, dataLength, position = 0;
};

bool readAt (juce::InputStream& in, juce::int64 at, void* into, int bytes)
{
    return in.setPosition (at) && in.read (into, bytes) == bytes;
}

bool isId (const juce::uint8* bytes, const char* id) { return std::memcmp (bytes, id, 4) == 0; }

struct Chunk
{
    juce::int64 body;   // where its content starts
    juce::uint64 length; // what its header claims
};

// What the walk found: the format chunk and the sound data, each the first of its kind.
struct Found
{
    std::optional<Chunk> format, data;
    bool boundReached = false;
};

// Walks the chunks from `at` to the stream's end until both are found. `bigEndian` sizes are AIFF's;
// its chunks lie on even bytes after their odd lengths as RIFF's do. The container's length is not
// looked at: one that ends before the sound (0 or 4, inside a chunk or between two) is a length a
// writer never wrote for the chunks there are (it stopped first, or wrote it when the file was
// shorter), and the walk never goes past one that ends after both.
Found walk (juce::InputStream& in, juce::int64 at, juce::int64 total, bool bigEndian, const char* formatId, const char* dataId,
            std::optional<juce::uint64> rf64DataLength)
{
    Found found;
    for (int seen = 0; at + 8 <= total; ++seen)
    {
        if (seen == mostChunksLookedAt)
        {
            found.boundReached = true;
            break;
        }
        juce::uint8 head[8];
        if (! readAt (in, at, head, 8))
            break;
        juce::uint64 length = bigEndian ? juce::ByteOrder::bigEndianInt (head + 4) : juce::ByteOrder::littleEndianInt (head + 4);
        if (isId (head, dataId) && rf64DataLength && *rf64DataLength > 0)
            length = *rf64DataLength;

        const Chunk chunk { at + 8, length };
        if (isId (head, formatId) && ! found.format)
            found.format = chunk;
        else if (isId (head, dataId) && ! found.data)
            found.data = chunk;
        if (found.format && found.data)
            break;
        at = chunk.body + (juce::int64) juce::jmin (length, (juce::uint64) total);
        at += at & 1;
    }
    return found;
}

// Whether the bytes at `at` begin a chunk: an id of letters, digits and spaces (or AIFF's "(c) " or
// XMP's "_PMX") and a length the file holds. Sound data is not taken for one: silence and quiet sound
// hold zero bytes, and loud sound may spell an id ("AZBZ") but its next samples claim far more than
// the file holds.
bool chunkAt (juce::InputStream& in, juce::int64 at, juce::int64 total, bool bigEndian)
{
    juce::uint8 head[8];
    if (total - at < 8 || ! readAt (in, at, head, 8))
        return false;
    if (! isId (head, "(c) ") && ! isId (head, "_PMX"))
    {
        for (int i = 0; i < 4; ++i)
        {
            const auto c = head[i];
            if (! ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' '))
                return false;
        }
    }
    const juce::uint64 length = bigEndian ? juce::ByteOrder::bigEndianInt (head + 4) : juce::ByteOrder::littleEndianInt (head + 4);
    return length <= (juce::uint64) (total - at - 8);
}

juce::String bytesText (juce::int64 bytes) { return juce::String (bytes) + (bytes == 1 ? " byte" : " bytes"); }

// Why a file whose header counts no sound is refused when sound follows: a writer that stopped before
// it wrote the lengths left them as it began.
juce::String neverFinished (const juce::String& count, juce::int64 following)
{
    return "It holds no sound by its header: " + count + " though " + bytesText (following)
           + " follow it, as in a recording that was never finished.";
}

// The format chunk's first bytes (at least `least`, at most 64: all a reader takes from it); else
// nothing, with why in `why`. `name` is the chunk's ("format chunk").
std::optional<juce::MemoryBlock> formatBytes (juce::InputStream& in, const Chunk& format, juce::int64 total, int least, const char* name,
                                              juce::String& why)
{
    const auto n = (int) juce::jmin ((juce::int64) juce::jmin (format.length, (juce::uint64) 64), total - format.body);
    if (format.length < (juce::uint64) least)
    {
        why = "Its " + juce::String (name) + " is only " + juce::String (format.length) + " bytes: one of at least " + juce::String (least)
              + " bytes is read.";
        return std::nullopt;
    }
    if (n < least)
    {
        why = "Its " + juce::String (name) + " is cut short: the file ends after " + juce::String (juce::jmax (0, n)) + " of the "
              + juce::String (least) + " bytes that are read.";
        return std::nullopt;
    }
    juce::MemoryBlock bytes ((size_t) n);
    if (! readAt (in, format.body, bytes.getData(), n))
    {
        why = "Its " + juce::String (name) + " could not be read.";
        return std::nullopt;
    }
    return bytes;
}

void put (juce::MemoryOutputStream& out, const char* id) { out.write (id, 4); }

void putChunk (juce::MemoryOutputStream& out, const char* id, const juce::MemoryBlock& body, bool bigEndian)
{
    put (out, id);
    if (bigEndian)
        out.writeIntBigEndian ((int) body.getSize());
    else
        out.writeInt ((int) body.getSize());
    out << body;
    if ((body.getSize() & 1) != 0)
        out.writeByte (0);
}

// Why the framework's readers cannot read samples of `bits` a value (integers, or floats when
// `floating`); else nothing, and `container` the size they read them as. They copy 8-, 16-, 24- and
// 32-bit integers and 32-bit floats and nothing else (another size leaves the caller's buffer as it
// was); a size between those sits left-justified in the next one (12 bits in 16), which holds the same
// value. With at most 32 bits and the 64 channels a sample's source may have, a frame stays far within
// the 5,760 bytes the readers take a turn: a wider one reads no frame a turn, for ever.
std::optional<juce::String> sampleSizeRefusal (int bits, bool floating, int& container)
{
    if (floating)
    {
        if (bits == 32)
        {
            container = 32;
            return std::nullopt;
        }
        return bits == 64 ? juce::String ("It holds 64-bit floating-point samples, which are not read.")
                          : "Its samples are said to be floating point but are " + juce::String (bits)
                                + " bits: only 32-bit floating-point samples are read.";
    }
    if (bits >= 8 && bits <= 32)
    {
        container = (bits + 7) / 8 * 8;
        return std::nullopt;
    }
    return "Its samples are " + juce::String (bits) + " bits: samples of 8 to 32 bits are read.";
}

SoundChunks refused (const juce::String& why) { return { nullptr, why, 0, {} }; }

juce::String notRead (const juce::String& sound) { return "It holds " + sound + ", which is not read."; }

juce::String muLaw() { return juce::String::fromUTF8 ("\xc2\xb5-law sound"); }

// The WAV format tags the framework's reader leaves to its Ogg Vorbis reader.
bool isOggVorbisTag (unsigned tag) { return tag == 0x674f || tag == 0x6750 || tag == 0x6751 || tag == 0x676f || tag == 0x6770 || tag == 0x6771; }

juce::String wavSoundOf (unsigned tag)
{
    if (tag == 6)
        return "A-law sound";
    if (tag == 7)
        return muLaw();
    return "sound of format tag 0x" + juce::String::toHexString ((int) tag).paddedLeft ('0', 4);
}

// Why a sound of `channels` is not read; else nothing. The readers take none without a channel.
std::optional<juce::String> channelsRefusal (unsigned channels)
{
    if (channels == 0)
        return juce::String ("Its channel count is 0: a sound of one channel or more is read.");
    return std::nullopt;
}

// Why the framework's WAV reader takes no sample rate from `rate`: it reads the field as a signed
// number and takes one above 0.
std::optional<juce::String> wavRateRefusal (juce::uint32 rate)
{
    if (rate == 0 || rate > (juce::uint32) INT_MAX)
        return "Its sample rate is " + juce::String ((juce::int64) rate) + " Hz: sample rates of 1 to " + juce::String (INT_MAX)
               + " Hz are read.";
    return std::nullopt;
}

// The whole hertz the framework's AIFF reader takes from the 80-bit float of a common chunk's rate:
// the value's integer part when its exponent is 1 to 29 (2 Hz to just below 2^30), else 0, none.
juce::uint32 aiffRateRead (const juce::uint8* rate)
{
    if (rate[0] != 0x40 || rate[1] > 0x1c)
        return 0;
    return juce::ByteOrder::bigEndianInt (rate + 2) >> (16414 - juce::ByteOrder::bigEndianShort (rate));
}

// An 80-bit float's value as a user reads it: "48000 Hz", "1e+4000 Hz", "not a number".
juce::String aiffRateText (const juce::uint8* rate)
{
    const auto negative = (rate[0] & 0x80) != 0;
    const int exponent = ((rate[0] & 0x7f) << 8) | rate[1];
    const auto mantissa = juce::ByteOrder::bigEndianInt64 (rate + 2);
    if (exponent == 0x7fff)
        return (mantissa << 1) != 0 ? "not a number" : (negative ? "negative infinity" : "infinite");

    // A long double holds every such value (its own format, or wider).
    auto value = std::ldexp ((long double) mantissa, juce::jmax (exponent, 1) - 16383 - 63);
    if (negative)
        value = -value;
    if (value == std::floor (value) && std::fabs (value) < 1e12L)
        return juce::String ((juce::int64) value) + " Hz";
    char text[32];
    std::snprintf (text, sizeof (text), "%.6Lg", value);
    return juce::String (text) + " Hz";
}

std::optional<juce::String> aiffRateRefusal (const juce::uint8* rate)
{
    if (aiffRateRead (rate) != 0)
        return std::nullopt;
    return "Its sample rate is " + aiffRateText (rate) + ": sample rates of 2 to " + juce::String ((1 << 30) - 1) + " Hz are read.";
}

// Why there is no sound in `dataBytes` of frames of `frameBytes`; else nothing.
std::optional<juce::String> noSoundIn (juce::int64 dataBytes, int frameBytes, const char* chunk)
{
    if (dataBytes >= juce::jmax (1, frameBytes))
        return std::nullopt;
    if (dataBytes == 0)
        return "It holds no sound: its " + juce::String (chunk) + " holds no bytes of sound data.";
    return "It holds no sound: its " + juce::String (chunk) + " holds " + juce::String (dataBytes) + (dataBytes == 1 ? " byte" : " bytes")
           + " of sound data, less than one frame (" + juce::String (frameBytes) + " bytes).";
}

// Why the framework's WAV reader cannot read the sound the format chunk's bytes describe; else
// nothing, with the sample size in the bytes made the container it is read as and `frameBytes` the
// bytes of a frame (0 for sound the Ogg Vorbis reader decodes).
std::optional<juce::String> wavFormatRefusal (juce::MemoryBlock& format, int& frameBytes)
{
    auto* f = static_cast<juce::uint8*> (format.getData());
    const unsigned tag = juce::ByteOrder::littleEndianShort (f);
    auto encoding = tag;
    frameBytes = 0;
    if (tag == 0xfffe)
    {
        if (format.getSize() < 40)
            return juce::String ("Its format chunk is too short for the encoding it names.");
        // A subformat is a format tag in the standard GUID, or the ambisonic one, which holds integers.
        static const juce::uint8 standard[12] = { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
        static const juce::uint8 ambisonic[16] = { 0x01, 0x00, 0x00, 0x00, 0x21, 0x07, 0xd3, 0x11,
                                                   0x86, 0x44, 0xc8, 0xc1, 0xca, 0x00, 0x00, 0x00 };
        if (std::memcmp (f + 24, ambisonic, 16) == 0)
            encoding = 1;
        else if (std::memcmp (f + 28, standard, 12) == 0)
            encoding = juce::ByteOrder::littleEndianInt (f + 24);
        else
            return notRead ("sound of a subformat of its own");
        // The framework's reader takes the channel mask as a signed number and negates it, which a
        // mask of its top bit alone ("all speakers") overflows. A soundboard keeps the first two
        // channels whatever speakers they are for.
        f[23] &= 0x7f;
    }
    else if (isOggVorbisTag (tag))
    {
        return std::nullopt;
    }
    if (encoding != 1 && encoding != 3)
        return notRead (wavSoundOf (encoding));

    int container = 0;
    const int bits = juce::ByteOrder::littleEndianShort (f + 14);
    if (auto refusal = sampleSizeRefusal (bits, encoding == 3, container))
        return refusal;
    const unsigned channels = juce::ByteOrder::littleEndianShort (f + 2);
    if (auto refusal = channelsRefusal (channels))
        return refusal;
    if (auto refusal = wavRateRefusal (juce::ByteOrder::littleEndianInt (f + 4)))
        return refusal;
    if (container != bits)
    {
        f[14] = (juce::uint8) container;
        f[15] = 0;
    }
    frameBytes = (int) channels * container / 8;
    return std::nullopt;
}

// Why the framework's AIFF reader cannot read the sound the common chunk's bytes describe; else
// nothing, with the sample size in the bytes made the container it is read as and `frameBytes` the
// bytes of a frame. Only an AIFC (`aifc`) has a compression type, after the first 18 bytes; a plain
// AIFF's bytes are cut to those 18, since the reader takes a type from any chunk longer.
std::optional<juce::String> aiffFormatRefusal (juce::MemoryBlock& common, bool aifc, int& frameBytes)
{
    if (! aifc)
        common.setSize (18);
    auto* c = static_cast<juce::uint8*> (common.getData());
    // The reader takes the frame count as a signed 32-bit number. A count of 0 is told once the sound
    // chunk is found (it may be a recording never finished).
    const auto frames = juce::ByteOrder::bigEndianInt (c + 2);
    if (frames > (juce::uint32) INT_MAX)
        return "Its frame count, " + juce::String ((juce::int64) frames) + ", does not fit the reader's (" + juce::String (INT_MAX)
               + " at most).";

    // An AIFC's common chunk of 18 bytes has no compression type: big-endian integers, as the reader takes it.
    bool floating = false;
    if (common.getSize() > 18 && common.getSize() < 22)
        return "Its compression type is cut short: its common chunk ends after " + juce::String ((int) common.getSize() - 18) + " of its 4 bytes.";
    if (common.getSize() >= 22)
    {
        const auto is = [&] (const char* id) { return isId (c + 18, id); };
        if (is ("fl32") || is ("FL32"))
            floating = true;
        else if (is ("fl64") || is ("FL64"))
            return juce::String ("It holds 64-bit floating-point samples, which are not read.");
        else if (is ("ulaw") || is ("ULAW"))
            return notRead (muLaw());
        else if (is ("alaw") || is ("ALAW"))
            return notRead ("A-law sound");
        else if (is ("ima4"))
            return notRead ("IMA ADPCM sound");
        else if (! (is ("NONE") || is ("twos") || is ("sowt")))
        {
            juce::String id;
            for (int i = 0; i < 4; ++i)
                id << (c[18 + i] >= 0x20 && c[18 + i] < 0x7f ? juce::String::charToString ((juce::juce_wchar) c[18 + i]) : juce::String ("?"));
            return notRead ("sound compressed as \"" + id + "\"");
        }
    }

    int container = 0;
    const int bits = juce::ByteOrder::bigEndianShort (c + 6);
    if (auto refusal = sampleSizeRefusal (bits, floating, container))
        return refusal;
    const unsigned channels = juce::ByteOrder::bigEndianShort (c);
    if (auto refusal = channelsRefusal (channels))
        return refusal;
    if (auto refusal = aiffRateRefusal (c + 8))
        return refusal;
    if (container != bits)
    {
        c[6] = 0;
        c[7] = (juce::uint8) container;
    }
    frameBytes = (int) channels * container / 8;
    return std::nullopt;
}

SoundChunks wavChunks (std::unique_ptr<juce::InputStream> in, juce::int64 start, juce::int64 total)
{
    juce::uint8 head[48];
    if (! readAt (*in, start, head, 12) || ! isId (head + 8, "WAVE"))
        return {};

    const auto rf64 = isId (head, "RF64");
    juce::int64 first = start + 12;
    std::optional<juce::uint64> rf64DataLength;
    if (rf64)
    {
        // Its sizes are in the "ds64" chunk that must come first.
        const auto hasSizes = readAt (*in, start + 12, head + 12, 24) && isId (head + 12, "ds64");
        const auto length = hasSizes ? juce::ByteOrder::littleEndianInt (head + 16) : 0;
        if (length < 28)
            return refused ("No sound data was found: it is an RF64 file without the ds64 chunk that gives its sizes.");
        rf64DataLength = juce::ByteOrder::littleEndianInt64 (head + 28);
        first = start + 20 + (juce::int64) length + (length & 1);
    }
    else if (! isId (head, "RIFF"))
    {
        return {};
    }

    const auto found = walk (*in, first, total, false, "fmt ", "data", rf64DataLength);
    if (found.boundReached)
        return refused ("Its sound was not found in its first " + juce::String (mostChunksLookedAt) + " chunks.");
    if (! found.format || ! found.data)
        return refused (found.format ? "No sound data was found in it." : "No format chunk was found in it.");
    juce::String why;
    auto format = formatBytes (*in, *found.format, total, 16, "format chunk", why);
    if (! format)
        return refused (why);
    int frameBytes = 0;
    if (auto refusal = wavFormatRefusal (*format, frameBytes))
        return refused (*refusal);

    const auto dataBytes = (juce::int64) juce::jmin (found.data->length, (juce::uint64) juce::jmax ((juce::int64) 0, total - found.data->body));
    if (const auto following = total - found.data->body;
        found.data->length == 0 && following > 0 && ! chunkAt (*in, found.data->body, total, false))
        return refused (neverFinished ("its data chunk counts 0 bytes", following));
    if (found.data->length > 0 && dataBytes == 0)
        return refused ("It holds no sound: the file ends where its data chunk's " + juce::String (found.data->length) + " bytes would begin.");
    if (auto none = noSoundIn (dataBytes, frameBytes, "data chunk"))
        return refused (*none);
    const auto padded = (juce::int64) (format->getSize() + (format->getSize() & 1));
    const auto riffLength = 4 + 8 + padded + 8 + dataBytes;

    juce::MemoryOutputStream out;
    if (rf64)
    {
        put (out, "RF64");
        out.writeInt (-1);
        put (out, "WAVE");
        put (out, "ds64");
        out.writeInt (28);
        out.writeInt64 (riffLength + 36);
        out.writeInt64 (dataBytes);
        out.writeInt64 (0);
        out.writeInt (0);
    }
    else
    {
        put (out, "RIFF");
        out.writeInt ((int) (juce::uint32) juce::jmin (riffLength, (juce::int64) 0xffffffff));
        put (out, "WAVE");
    }
    putChunk (out, "fmt ", *format, false);
    put (out, "data");
    out.writeInt (rf64 ? -1 : (int) (juce::uint32) dataBytes);
    SoundChunks sound { std::make_unique<HeaderThenData> (out.getMemoryBlock(), std::move (in), found.data->body, dataBytes), {}, dataBytes, {} };
    const unsigned tag = juce::ByteOrder::littleEndianShort (format->getData());
    if (isOggVorbisTag (tag))
        sound.ifRefused = "It holds Ogg Vorbis sound (format tag 0x" + juce::String::toHexString ((int) tag) + ") that could not be decoded.";
    return sound;
}

SoundChunks aiffChunks (std::unique_ptr<juce::InputStream> in, juce::int64 start, juce::int64 total)
{
    juce::uint8 head[12];
    if (! readAt (*in, start, head, 12) || ! isId (head, "FORM") || ! (isId (head + 8, "AIFF") || isId (head + 8, "AIFC")))
        return {};
    const auto aifc = isId (head + 8, "AIFC");
    const auto found = walk (*in, start + 12, total, true, "COMM", "SSND", std::nullopt);
    if (found.boundReached)
        return refused ("Its sound was not found in its first " + juce::String (mostChunksLookedAt) + " chunks.");
    if (! found.format || ! found.data)
        return refused (found.format ? "No sound data was found in it." : "No common chunk was found in it.");
    juce::String why;
    auto format = formatBytes (*in, *found.format, total, 18, "common chunk", why);
    if (! format)
        return refused (why);
    int frameBytes = 0;
    if (auto refusal = aiffFormatRefusal (*format, aifc, frameBytes))
        return refused (*refusal);

    // The sound starts `offset` bytes after the offset and block size.
    const auto& sound = *found.data;
    if (const auto following = total - sound.body; sound.length == 0 && following > 0 && ! chunkAt (*in, sound.body, total, true))
        return refused (neverFinished ("its sound chunk counts 0 bytes of sound", following));
    if (sound.length < 8)
        return refused ("It holds no sound: its sound chunk is " + juce::String (sound.length)
                              + " bytes, too short for the offset and block size that begin it (8 bytes).");
    juce::uint8 offsetBytes[4];
    if (total - sound.body < 8 || ! readAt (*in, sound.body, offsetBytes, 4))
        return refused ("It holds no sound: the file ends inside its sound chunk's offset and block size.");
    const auto offset = (juce::int64) juce::ByteOrder::bigEndianInt (offsetBytes);
    const auto claimed = (juce::int64) sound.length - 8 - offset;
    if (claimed < 0)
        return refused ("It holds no sound: its sound is said to start " + juce::String (offset) + " bytes into a sound chunk that holds "
                              + juce::String ((juce::int64) sound.length - 8) + " after its offset and block size.");
    const auto dataStart = sound.body + 8 + offset;
    const auto dataBytes = juce::jmax ((juce::int64) 0, juce::jmin (claimed, total - dataStart));
    if (const auto following = total - dataStart; claimed == 0 && following > 0 && ! chunkAt (*in, dataStart, total, true))
        return refused (neverFinished ("its sound chunk counts 0 bytes of sound", following));
    if (juce::ByteOrder::bigEndianInt (static_cast<const juce::uint8*> (format->getData()) + 2) == 0)
        return refused (dataBytes > 0 ? "It holds no sound by its header: its frame count is 0 though its sound chunk holds " + bytesText (dataBytes)
                                            + ", as in a recording that was never finished."
                                      : juce::String ("It holds no sound: its frame count is 0."));
    if (claimed > 0 && dataBytes == 0)
        return refused ("It holds no sound: the file ends where its sound chunk's " + juce::String (claimed) + " bytes of sound would begin.");
    if (auto none = noSoundIn (dataBytes, frameBytes, "sound chunk"))
        return refused (*none);
    const auto padded = (juce::int64) (format->getSize() + (format->getSize() & 1));

    juce::MemoryOutputStream out;
    put (out, "FORM");
    out.writeIntBigEndian ((int) juce::jmin (4 + 8 + padded + 16 + dataBytes, (juce::int64) INT_MAX));
    out.write (head + 8, 4);
    putChunk (out, "COMM", *format, true);
    put (out, "SSND");
    out.writeIntBigEndian ((int) (juce::uint32) (8 + dataBytes));
    out.writeIntBigEndian (0);
    out.writeIntBigEndian (0);
    return { std::make_unique<HeaderThenData> (out.getMemoryBlock(), std::move (in), dataStart, dataBytes), {}, dataBytes, {} };
}
} // namespace

SoundChunks soundChunksOf (ChunkedFormat format, std::unique_ptr<juce::InputStream> source)
{
    if (source == nullptr)
        return {};
    const auto start = source->getPosition();
    const auto total = source->getTotalLength();
    if (total < 0)
        return {};
    return format == ChunkedFormat::wav ? wavChunks (std::move (source), start, total) : aiffChunks (std::move (source), start, total);
}

std::optional<ChunkedFormat> chunkedFormatOfBytes (juce::InputStream& source)
{
    juce::uint8 head[12];
    if (source.read (head, 12) != 12)
        return std::nullopt;
    if ((isId (head, "RIFF") || isId (head, "RF64")) && isId (head + 8, "WAVE"))
        return ChunkedFormat::wav;
    if (isId (head, "FORM") && (isId (head + 8, "AIFF") || isId (head + 8, "AIFC")))
        return ChunkedFormat::aiff;
    return std::nullopt;
}

std::optional<ChunkedFormat> chunkedFormatCutShort (const juce::uint8* bytes, int size)
{
    // Whether the bytes from `at` that there are begin `id`.
    const auto begins = [&] (int at, const char* id) { return size <= at || std::memcmp (bytes + at, id, (size_t) juce::jmin (4, size - at)) == 0; };
    if (size <= 0 || size >= 12)
        return std::nullopt;
    if ((begins (0, "RIFF") || begins (0, "RF64")) && begins (8, "WAVE"))
        return ChunkedFormat::wav;
    if (begins (0, "FORM") && (begins (8, "AIFF") || begins (8, "AIFC")))
        return ChunkedFormat::aiff;
    return std::nullopt;
}
