#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>

// The MPEG audio in the bytes: the chains of frames whose headers follow one another, each where the
// one before ends (four in a row, or two up to the end of the bytes), after any ID3 tag in front;
// nothing when the bytes hold no such chain. The framework's MP3 reader takes the first frame header
// it meets anywhere, and random bytes hold one every few kilobytes, so it decodes noise from them; a
// chain of frames is not found by chance.
struct MpegAudio
{
    size_t end;         // after the last chain's last frame
    juce::int64 frames; // the sample frames its frames decode to (a length tag's frame holds none)
};
std::optional<MpegAudio> mpegAudioIn (const void* data, size_t size);

// The bytes of the MPEG audio frame whose four header bytes these are; 0 when they are no frame
// header.
int mpegFrameLength (const juce::uint8* header);

// The most bytes of a sample file read whole (an MP3 is, to find its frames): far above any sound
// a soundboard plays (50 minutes at 320 kbit/s take 120 MB).
constexpr juce::int64 maxSampleFileBytes = 256ll * 1024 * 1024;

// Which bytes a factory reads, as they are now: two equal ones are the same unchanged source. A file
// replaced by another of the same size and time (within the file system's time step, or copied with
// its time kept) is another file (device and inode) or a changed one (its status change time, which
// nobody can set).
struct SampleSource
{
    const void* data = nullptr; // bytes in memory
    juce::String path;          // a file
    juce::int64 device = 0, inode = 0, bytes = 0, modified = 0, changed = 0;

    bool operator== (const SampleSource& o) const
    {
        return data == o.data && path == o.path && device == o.device && inode == o.inode && bytes == o.bytes
               && modified == o.modified && changed == o.changed;
    }
    bool operator!= (const SampleSource& o) const { return ! (*this == o); }
};

// Where a slot's sound comes from: something that opens a reader for it again and again.
class AudioFormatReaderFactory
{
public:
    virtual ~AudioFormatReaderFactory() = default;

    // Null when no registered format reads the source, when it is a file but not a regular one, when
    // it is empty, when the reader a format makes has no channel or no sample rate (above 0 and
    // finite), and when it holds more than a sample's source may (SampleFrames.h; maxSampleFileBytes
    // for an MP3). The reader's length is the frames the source really holds, not what its header
    // claims: a compressed source is counted to its decoder's end of data the first time, and the
    // count is kept for the same unchanged source by the factory and its clones. A WAV or AIFF reader
    // sees the file's sound alone (SoundChunks.h). With `why` given, a source refused for a bound it
    // passes, for being empty, for a reader of no channel or rate (a FLAC's rate of 0 too), a WAV or
    // AIFF the readers cannot read, a file of one named as another, the first bytes of one alone, or
    // other bytes under a WAV or AIFF name says why there (else, and when a reader is made, it is left
    // empty).
    virtual std::unique_ptr<juce::AudioFormatReader> make (juce::AudioFormatManager& manager, juce::String* why) const = 0;
    std::unique_ptr<juce::AudioFormatReader> make (juce::AudioFormatManager& manager) const { return make (manager, nullptr); }
    virtual std::unique_ptr<AudioFormatReaderFactory> clone() const = 0;

    // The source as it is now; nothing when it is not a regular file.
    virtual std::optional<SampleSource> source() const = 0;

    // The same for a factory and its clones (and for no other factory while they live).
    virtual const void* lineage() const = 0;
};

// What a factory found its source to hold, shared with its clones.
struct HeldLength;

// Bytes in memory that the factory does not own; they must outlive it and its clones.
class MemoryAudioFormatReaderFactory final : public AudioFormatReaderFactory
{
public:
    MemoryAudioFormatReaderFactory (const void* data, size_t size);

    using AudioFormatReaderFactory::make;
    std::unique_ptr<juce::AudioFormatReader> make (juce::AudioFormatManager& manager, juce::String* why) const override;
    std::unique_ptr<AudioFormatReaderFactory> clone() const override;
    std::optional<SampleSource> source() const override;
    const void* lineage() const override { return held.get(); }

private:
    MemoryAudioFormatReaderFactory (const void* data, size_t size, std::shared_ptr<HeldLength> held);

    const void* data;
    size_t size;
    std::shared_ptr<HeldLength> held;
};

class FileAudioFormatReaderFactory final : public AudioFormatReaderFactory
{
public:
    explicit FileAudioFormatReaderFactory (juce::File file);

    using AudioFormatReaderFactory::make;
    std::unique_ptr<juce::AudioFormatReader> make (juce::AudioFormatManager& manager, juce::String* why) const override;
    std::unique_ptr<AudioFormatReaderFactory> clone() const override;
    std::optional<SampleSource> source() const override;
    const void* lineage() const override { return held.get(); }

private:
    FileAudioFormatReaderFactory (juce::File file, std::shared_ptr<HeldLength> held);

    juce::File file;
    std::shared_ptr<HeldLength> held;
};
