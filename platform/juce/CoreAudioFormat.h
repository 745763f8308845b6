#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace juce
{
// The framework's Core Audio file format exists only on Apple systems. This stand-in keeps its name
// and file extensions so that it can be offered and chosen, but it has no bit depths, no qualities,
// and reads and writes nothing: every writer request is refused.
class CoreAudioFormat : public AudioFormat
{
public:
    static constexpr const char* formatName = "CoreAudio supported file";

    CoreAudioFormat();
    ~CoreAudioFormat() override;

    Array<int> getPossibleSampleRates() override { return {}; }
    Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return false; }
    bool canDoMono() override { return false; }
    bool canHandleFile (const File&) override { return false; }

    AudioFormatReader* createReaderFor (InputStream*, bool) override { return nullptr; }

    using AudioFormat::createWriterFor;
    AudioFormatWriter* createWriterFor (OutputStream*, double, unsigned int, int, const StringPairArray&, int) override
    {
        return nullptr;
    }
};
} // namespace juce
