// An Ogg Vorbis writer over libvorbis and libogg whose flush writes out every packet encoded so far.
#include "recorder/OggVorbisRecorderFormat.h"

#include <vorbis/vorbisenc.h>

namespace
{
class Writer final : public juce::AudioFormatWriter
{
public:
    Writer (juce::OutputStream* out, double rate, unsigned int channels, unsigned int bits, int qualityIndex)
        : juce::AudioFormatWriter (out, "Ogg-Vorbis file", rate, channels, bits)
    {
        usesFloatingPointData = false;
        vorbis_info_init (&info);
        if (vorbis_encode_init_vbr (&info, (long) channels, (long) rate, juce::jlimit (0.0f, 1.0f, (float) qualityIndex * 0.1f)) != 0)
            return;

        vorbis_comment_init (&comment);
        vorbis_analysis_init (&dsp, &info);
        vorbis_block_init (&dsp, &block);
        ogg_stream_init (&stream, juce::Random::getSystemRandom().nextInt());

        ogg_packet identification, comments, codebooks;
        vorbis_analysis_headerout (&dsp, &comment, &identification, &comments, &codebooks);
        ogg_stream_packetin (&stream, &identification);
        ogg_stream_packetin (&stream, &comments);
        ogg_stream_packetin (&stream, &codebooks);
        // The headers on pages of their own, as a stream must begin.
        ok = writePages (true);
        started = true;
    }

    ~Writer() override
    {
        if (! started)
        {
            vorbis_info_clear (&info);
            output = nullptr; // the caller keeps the stream of a writer it never got
            return;
        }

        // No more samples: the last packets and the end-of-stream page.
        if (ok && output != nullptr)
        {
            vorbis_analysis_wrote (&dsp, 0);
            encode();
            writePages (true);
        }
        ogg_stream_clear (&stream);
        vorbis_block_clear (&block);
        vorbis_dsp_clear (&dsp);
        vorbis_comment_clear (&comment);
        vorbis_info_clear (&info);
        if (output != nullptr)
            output->flush();
    }

    bool isReady() const noexcept { return started && ok; }

    // A writer that is not handed out leaves its stream to the caller.
    void disown() noexcept { output = nullptr; }

    bool write (const int** samples, int numSamples) override
    {
        if (! ok || numSamples < 0)
            return false;
        if (numSamples == 0)
            return true;

        constexpr double scale = 1.0 / 0x80000000u;
        auto** buffer = vorbis_analysis_buffer (&dsp, numSamples);
        for (int ch = 0; ch < (int) numChannels; ++ch)
            if (buffer[ch] != nullptr)
                for (int i = 0; i < numSamples; ++i)
                    buffer[ch][i] = samples[ch] != nullptr ? (float) (samples[ch][i] * scale) : 0.0f;

        vorbis_analysis_wrote (&dsp, numSamples);
        encode();
        return ok = writePages (false);
    }

    // Every packet encoded so far onto a page and out to the stream (the encoder still holds the
    // samples of the block it has not finished).
    bool flush() override { return ok && (ok = writePages (true)); }

private:
    void encode()
    {
        while (vorbis_analysis_blockout (&dsp, &block) == 1)
        {
            vorbis_analysis (&block, nullptr);
            vorbis_bitrate_addblock (&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket (&dsp, &packet) == 1)
                ogg_stream_packetin (&stream, &packet);
        }
    }

    // Full pages, or with `all` every packet waiting.
    bool writePages (bool all)
    {
        ogg_page page;
        while ((all ? ogg_stream_flush (&stream, &page) : ogg_stream_pageout (&stream, &page)) != 0)
            if (! output->write (page.header, (size_t) page.header_len) || ! output->write (page.body, (size_t) page.body_len))
                return false;
        return true;
    }

    vorbis_info info {};
    vorbis_comment comment {};
    vorbis_dsp_state dsp {};
    vorbis_block block {};
    ogg_stream_state stream {};
    bool started = false, ok = false;

    JUCE_DECLARE_NON_COPYABLE (Writer)
};
} // namespace

juce::AudioFormatWriter* OggVorbisRecorderFormat::createWriterFor (juce::OutputStream* out, double sampleRate, unsigned int numberOfChannels,
                                                                   int bitsPerSample, const juce::StringPairArray&, int qualityOptionIndex)
{
    if (out == nullptr || numberOfChannels == 0)
        return nullptr;

    auto writer = std::make_unique<Writer> (out, sampleRate, numberOfChannels, (unsigned int) bitsPerSample, qualityOptionIndex);
    if (writer->isReady())
        return writer.release();
    writer->disown();
    return nullptr;
}
