#include "sampler/AudioFormatReaderFactory.h"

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
} // namespace

std::unique_ptr<juce::AudioFormatReader> MemoryAudioFormatReaderFactory::make (juce::AudioFormatManager& manager) const
{
    auto stream = std::make_unique<juce::MemoryInputStream> (data, size, false);

    for (int i = 0; i < manager.getNumKnownFormats(); ++i)
    {
        // A format that accepts the stream takes it over.
        auto* format = manager.getKnownFormat (i);
        if (auto* reader = format->createReaderFor (stream.get(), false))
        {
            stream.release();
            return heldToItsBytes (*format, reader);
        }

        stream->setPosition (0);
    }

    return nullptr;
}

std::unique_ptr<AudioFormatReaderFactory> MemoryAudioFormatReaderFactory::clone() const
{
    return std::make_unique<MemoryAudioFormatReaderFactory> (data, size);
}

std::unique_ptr<juce::AudioFormatReader> FileAudioFormatReaderFactory::make (juce::AudioFormatManager& manager) const
{
    for (int i = 0; i < manager.getNumKnownFormats(); ++i)
    {
        auto* format = manager.getKnownFormat (i);

        if (! format->canHandleFile (file))
            continue;

        auto stream = std::make_unique<juce::FileInputStream> (file);

        if (! stream->openedOk())
            continue;

        if (auto* reader = format->createReaderFor (stream.release(), true))
            return heldToItsBytes (*format, reader);
    }

    return nullptr;
}

std::unique_ptr<AudioFormatReaderFactory> FileAudioFormatReaderFactory::clone() const
{
    return std::make_unique<FileAudioFormatReaderFactory> (file);
}
