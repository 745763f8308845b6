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

// Where a slot's sound comes from: something that opens a reader for it again and again.
class AudioFormatReaderFactory
{
public:
    virtual ~AudioFormatReaderFactory() = default;

    // Null when no registered format reads the source.
    virtual std::unique_ptr<juce::AudioFormatReader> make (juce::AudioFormatManager& manager) const = 0;
    virtual std::unique_ptr<AudioFormatReaderFactory> clone() const = 0;
};

// Bytes in memory that the factory does not own; they must outlive it and its clones.
class MemoryAudioFormatReaderFactory final : public AudioFormatReaderFactory
{
public:
    MemoryAudioFormatReaderFactory (const void* data, size_t size) : data (data), size (size) {}

    std::unique_ptr<juce::AudioFormatReader> make (juce::AudioFormatManager& manager) const override;
    std::unique_ptr<AudioFormatReaderFactory> clone() const override;

private:
    const void* data;
    size_t size;
};

class FileAudioFormatReaderFactory final : public AudioFormatReaderFactory
{
public:
    explicit FileAudioFormatReaderFactory (juce::File file) : file (std::move (file)) {}

    std::unique_ptr<juce::AudioFormatReader> make (juce::AudioFormatManager& manager) const override;
    std::unique_ptr<AudioFormatReaderFactory> clone() const override;

private:
    juce::File file;
};
