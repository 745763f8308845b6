#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>

// Where the MPEG audio in the bytes ends: after the last chain of frames whose headers follow one
// another, each where the one before ends (four in a row, or two up to the end of the bytes), after
// any ID3 tag in front; nothing when the bytes hold no such chain. The framework's MP3 reader takes
// the first frame header it meets anywhere, and random bytes hold one every few kilobytes, so it
// decodes noise from them; a chain of frames is not found by chance.
std::optional<size_t> endOfMpegAudio (const void* data, size_t size);

// The most bytes of a sample file read whole (an MP3 is, to find its frames): far above any sound
// a soundboard plays (50 minutes at 320 kbit/s take 120 MB).
constexpr juce::int64 maxSampleFileBytes = 256ll * 1024 * 1024;

// Where a slot's sound comes from: something that opens a reader for it again and again.
class AudioFormatReaderFactory
{
public:
    virtual ~AudioFormatReaderFactory() = default;

    // Null when no registered format reads the source, when it is a file but not a regular one, and
    // when it holds more than a sample's source may (SampleFrames.h; maxSampleFileBytes for an MP3). The
    // reader's length is the frames the source really holds, not what its header claims: a
    // compressed source is decoded whole to count them the first time, and the count is kept for
    // the same source (a file of the same size and time) by the factory and its clones.
    virtual std::unique_ptr<juce::AudioFormatReader> make (juce::AudioFormatManager& manager) const = 0;
    virtual std::unique_ptr<AudioFormatReaderFactory> clone() const = 0;
};

// What a factory found its source to hold, shared with its clones.
struct HeldLength;

// Bytes in memory that the factory does not own; they must outlive it and its clones.
class MemoryAudioFormatReaderFactory final : public AudioFormatReaderFactory
{
public:
    MemoryAudioFormatReaderFactory (const void* data, size_t size);

    std::unique_ptr<juce::AudioFormatReader> make (juce::AudioFormatManager& manager) const override;
    std::unique_ptr<AudioFormatReaderFactory> clone() const override;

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

    std::unique_ptr<juce::AudioFormatReader> make (juce::AudioFormatManager& manager) const override;
    std::unique_ptr<AudioFormatReaderFactory> clone() const override;

private:
    FileAudioFormatReaderFactory (juce::File file, std::shared_ptr<HeldLength> held);

    juce::File file;
    std::shared_ptr<HeldLength> held;
};
