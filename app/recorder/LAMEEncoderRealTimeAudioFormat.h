#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <lame/lame.h>

// A write-only MP3 format that encodes through LAME while the audio arrives: each block goes to the
// encoder and its bytes straight to the output stream, so a file is complete as soon as it closes.
class LAMEEncoderRealTimeAudioFormat : public juce::AudioFormat
{
public:
    // cbrQuality: LAME's encoder quality (0 best and slowest to 9) for the constant bit rates.
    explicit LAMEEncoderRealTimeAudioFormat (int cbrQuality = defaultCbrEncoderQuality);
    ~LAMEEncoderRealTimeAudioFormat() override;

    bool canHandleFile (const juce::File&) override { return false; }
    juce::Array<int> getPossibleSampleRates() override { return { 32000, 44100, 48000 }; }
    juce::Array<int> getPossibleBitDepths() override { return { 16 }; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }
    juce::StringArray getQualityOptions() override;

    juce::AudioFormatReader* createReaderFor (juce::InputStream*, bool) override { return nullptr; }

    // Null without a stream, and for more than two channels (LAME would keep only the first two).
    // On success the writer owns the stream; on failure the caller still does.
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* streamToWriteTo, double sampleRate,
                                              unsigned int numberOfChannels, int bitsPerSample,
                                              const juce::StringPairArray& metadataValues,
                                              int qualityOptionIndex) override;
    using juce::AudioFormat::createWriterFor;

    // LAME's default: fast enough for one writer thread to keep up with a take of many streams.
    static constexpr int defaultCbrEncoderQuality = 3;

    class Writer : public juce::AudioFormatWriter
    {
    public:
        Writer (juce::OutputStream* destStream, double sampleRate, unsigned int numberOfChannels,
                int bitsPerSample, int vbrQuality, int cbrBitrate, int cbrEncoderQuality);
        // Ends the file: what the encoder still holds, then the final tag frame over the blank first one.
        ~Writer() override;

        bool write (const int** samplesToWrite, int numSamples) override;

        // The encoder, for reading its settings back.
        lame_t getEncoder() const noexcept { return encoder; }

    private:
        void finish();

        const int vbrQuality, cbrBitrate;
        lame_t encoder = nullptr;
        juce::MemoryBlock mp3Buffer, silenceBuffer;
        juce::int64 startPosition = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Writer)
    };

private:
    const int cbrEncoderQuality;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LAMEEncoderRealTimeAudioFormat)
};
