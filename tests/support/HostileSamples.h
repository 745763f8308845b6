#pragma once

// Sample files from outside in the shapes that cost a reader most for their size.

#include <juce_core/juce_core.h>

#include <FLAC/stream_encoder.h>

#include <vector>

namespace hostile
{
// Mono 16-bit FLAC at 44.1 kHz of `blocks` blocks of `blockFrames` equal samples: each block is one
// constant subframe of a few bytes, so the file is tiny for the values it holds. False when the
// encoder fails.
inline bool writeConstantFlac (const juce::File& file, int blocks, unsigned blockFrames)
{
    auto* encoder = FLAC__stream_encoder_new();
    if (encoder == nullptr)
        return false;
    // Blocks beyond 16,384 frames are outside the streamable subset.
    FLAC__stream_encoder_set_streamable_subset (encoder, false);
    FLAC__stream_encoder_set_channels (encoder, 1);
    FLAC__stream_encoder_set_bits_per_sample (encoder, 16);
    FLAC__stream_encoder_set_sample_rate (encoder, 44100);
    FLAC__stream_encoder_set_compression_level (encoder, 0);
    FLAC__stream_encoder_set_blocksize (encoder, blockFrames);
    bool written = FLAC__stream_encoder_init_file (encoder, file.getFullPathName().toRawUTF8(), nullptr, nullptr)
                   == FLAC__STREAM_ENCODER_INIT_STATUS_OK;
    const std::vector<FLAC__int32> block (blockFrames, 1000);
    for (int b = 0; written && b < blocks; ++b)
        written = FLAC__stream_encoder_process_interleaved (encoder, block.data(), blockFrames);
    written = FLAC__stream_encoder_finish (encoder) && written;
    FLAC__stream_encoder_delete (encoder);
    return written;
}
} // namespace hostile
