#include "recorder/LAMEEncoderRealTimeAudioFormat.h"

#include <cmath>

namespace
{
constexpr const char* mp3FormatName = "MP3 file";
// LAME's own bound for one call's output: 1.25 bytes per sample and channel plus 7200.
constexpr int encoderSlack = 7200;
} // namespace

LAMEEncoderRealTimeAudioFormat::LAMEEncoderRealTimeAudioFormat (int cbrQuality)
    : juce::AudioFormat (mp3FormatName, ".mp3"), cbrEncoderQuality (cbrQuality)
{
}

LAMEEncoderRealTimeAudioFormat::~LAMEEncoderRealTimeAudioFormat() = default;

juce::StringArray LAMEEncoderRealTimeAudioFormat::getQualityOptions()
{
    juce::StringArray options;
    for (int q = 0; q <= 9; ++q)
        options.add ("VBR quality " + juce::String (q) + (q == 0 ? " (best)" : q == 4 ? " (normal)" : q == 9 ? " (smallest)" : ""));

    for (int rate : { 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 })
        options.add (juce::String (rate) + " Kb/s CBR");

    return options;
}

juce::AudioFormatWriter* LAMEEncoderRealTimeAudioFormat::createWriterFor (juce::OutputStream* streamToWriteTo, double sampleRate,
                                                                          unsigned int numberOfChannels, int bitsPerSample,
                                                                          const juce::StringPairArray&, int qualityOptionIndex)
{
    if (streamToWriteTo == nullptr || numberOfChannels == 0 || numberOfChannels > 2)
        return nullptr;

    const auto options = getQualityOptions();
    const auto text = juce::isPositiveAndBelow (qualityOptionIndex, options.size()) ? options[qualityOptionIndex] : juce::String();

    int vbrQuality = 4, cbrBitrate = 0;
    if (text.contains ("VBR"))
        vbrQuality = text.retainCharacters ("0123456789").getIntValue();
    else
        cbrBitrate = text.getIntValue();

    return new Writer (streamToWriteTo, sampleRate, numberOfChannels, bitsPerSample, vbrQuality, cbrBitrate, cbrEncoderQuality);
}

LAMEEncoderRealTimeAudioFormat::Writer::Writer (juce::OutputStream* destStream, double rate, unsigned int channels,
                                                int bits, int vbrQ, int cbrRate, int cbrEncoderQuality)
    : juce::AudioFormatWriter (destStream, mp3FormatName, rate, channels, bits), vbrQuality (vbrQ), cbrBitrate (cbrRate)
{
    usesFloatingPointData = false;
    startPosition = output->getPosition();

    encoder = lame_init();
    if (encoder == nullptr)
        return;

    const auto encoderRate = (int) std::lrint (rate); // halves to even
    lame_set_in_samplerate (encoder, encoderRate);
    lame_set_out_samplerate (encoder, encoderRate);

    if (cbrBitrate != 0)
    {
        lame_set_VBR (encoder, vbr_off);
        lame_set_brate (encoder, cbrBitrate);
        lame_set_quality (encoder, cbrEncoderQuality);
    }
    else
    {
        lame_set_VBR (encoder, vbr_default);
        lame_set_VBR_q (encoder, vbrQuality);
        lame_set_quality (encoder, vbrQuality);
        lame_set_VBR_quality (encoder, (float) vbrQuality);
    }

    lame_set_mode (encoder, channels < 2 ? MONO : STEREO);
    lame_set_num_channels (encoder, (int) channels);
    lame_init_params (encoder); // a failed set-up shows as failing writes
}

LAMEEncoderRealTimeAudioFormat::Writer::~Writer()
{
    finish();

    if (encoder != nullptr)
        lame_close (encoder);
}

bool LAMEEncoderRealTimeAudioFormat::Writer::write (const int** samplesToWrite, int numSamples)
{
    if (encoder == nullptr || numSamples < 0)
        return false;

    const auto channels = (int) numChannels;
    const auto needed = (size_t) (channels * encoderSlack + (int) ((float) numSamples * ((float) channels * 1.25f)));
    if (mp3Buffer.getSize() < needed)
        mp3Buffer.setSize (needed);

    const int* right = nullptr;
    if (channels < 2)
    {
        // Sized for a whole channel of samples: the encoder is handed a full second channel.
        const auto silenceBytes = (size_t) numSamples * sizeof (int);
        if (silenceBuffer.getSize() < silenceBytes)
            silenceBuffer.setSize (silenceBytes);
        silenceBuffer.fillWith (0);
        right = static_cast<const int*> (silenceBuffer.getData());
    }
    else
    {
        right = samplesToWrite[1];
    }

    const auto bytes = lame_encode_buffer_int (encoder, samplesToWrite[0], right, numSamples,
                                               static_cast<unsigned char*> (mp3Buffer.getData()), (int) mp3Buffer.getSize());
    if (bytes < 0)
        return false;

    return output->write (mp3Buffer.getData(), (size_t) bytes);
}

void LAMEEncoderRealTimeAudioFormat::Writer::finish()
{
    if (encoder == nullptr || output == nullptr)
        return;

    if (mp3Buffer.getSize() < (size_t) encoderSlack)
        mp3Buffer.setSize ((size_t) encoderSlack);

    auto* bytes = static_cast<unsigned char*> (mp3Buffer.getData());
    const auto flushed = lame_encode_flush (encoder, bytes, (int) mp3Buffer.getSize());
    if (flushed > 0)
        output->write (bytes, (size_t) flushed);

    // The encoder began the file with a blank frame; its final tag frame (length, delay, padding)
    // replaces it where the stream can seek back.
    const auto tagSize = lame_get_lametag_frame (encoder, bytes, mp3Buffer.getSize());
    const auto end = output->getPosition();
    if (tagSize == 0 || tagSize > mp3Buffer.getSize() || end - startPosition < (juce::int64) tagSize)
        return;

    if (output->setPosition (startPosition))
    {
        output->write (bytes, tagSize);
        output->flush();
        output->setPosition (end);
    }
}
