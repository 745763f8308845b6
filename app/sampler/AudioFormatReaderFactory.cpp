#include "sampler/AudioFormatReaderFactory.h"

#include "juce/OutsideText.h"
#include "sampler/SampleFrames.h"
#include "sampler/SoundChunks.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include <functional>
#include <mutex>
#include <optional>

namespace
{
struct MpegFrame
{
    int version, layer, sampleRateIndex; // what every frame of one stream shares
    int mode;                            // 3: one channel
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
    return MpegFrame { version, layer, sampleRateIndex, (p[3] >> 6) & 3, length };
}

// The samples one frame decodes to.
juce::int64 samplesIn (const MpegFrame& frame)
{
    if (frame.layer == 3)
        return 384;
    return frame.layer == 1 && frame.version != 3 ? 576 : 1152;
}

// Whether a layer III frame carries a "Xing" or "Info" length tag where its side information ends.
bool holdsLengthTag (const juce::uint8* frame, size_t available)
{
    const auto head = mpegFrameAt (frame);
    if (! head || head->layer != 1)
        return false;
    const auto mono = head->mode == 3;
    const size_t at = 4 + (head->version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17));
    return at + 4 <= available && (std::memcmp (frame + at, "Xing", 4) == 0 || std::memcmp (frame + at, "Info", 4) == 0);
}

// The bytes an ID3v2 tag takes, from its 10-byte header (which begins "ID3"): the header, the size
// it gives in four 7-bit bytes, and a footer when flagged. Nothing when a size byte uses its 8th bit.
std::optional<size_t> id3v2TagBytes (const juce::uint8* h)
{
    if (((h[6] | h[7] | h[8] | h[9]) & 0x80) != 0)
        return std::nullopt;
    const size_t tagSize = ((size_t) h[6] << 21) | ((size_t) h[7] << 14) | ((size_t) h[8] << 7) | h[9];
    return 10 + tagSize + ((h[5] & 0x10) != 0 ? 10 : 0);
}

bool isMp3Format (const juce::AudioFormat& format)
{
    return dynamic_cast<const juce::MP3AudioFormat*> (&format) != nullptr;
}

// FLAC's stream information holds the sample rate in 20 bits; the framework's reader takes any above 0.
constexpr int mostFlacRate = (1 << 20) - 1;

// Why the framework's FLAC reader refused the stream from `start`, when its stream information gives
// a sample rate of 0: the reader refuses one of no rate before a factory sees it. Else empty. The
// stream may begin with ID3v2 tags, which the reader skips.
juce::String flacRefusal (juce::InputStream& in, juce::int64 start)
{
    juce::uint8 head[21];
    for (auto at = start;;)
    {
        if (! in.setPosition (at) || in.read (head, (int) sizeof (head)) != (int) sizeof (head))
            return {};
        if (std::memcmp (head, "ID3", 3) != 0)
            break;
        const auto tag = id3v2TagBytes (head);
        if (! tag)
            return {};
        at += (juce::int64) *tag;
    }
    // "fLaC", then the stream information's block: its type (0) and length (34 bytes), two block and
    // two frame sizes, and the rate's 20 bits.
    const auto streamInfo = std::memcmp (head, "fLaC", 4) == 0 && (head[4] & 0x7f) == 0 && head[5] == 0 && head[6] == 0 && head[7] == 34;
    if (! streamInfo || head[18] != 0 || head[19] != 0 || (head[20] & 0xf0) != 0)
        return {};
    return "Its sample rate is 0 Hz: sample rates of 1 to " + juce::String (mostFlacRate) + " Hz are read.";
}
} // namespace

int mpegFrameLength (const juce::uint8* header)
{
    const auto frame = mpegFrameAt (header);
    return frame ? frame->length : 0;
}

std::optional<MpegAudio> mpegAudioIn (const void* data, size_t size)
{
    const auto* bytes = static_cast<const juce::uint8*> (data);
    if (bytes == nullptr)
        return std::nullopt;

    size_t start = 0;
    // ID3v2 tags in front.
    while (start + 10 <= size && std::memcmp (bytes + start, "ID3", 3) == 0)
    {
        const auto tag = id3v2TagBytes (bytes + start);
        if (! tag)
            return std::nullopt;
        start += *tag;
    }

    std::optional<MpegAudio> audio;
    for (size_t first = start; first + 4 <= size;)
    {
        const auto head = mpegFrameAt (bytes + first);
        if (! head)
        {
            ++first;
            continue;
        }

        int frames = 1;
        auto samples = samplesIn (*head);
        auto next = first + (size_t) head->length;
        while (next + 4 <= size)
        {
            const auto frame = mpegFrameAt (bytes + next);
            if (! frame || frame->version != head->version || frame->layer != head->layer
                || frame->sampleRateIndex != head->sampleRateIndex)
                break;
            ++frames;
            samples += samplesIn (*frame);
            next += (size_t) frame->length;
        }

        if (frames >= 4 || (frames >= 2 && next == size))
        {
            // The decoder takes a length tag in its first frame for a tag, not for sound.
            if (! audio && holdsLengthTag (bytes + first, size - first))
                samples -= samplesIn (*head);
            audio = MpegAudio { juce::jmin (next, size), (audio ? audio->frames : 0) + samples };
            first = next;
        }
        else
        {
            ++first;
        }
    }
    return audio;
}

// What a factory found its source to hold, for the source as it was then (the format that read it
// and which bytes it was).
struct HeldLength
{
    struct Source
    {
        juce::String format;
        SampleSource bytes;
        bool operator== (const Source& o) const { return format == o.format && bytes == o.bytes; }
    };

    std::mutex lock;
    std::optional<Source> source;
    juce::int64 frames = 0;
};

namespace
{
using StreamOpener = std::function<std::unique_ptr<juce::InputStream>()>;

// The reader's stream: for MP3, only up to the end of the last chain of frames (a trailing tag, or
// junk after the audio, is never decoded as sound); nothing when the bytes hold no MPEG stream
// however many frames the framework's lenient reader would find in them.
std::unique_ptr<juce::InputStream> audioOf (const juce::AudioFormat& format, std::unique_ptr<juce::InputStream> stream,
                                            const std::optional<MpegAudio>& mpeg)
{
    if (stream == nullptr || ! isMp3Format (format))
        return stream;
    if (! mpeg)
        return nullptr;
    return std::make_unique<juce::SubregionStream> (stream.release(), 0, (juce::int64) mpeg->end, true);
}

std::optional<ChunkedFormat> chunkedFormatOf (const juce::AudioFormat& format)
{
    if (dynamic_cast<const juce::WavAudioFormat*> (&format) != nullptr)
        return ChunkedFormat::wav;
    if (dynamic_cast<const juce::AiffAudioFormat*> (&format) != nullptr)
        return ChunkedFormat::aiff;
    return std::nullopt;
}

std::unique_ptr<juce::AudioFormatReader> readerFor (juce::AudioFormat& format, std::unique_ptr<juce::InputStream> stream, juce::String* why)
{
    // A WAV or AIFF file is read for its sound alone, up to what its bytes hold: a header may claim
    // more than there is (a recording never closed, a copy cut short), and the reader would pad the
    // rest with silence, up to gigabytes.
    std::optional<juce::int64> dataBytes;
    juce::String ifRefused;
    if (const auto chunked = chunkedFormatOf (format))
    {
        auto sound = soundChunksOf (*chunked, std::move (stream));
        if (why != nullptr && sound.why.isNotEmpty())
            *why = sound.why;
        stream = std::move (sound.stream);
        dataBytes = sound.dataBytes;
        ifRefused = sound.ifRefused;
    }
    if (stream == nullptr)
        return nullptr;

    // A format that accepts the stream takes it over.
    const auto start = stream->getPosition();
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (stream.get(), false));
    if (reader == nullptr)
    {
        if (why != nullptr && ifRefused.isEmpty() && dynamic_cast<juce::FlacAudioFormat*> (&format) != nullptr)
            ifRefused = flacRefusal (*stream, start);
        if (why != nullptr && ifRefused.isNotEmpty())
            *why = ifRefused;
        return nullptr;
    }
    stream.release();

    const auto bytesPerFrame = (juce::int64) reader->numChannels * reader->bitsPerSample / 8;
    if (dataBytes && bytesPerFrame > 0)
        reader->lengthInSamples = juce::jmin (reader->lengthInSamples, *dataBytes / bytesPerFrame);
    return reader;
}

// The frames a compressed source holds by its decoder's own end of data, counting no further than
// `limit`: an MP3's frames as found in its bytes, a FLAC or Ogg Vorbis stream decoded through its
// codec (the framework's FLAC reader serves no frame past its header's length); the header's claim
// for any other format.
juce::int64 framesHeld (juce::AudioFormat& format, const juce::AudioFormatReader& reader, const StreamOpener& openAgain,
                        const std::optional<MpegAudio>& mpeg, juce::int64 limit)
{
    if (isMp3Format (format))
        return mpeg ? mpeg->frames : 0;
    if (auto stream = openAgain())
        if (const auto frames = codecFramesIn (format, *stream, limit))
            return dynamic_cast<juce::FlacAudioFormat*> (&format) != nullptr ? juce::jmin (*frames, reader.lengthInSamples) : *frames;
    return reader.lengthInSamples;
}

juce::String durationOf (juce::int64 frames, double rate)
{
    const auto seconds = rate > 0.0 ? (juce::int64) ((double) frames / rate) : 0;
    return (seconds >= 60 ? juce::String (seconds / 60) + " min " : juce::String()) + juce::String (seconds % 60) + " s";
}

// Why a reader gives no sound, whatever its format: one of no channel or of no sample rate. Reading
// one of no channel writes through channel pointers that do not exist (the framework's MP3 reader,
// led past its data by its first frame's length tag before it decoded a frame, makes one), and a
// sample's length in seconds divides by its rate.
std::optional<juce::String> soundlessReader (const juce::AudioFormatReader& reader)
{
    if (reader.numChannels == 0)
        return juce::String ("Its reader finds 0 channels in it: a sound of one channel or more is read.");
    const auto rate = reader.sampleRate;
    if (rate > 0.0 && std::isfinite (rate))
        return std::nullopt;
    juce::String value;
    if (std::isnan (rate))
        value = "not a number";
    else if (std::isinf (rate))
        value = rate > 0.0 ? "infinite" : "negative infinity";
    else if (rate == std::floor (rate) && rate > -1e15)
        value = juce::String ((juce::int64) rate) + " Hz";
    else
    {
        char text[32];
        std::snprintf (text, sizeof (text), "%.6g", rate);
        value = juce::String (text) + " Hz";
    }
    return "Its reader finds a sample rate of " + value + " in it: a sound at a sample rate above 0 Hz is read.";
}

// Why a source past the bound of one source is refused: what it holds against the bound. A
// compressed one's count stops just past it.
juce::String pastTheBound (const juce::AudioFormatReader& reader, juce::int64 frames, bool counted)
{
    const auto channels = (juce::int64) reader.numChannels;
    const auto rate = juce::String (juce::roundToInt (reader.sampleRate)) + " Hz";
    return "A sample may hold " + juce::String (maxSourceValues) + " values at most, its frames times its channels ("
           + juce::File::descriptionOfSizeInBytes (maxSourceValues * (juce::int64) sizeof (float)) + " as floats): this one holds "
           + (counted ? juce::String (frames * channels) + " (" : juce::String ("more (")) + juce::String (channels)
           + (channels == 1 ? " channel of " : " channels of ") + (counted ? "" : "more than ") + durationOf (frames, reader.sampleRate)
           + " at " + rate + ").";
}

// The reader with the length its source really holds; null when that is more than a sample's source
// may hold, with the reason in `why` when given. A compressed source is counted once (framesHeld),
// and what it held is kept for the factory's later readers of the same unchanged source.
std::unique_ptr<juce::AudioFormatReader> heldToItsFrames (std::unique_ptr<juce::AudioFormatReader> reader, juce::AudioFormat& format,
                                                          const StreamOpener& openAgain, const std::optional<MpegAudio>& mpeg,
                                                          HeldLength& held, const std::optional<SampleSource>& bytes, juce::String* why)
{
    if (reader == nullptr)
        return nullptr;
    if (auto refusal = soundlessReader (*reader))
    {
        if (why != nullptr)
            *why = *refusal;
        return nullptr;
    }
    if (reader->numChannels > maxSourceChannels)
    {
        if (why != nullptr)
            *why = "A sample's source may have " + juce::String (maxSourceChannels) + " channels at most: this one has "
                   + juce::String (reader->numChannels) + ".";
        return nullptr;
    }

    const auto mostFrames = maxSourceValues / juce::jmax (1, (int) reader->numChannels);
    auto frames = reader->lengthInSamples;
    if (format.isCompressed())
    {
        std::optional<HeldLength::Source> source;
        if (bytes)
            source = HeldLength::Source { format.getFormatName(), *bytes };

        std::optional<juce::int64> known;
        {
            const std::lock_guard<std::mutex> guard (held.lock);
            if (source && held.source == source)
                known = held.frames;
        }

        if (known)
        {
            frames = *known;
        }
        else
        {
            frames = framesHeld (format, *reader, openAgain, mpeg, mostFrames + 1);
            const std::lock_guard<std::mutex> guard (held.lock);
            held.source = source;
            held.frames = frames;
        }
    }

    if (frames > mostFrames)
    {
        if (why != nullptr)
            *why = pastTheBound (*reader, frames, ! format.isCompressed() || isMp3Format (format));
        return nullptr;
    }
    // The reader's length becomes what its source holds, longer than a claim too: the framework's MP3
    // and Ogg Vorbis readers decode what the stream holds whatever their length says (an MP3's may be
    // estimated from its first frame's size).
    reader->lengthInSamples = frames;
    return reader;
}

// Why a file that no format read was refused, told by its name and its first bytes: a WAV or AIFF
// file under a name its format does not take (the readers are chosen by the name), the first bytes
// of one alone, or bytes of another kind under a WAV or AIFF name. Else empty.
juce::String refusalByName (juce::AudioFormatManager& manager, const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};
    const auto kind = chunkedFormatOfBytes (in);
    juce::uint8 head[12];
    const auto held = in.setPosition (0) ? in.read (head, 12) : 0;
    const auto cutShort = chunkedFormatCutShort (head, held);
    for (int i = 0; i < manager.getNumKnownFormats(); ++i)
    {
        auto* format = manager.getKnownFormat (i);
        const auto named = chunkedFormatOf (*format);
        if (! named)
            continue;
        const auto takesName = format->canHandleFile (file);
        if (! kind && takesName && cutShort == named)
            return "It is cut short: it ends after " + juce::String (held) + " of the 12 bytes that begin "
                   + (*named == ChunkedFormat::wav ? "a WAV" : "an AIFF") + " file.";
        if (! kind && takesName)
            return *named == ChunkedFormat::wav
                       ? "It is not a WAV file: its first bytes are not \"RIFF\" or \"RF64\" followed by \"WAVE\"."
                       : "It is not an AIFF file: its first bytes are not \"FORM\" followed by \"AIFF\" or \"AIFC\".";
        if (named != kind || takesName)
            continue;
        const auto extension = file.getFileExtension();
        return "It is " + juce::String (*kind == ChunkedFormat::wav ? "a WAV" : "an AIFF") + " file, but its name "
               + (extension.isEmpty() ? juce::String ("has no extension") : "ends in \"" + extension + "\"")
               + ": such a file is read when its name ends in " + format->getFileExtensions().joinIntoString (" or ") + ".";
    }
    return {};
}

// Why a source of no bytes is refused: a recorder ended before it wrote anything leaves one.
juce::String emptySource() { return "It is empty: it holds 0 bytes."; }

// Which regular file a path names now; nothing for anything but a regular file (a pipe or a device
// would be read without end).
std::optional<SampleSource> regularFile (const juce::File& file)
{
    struct stat info {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return std::nullopt;
    SampleSource source;
    source.path = file.getFullPathName();
    source.device = (juce::int64) info.st_dev;
    source.inode = (juce::int64) info.st_ino;
    source.bytes = (juce::int64) info.st_size;
    source.modified = (juce::int64) info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec;
    source.changed = (juce::int64) info.st_ctim.tv_sec * 1000000000 + info.st_ctim.tv_nsec;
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

std::unique_ptr<juce::AudioFormatReader> MemoryAudioFormatReaderFactory::make (juce::AudioFormatManager& manager, juce::String* why) const
{
    if (why != nullptr)
        why->clear();
    if (size == 0)
    {
        if (why != nullptr)
            *why = emptySource();
        return nullptr;
    }
    for (int i = 0; i < manager.getNumKnownFormats(); ++i)
    {
        auto* format = manager.getKnownFormat (i);
        const auto mpeg = isMp3Format (*format) ? mpegAudioIn (data, size) : std::nullopt;
        const StreamOpener stream = [&] { return std::make_unique<juce::MemoryInputStream> (data, size, false); };
        if (auto reader = readerFor (*format, audioOf (*format, stream(), mpeg), why))
        {
            // What a format tried before this one found is no reason now.
            if (why != nullptr)
                why->clear();
            return heldToItsFrames (std::move (reader), *format, stream, mpeg, *held, source(), why);
        }
    }

    return nullptr;
}

std::optional<SampleSource> MemoryAudioFormatReaderFactory::source() const
{
    SampleSource bytes;
    bytes.data = data;
    bytes.bytes = (juce::int64) size;
    return bytes;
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

std::unique_ptr<juce::AudioFormatReader> FileAudioFormatReaderFactory::make (juce::AudioFormatManager& manager, juce::String* why) const
{
    if (why != nullptr)
        why->clear();
    const auto bytes = regularFile (file);
    if (! bytes)
        return nullptr;
    if (bytes->bytes == 0)
    {
        if (why != nullptr)
            *why = emptySource();
        return nullptr;
    }

    for (int i = 0; i < manager.getNumKnownFormats(); ++i)
    {
        auto* format = manager.getKnownFormat (i);

        if (! format->canHandleFile (file))
            continue;

        // The frames of an MP3 are looked for in its bytes, read whole (and so bounded) once here.
        std::optional<MpegAudio> mpeg;
        if (isMp3Format (*format))
        {
            juce::MemoryBlock whole;
            juce::String problem;
            if (bytes->bytes > maxSampleFileBytes || ! pravel::platform::outside::readFile (file, maxSampleFileBytes, whole, problem))
                continue;
            mpeg = mpegAudioIn (whole.getData(), whole.getSize());
        }

        const StreamOpener stream = [&]() -> std::unique_ptr<juce::InputStream>
        {
            auto in = std::make_unique<juce::FileInputStream> (file);
            if (! in->openedOk())
                return nullptr;
            return in;
        };
        if (auto reader = readerFor (*format, audioOf (*format, stream(), mpeg), why))
        {
            if (why != nullptr)
                why->clear();
            return heldToItsFrames (std::move (reader), *format, stream, mpeg, *held, bytes, why);
        }
    }

    if (why != nullptr && why->isEmpty())
        *why = refusalByName (manager, file);
    return nullptr;
}

std::optional<SampleSource> FileAudioFormatReaderFactory::source() const
{
    return regularFile (file);
}

std::unique_ptr<AudioFormatReaderFactory> FileAudioFormatReaderFactory::clone() const
{
    return std::unique_ptr<AudioFormatReaderFactory> (new FileAudioFormatReaderFactory (file, held));
}
