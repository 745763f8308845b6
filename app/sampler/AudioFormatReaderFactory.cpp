#include "sampler/AudioFormatReaderFactory.h"

#include "juce/OutsideText.h"
#include "sampler/SampleFrames.h"

#include <sys/stat.h>

#include <functional>
#include <mutex>
#include <optional>

namespace
{
// An uncompressed file's header may claim more audio than the file holds (a recording that was never
// closed, a copy cut short); the reader pads the rest with silence, so the claim alone would size the
// decoded sample, up to gigabytes. The length is held to the frames the bytes can carry.
std::unique_ptr<juce::AudioFormatReader> heldToItsBytes (juce::AudioFormat& format, juce::AudioFormatReader* reader)
{
    std::unique_ptr<juce::AudioFormatReader> owned (reader);
    if (owned == nullptr || format.isCompressed() || owned->input == nullptr)
        return owned;

    const auto bytesPerFrame = (juce::int64) owned->numChannels * owned->bitsPerSample / 8;
    const auto bytes = owned->input->getTotalLength();
    if (bytesPerFrame > 0 && bytes >= 0)
        owned->lengthInSamples = juce::jmin (owned->lengthInSamples, bytes / bytesPerFrame);
    return owned;
}

struct MpegFrame
{
    int version, layer, sampleRateIndex; // what every frame of one stream shares
    int length;
};

std::optional<MpegFrame> mpegFrameAt (const juce::uint8* p)
{
    if (p[0] != 0xff || (p[1] & 0xe0) != 0xe0)
        return std::nullopt;
    const int version = (p[1] >> 3) & 3; // 0 MPEG 2.5, 2 MPEG 2, 3 MPEG 1
    const int layer = (p[1] >> 1) & 3;   // 1 layer III, 2 layer II, 3 layer I
    const int bitrateIndex = p[2] >> 4;
    const int sampleRateIndex = (p[2] >> 2) & 3;
    const int padding = (p[2] >> 1) & 1;
    if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || sampleRateIndex == 3 || (p[3] & 3) == 2)
        return std::nullopt;

    static constexpr short kbps[5][14] = {
        { 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 }, // MPEG 1 layer I
        { 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },    // MPEG 1 layer II
        { 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 },     // MPEG 1 layer III
        { 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },    // MPEG 2 and 2.5 layer I
        { 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },         // MPEG 2 and 2.5 layers II, III
    };
    static constexpr int rates[4][3] = { { 11025, 12000, 8000 }, {}, { 22050, 24000, 16000 }, { 44100, 48000, 32000 } };

    const bool mpeg1 = version == 3;
    const int table = mpeg1 ? 3 - layer : (layer == 3 ? 3 : 4);
    const int bitrate = kbps[table][bitrateIndex - 1] * 1000;
    const int rate = rates[version][sampleRateIndex];
    int length;
    if (layer == 3)
        length = (12 * bitrate / rate + padding) * 4;
    else if (layer == 1 && ! mpeg1)
        length = 72 * bitrate / rate + padding;
    else
        length = 144 * bitrate / rate + padding;
    return MpegFrame { version, layer, sampleRateIndex, length };
}

bool isMp3Format (const juce::AudioFormat& format)
{
    return dynamic_cast<const juce::MP3AudioFormat*> (&format) != nullptr;
}
} // namespace

std::optional<size_t> endOfMpegAudio (const void* data, size_t size)
{
    const auto* bytes = static_cast<const juce::uint8*> (data);
    if (bytes == nullptr)
        return std::nullopt;

    size_t start = 0;
    // ID3v2 tags in front, each with its size in four 7-bit bytes (and a footer when flagged).
    while (start + 10 <= size && bytes[start] == 'I' && bytes[start + 1] == 'D' && bytes[start + 2] == '3')
    {
        const auto* h = bytes + start;
        if (((h[6] | h[7] | h[8] | h[9]) & 0x80) != 0)
            return std::nullopt;
        const size_t tagSize = ((size_t) h[6] << 21) | ((size_t) h[7] << 14) | ((size_t) h[8] << 7) | h[9];
        start += 10 + tagSize + ((h[5] & 0x10) != 0 ? 10 : 0);
    }

    std::optional<size_t> end;
    for (size_t first = start; first + 4 <= size;)
    {
        const auto head = mpegFrameAt (bytes + first);
        if (! head)
        {
            ++first;
            continue;
        }

        int frames = 1;
        auto next = first + (size_t) head->length;
        while (next + 4 <= size)
        {
            const auto frame = mpegFrameAt (bytes + next);
            if (! frame || frame->version != head->version || frame->layer != head->layer
                || frame->sampleRateIndex != head->sampleRateIndex)
                break;
            ++frames;
            next += (size_t) frame->length;
        }

        if (frames >= 4 || (frames >= 2 && next == size))
        {
            end = juce::jmin (next, size);
            first = next;
        }
        else
        {
            ++first;
        }
    }
    return end;
}

// What a factory found its source to hold, for the source as it was then (the format that read it,
// and for a file its size and modification time).
struct HeldLength
{
    struct Source
    {
        juce::String format;
        juce::int64 bytes = 0, modified = 0;
        bool operator== (const Source& o) const { return format == o.format && bytes == o.bytes && modified == o.modified; }
    };

    std::mutex lock;
    std::optional<Source> source;
    juce::int64 frames = 0;
};

namespace
{
using Opener = std::function<std::unique_ptr<juce::AudioFormatReader>()>;

// The reader's stream: for MP3, only up to the end of the last chain of frames (a trailing tag, or
// junk after the audio, is never decoded as sound); nothing when the bytes hold no MPEG stream
// however many frames the framework's lenient reader would find in them.
std::unique_ptr<juce::InputStream> audioOf (const juce::AudioFormat& format, std::unique_ptr<juce::InputStream> stream,
                                            std::optional<size_t> mpegEnd)
{
    if (stream == nullptr || ! isMp3Format (format))
        return stream;
    if (! mpegEnd)
        return nullptr;
    return std::make_unique<juce::SubregionStream> (stream.release(), 0, (juce::int64) *mpegEnd, true);
}

std::unique_ptr<juce::AudioFormatReader> readerFor (juce::AudioFormat& format, std::unique_ptr<juce::InputStream> stream)
{
    if (stream == nullptr)
        return nullptr;
    // A format that accepts the stream takes it over.
    auto* reader = format.createReaderFor (stream.get(), false);
    if (reader != nullptr)
        stream.release();
    return heldToItsBytes (format, reader);
}

// The reader with the length its source really holds; null when that is more than a sample's source
// may hold. A compressed source is decoded once through a reader of its own (the one handed out
// starts at the beginning), and what it held is kept for the factory's later readers of the same
// source.
std::unique_ptr<juce::AudioFormatReader> heldToItsFrames (std::unique_ptr<juce::AudioFormatReader> reader, juce::AudioFormat& format,
                                                          const Opener& openAgain, HeldLength& held, HeldLength::Source source)
{
    if (reader == nullptr || reader->numChannels > maxSourceChannels)
        return nullptr;

    const auto mostFrames = maxSourceValues / juce::jmax (1, (int) reader->numChannels);
    auto frames = reader->lengthInSamples;
    if (format.isCompressed())
    {
        source.format = format.getFormatName();
        std::optional<juce::int64> known;
        {
            const std::lock_guard<std::mutex> guard (held.lock);
            if (held.source == source)
                known = held.frames;
        }

        if (known)
        {
            frames = *known;
        }
        else
        {
            const auto probe = openAgain();
            frames = probe != nullptr ? decodeHeldFrames (*probe, juce::jmin (reader->lengthInSamples, mostFrames + 1)) : 0;
            const std::lock_guard<std::mutex> guard (held.lock);
            held.source = source;
            held.frames = frames;
        }
    }

    if (frames > mostFrames)
        return nullptr;
    reader->lengthInSamples = juce::jmin (reader->lengthInSamples, frames);
    return reader;
}

// A sample file's size and modification time; nothing for anything but a regular file (a pipe or a
// device would be read without end).
std::optional<HeldLength::Source> regularFile (const juce::File& file)
{
    struct stat info {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return std::nullopt;
    HeldLength::Source source;
    source.bytes = (juce::int64) info.st_size;
    source.modified = (juce::int64) info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec;
    return source;
}
} // namespace

MemoryAudioFormatReaderFactory::MemoryAudioFormatReaderFactory (const void* d, size_t s)
    : MemoryAudioFormatReaderFactory (d, s, std::make_shared<HeldLength>())
{
}

MemoryAudioFormatReaderFactory::MemoryAudioFormatReaderFactory (const void* d, size_t s, std::shared_ptr<HeldLength> h)
    : data (d), size (s), held (std::move (h))
{
}

std::unique_ptr<juce::AudioFormatReader> MemoryAudioFormatReaderFactory::make (juce::AudioFormatManager& manager) const
{
    for (int i = 0; i < manager.getNumKnownFormats(); ++i)
    {
        auto* format = manager.getKnownFormat (i);
        const auto mpegEnd = isMp3Format (*format) ? endOfMpegAudio (data, size) : std::nullopt;
        const Opener open = [&] { return readerFor (*format, audioOf (*format, std::make_unique<juce::MemoryInputStream> (data, size, false), mpegEnd)); };
        if (auto reader = open())
            return heldToItsFrames (std::move (reader), *format, open, *held, { {}, (juce::int64) size, 0 });
    }

    return nullptr;
}

std::unique_ptr<AudioFormatReaderFactory> MemoryAudioFormatReaderFactory::clone() const
{
    return std::unique_ptr<AudioFormatReaderFactory> (new MemoryAudioFormatReaderFactory (data, size, held));
}

FileAudioFormatReaderFactory::FileAudioFormatReaderFactory (juce::File f)
    : FileAudioFormatReaderFactory (std::move (f), std::make_shared<HeldLength>())
{
}

FileAudioFormatReaderFactory::FileAudioFormatReaderFactory (juce::File f, std::shared_ptr<HeldLength> h)
    : file (std::move (f)), held (std::move (h))
{
}

std::unique_ptr<juce::AudioFormatReader> FileAudioFormatReaderFactory::make (juce::AudioFormatManager& manager) const
{
    const auto source = regularFile (file);
    if (! source)
        return nullptr;

    for (int i = 0; i < manager.getNumKnownFormats(); ++i)
    {
        auto* format = manager.getKnownFormat (i);

        if (! format->canHandleFile (file))
            continue;

        // The frames of an MP3 are looked for in its bytes, read whole (and so bounded) once here.
        std::optional<size_t> mpegEnd;
        if (isMp3Format (*format))
        {
            juce::MemoryBlock bytes;
            juce::String problem;
            if (source->bytes > maxSampleFileBytes || ! pravel::platform::outside::readFile (file, maxSampleFileBytes, bytes, problem))
                continue;
            mpegEnd = endOfMpegAudio (bytes.getData(), bytes.getSize());
        }

        const Opener open = [&]() -> std::unique_ptr<juce::AudioFormatReader>
        {
            auto stream = std::make_unique<juce::FileInputStream> (file);
            if (! stream->openedOk())
                return nullptr;
            return readerFor (*format, audioOf (*format, std::move (stream), mpegEnd));
        };
        if (auto reader = open())
            return heldToItsFrames (std::move (reader), *format, open, *held, *source);
    }

    return nullptr;
}

std::unique_ptr<AudioFormatReaderFactory> FileAudioFormatReaderFactory::clone() const
{
    return std::unique_ptr<AudioFormatReaderFactory> (new FileAudioFormatReaderFactory (file, held));
}
