// Headers of files being recorded, kept up to date while they are written.
#include "recorder/RecordedFileHeader.h"

#include <cstring>
#include <optional>
#include <vector>

void RecordedFileHeader::wrote (juce::int64, const void*, size_t)
{
}

bool RecordedFileHeader::update (juce::AudioFormatWriter& writer, juce::OutputStream&)
{
    return writer.flush();
}

namespace
{
// The first bytes of a file as last written to it: where its header's fields lie. The header is
// taken to start at the file's start, as a recorded file's does.
class FirstBytes
{
public:
    explicit FirstBytes (size_t capacity) : limit (capacity) {}

    void wrote (juce::int64 at, const void* data, size_t numBytes)
    {
        if (at < 0 || at >= (juce::int64) limit)
            return;
        const auto count = juce::jmin (numBytes, limit - (size_t) at);
        if (bytes.size() < (size_t) at + count)
            bytes.resize ((size_t) at + count);
        std::memcpy (bytes.data() + at, data, count);
    }

    bool holds (size_t at, size_t count) const { return at + count <= bytes.size(); }
    bool is (size_t at, const char* id) const { return holds (at, 4) && std::memcmp (bytes.data() + at, id, 4) == 0; }
    const juce::uint8* at (size_t position) const { return bytes.data() + position; }

private:
    size_t limit;
    std::vector<juce::uint8> bytes;
};

bool writeAt (juce::OutputStream& stream, juce::int64 at, const void* data, size_t numBytes)
{
    return stream.setPosition (at) && stream.write (data, numBytes);
}

bool writeBigEndianAt (juce::OutputStream& stream, juce::int64 at, juce::uint32 value)
{
    return stream.setPosition (at) && stream.writeIntBigEndian ((int) value);
}

// An AIFF's container length, frame count and sound chunk length: the framework's writer leaves them
// 0 until it closes, and a file that is never closed then reads as holding no sound.
class AiffHeader final : public RecordedFileHeader
{
public:
    void wrote (juce::int64 at, const void* data, size_t numBytes) override { head.wrote (at, data, numBytes); }

    bool update (juce::AudioFormatWriter& writer, juce::OutputStream& stream) override
    {
        if (! layout)
            layout = findLayout();
        const auto frameBytes = (juce::int64) writer.getNumChannels() * writer.getBitsPerSample() / 8;
        const auto end = stream.getPosition();
        if (! layout || frameBytes <= 0 || end < layout->sound)
            return false;

        // What the file holds now: whole frames, and no pad byte yet after an odd sound chunk.
        const auto frames = juce::jmin ((end - layout->sound) / frameBytes, (juce::int64) 0xffffffff);
        const auto soundEnd = layout->sound + frames * frameBytes;
        const auto clamp = [] (juce::int64 n) { return (juce::uint32) juce::jlimit ((juce::int64) 0, (juce::int64) 0xffffffff, n); };
        const bool updated = writeBigEndianAt (stream, 4, clamp (soundEnd - 8))
                             && writeBigEndianAt (stream, layout->frameCount, (juce::uint32) frames)
                             && writeBigEndianAt (stream, layout->soundLength, clamp (soundEnd - layout->soundLength - 4));
        return stream.setPosition (end) && updated;
    }

private:
    struct Layout
    {
        juce::int64 frameCount;  // the common chunk's frame count
        juce::int64 soundLength; // the sound chunk's length
        juce::int64 sound;       // where the sound data starts
    };

    // Where the fields lie in the header the writer wrote: its chunks up to the sound chunk.
    std::optional<Layout> findLayout() const
    {
        if (! head.is (0, "FORM") || ! (head.is (8, "AIFF") || head.is (8, "AIFC")))
            return std::nullopt;
        std::optional<juce::int64> frameCount;
        for (size_t at = 12; head.holds (at, 8);)
        {
            const auto length = (size_t) juce::ByteOrder::bigEndianInt (head.at (at + 4));
            const auto body = at + 8;
            if (head.is (at, "COMM"))
                frameCount = (juce::int64) body + 2;
            else if (head.is (at, "SSND"))
            {
                if (! frameCount || ! head.holds (body, 4))
                    return std::nullopt;
                const auto offset = (juce::int64) juce::ByteOrder::bigEndianInt (head.at (body));
                return Layout { *frameCount, (juce::int64) at + 4, (juce::int64) body + 8 + offset };
            }
            at = body + length + (length & 1);
        }
        return std::nullopt;
    }

    FirstBytes head { 4096 };
    std::optional<Layout> layout;
};

// A FLAC's total samples: the framework's writer gives them to the stream's first block only when
// it closes (0 means "not known", which some readers take as endless). The frames that reached the
// stream are counted from their headers as the encoder writes them, a whole frame at a time.
class FlacHeader final : public RecordedFileHeader
{
public:
    void wrote (juce::int64 at, const void* data, size_t numBytes) override
    {
        head.wrote (at, data, numBytes);
        const auto* bytes = static_cast<const juce::uint8*> (data);
        // A frame starts with its sync code; no metadata block can (its first byte is its type).
        if (at >= 4 && numBytes >= 6 && bytes[0] == 0xff && (bytes[1] & 0xfe) == 0xf8)
            samples += blockSizeOf (bytes, numBytes);
    }

    bool update (juce::AudioFormatWriter&, juce::OutputStream& stream) override
    {
        // "fLaC", then the stream-info block (type 0, 34 bytes), whose bytes 13 to 17 end in the
        // 36-bit total samples.
        if (! head.is (0, "fLaC") || ! head.holds (8, 34) || (*head.at (4) & 0x7f) != 0
            || juce::ByteOrder::bigEndianInt (head.at (4)) % 0x1000000 != 34)
            return false;
        const auto end = stream.getPosition();
        const juce::uint8 field[5] = { (juce::uint8) ((*head.at (21) & 0xf0) | ((samples >> 32) & 0x0f)), (juce::uint8) (samples >> 24),
                                       (juce::uint8) (samples >> 16), (juce::uint8) (samples >> 8), (juce::uint8) samples };
        const bool updated = writeAt (stream, 21, field, sizeof (field));
        return stream.setPosition (end) && updated;
    }

private:
    // The samples of the frame whose header starts `bytes`; 0 for a reserved code.
    static juce::uint64 blockSizeOf (const juce::uint8* bytes, size_t numBytes)
    {
        const int code = bytes[2] >> 4;
        if (code == 1)
            return 192;
        if (code >= 2 && code <= 5)
            return 576u << (code - 2);
        if (code >= 8)
            return 256u << (code - 8);
        if (code != 6 && code != 7)
            return 0;

        // The size follows the frame's number, coded in 1 to 7 bytes as UTF-8 is: a first byte of
        // n leading ones (n from 2) leads n bytes.
        int ones = 0;
        for (auto lead = bytes[4]; (lead & 0x80) != 0 && ones < 8; lead = (juce::uint8) (lead << 1))
            ++ones;
        if (ones == 1 || ones == 8)
            return 0;
        const auto at = (size_t) (4 + juce::jmax (1, ones));
        if (code == 6)
            return at < numBytes ? (juce::uint64) bytes[at] + 1 : 0;
        return at + 1 < numBytes ? (((juce::uint64) bytes[at] << 8) | bytes[at + 1]) + 1 : 0;
    }

    FirstBytes head { 64 };
    juce::uint64 samples = 0;
};
} // namespace

std::unique_ptr<RecordedFileHeader> recordedFileHeaderFor (const juce::AudioFormat& format)
{
    if (dynamic_cast<const juce::AiffAudioFormat*> (&format) != nullptr)
        return std::make_unique<AiffHeader>();
    if (dynamic_cast<const juce::FlacAudioFormat*> (&format) != nullptr)
        return std::make_unique<FlacHeader>();
    return std::make_unique<RecordedFileHeader>();
}
