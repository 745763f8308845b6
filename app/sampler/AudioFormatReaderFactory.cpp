#include "sampler/AudioFormatReaderFactory.h"

std::unique_ptr<juce::AudioFormatReader> MemoryAudioFormatReaderFactory::make (juce::AudioFormatManager& manager) const
{
    auto stream = std::make_unique<juce::MemoryInputStream> (data, size, false);

    for (int i = 0; i < manager.getNumKnownFormats(); ++i)
    {
        // A format that accepts the stream takes it over.
        if (auto* reader = manager.getKnownFormat (i)->createReaderFor (stream.get(), false))
        {
            stream.release();
            return std::unique_ptr<juce::AudioFormatReader> (reader);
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
            return std::unique_ptr<juce::AudioFormatReader> (reader);
    }

    return nullptr;
}

std::unique_ptr<AudioFormatReaderFactory> FileAudioFormatReaderFactory::clone() const
{
    return std::make_unique<FileAudioFormatReaderFactory> (file);
}
