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

        // Writes the tag frame for the frames encoded so far over the first frame, so a file that is
        // never closed still tells its readers its length. False before there is a frame to replace.
        bool flush() override;

        // The encoder, for reading its settings back.
        lame_t getEncoder() const noexcept { return encoder; }

    private:
        // The frames whose every byte was written, followed through the encoder's output as it is
        // written (a frame's bytes come over several writes, and the last ones written may be a
        // frame's first bytes only).
        class FrameWalk
        {
        public:
            void wrote (const juce::uint8* bytes, size_t numBytes) noexcept;
            juce::int64 complete = 0;

        private:
            juce::uint8 header[4] {};
            int headerBytes = 0;
            juce::int64 bytesLeft = 0; // of the frame whose header was read
            bool lost = false;         // bytes that are not a frame: nothing is counted any more
        };

        void finish();
        // Writes the tag frame over the first frame; `onDisk` counts in the tag only the frames
        // written whole, since the encoder counts some whose bytes it still holds.
        bool writeTag (bool onDisk);

        const int vbrQuality, cbrBitrate;
        lame_t encoder = nullptr;
        juce::MemoryBlock mp3Buffer, silenceBuffer;
        juce::int64 startPosition = 0;
        FrameWalk frames;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Writer)
    };

private:
    const int cbrEncoderQuality;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LAMEEncoderRealTimeAudioFormat)
};
