/*
 * Produces test-signal samples as a function of sample time alone: a sine, noise derived from the
 * seed and the time, a looped WAV file, or silence. The constructor decodes a file signal once
 * into a shared vector of samples. If decoding yields nothing, the signal becomes silence, so
 * sample never meets an empty file. addTo mixes the signal into an interleaved buffer by calling
 * sample for each frame.
 */
#include "hal/SignalSource.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace pravel::hal
{
namespace
{
// Scrambles a 64-bit value so that neighbouring inputs, such as consecutive sample times, give
// very different outputs for the noise signal.
uint64_t mix (uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Builds an unsigned little-endian integer of 1 to 4 bytes, starting from the last byte: the bytes
// 0x34 0x12 with bytes = 2 give 0x1234.
uint32_t readLE (const unsigned char* p, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}
} // namespace

SignalSource::SignalSource (const TestSignal& signal)
    : kind (signal.kind), frequency (signal.frequency), amplitude (signal.amplitude), seed (signal.seed)
{
    // A file that cannot be decoded turns the signal into silence here. This keeps file non-null
    // whenever kind is file, which sample relies on when it dereferences it and takes a modulo by
    // its size.
    if (kind == TestSignal::Kind::file)
    {
        auto samples = readWaveFile (signal.filePath);
        if (samples.empty())
        {
            std::fprintf (stderr, "Audio server: cannot read the test signal file %s\n", signal.filePath.c_str());
            kind = TestSignal::Kind::silence;
        }
        else
            file = std::make_shared<const std::vector<float>> (std::move (samples));
    }
}

float SignalSource::sample (SInt64 t, double sampleRate) const
{
    switch (kind)
    {
        case TestSignal::Kind::sine:
        {
            // The phase from the whole cycles removed, so precision does not fall as time grows.
            const double cycles = frequency * (double) t / sampleRate;
            return amplitude * (float) std::sin (2.0 * M_PI * (cycles - std::floor (cycles)));
        }
        case TestSignal::Kind::noise:
        {
            // Seed and sample time are combined and then mixed, so every reader asking for the
            // same time gets the same noise value.
            const uint64_t r = mix (seed * 0x100000001B3ull ^ (uint64_t) t);
            // The top 53 bits of the mix are scaled and shifted into a range centred on zero
            // before the amplitude is applied.
            return amplitude * (float) ((double) (r >> 11) * (2.0 / 9007199254740992.0) - 1.0);
        }
        case TestSignal::Kind::file:
        {
            const auto& samples = *file;
            const SInt64 n = (SInt64) samples.size();
            // The double modulo keeps the index in range for negative times as well: with 100
            // samples, t = -1 gives ((-1 % 100) + 100) % 100 = 99, so the file loops in both
            // directions.
            return amplitude * samples[(size_t) (((t % n) + n) % n)];
        }
        case TestSignal::Kind::silence: break;
    }
    return 0.0f;
}

void SignalSource::addTo (float* out, UInt32 stride, UInt32 frames, SInt64 sampleTime, double sampleRate, float gain) const
{
    // A silent signal or a zero gain leaves out untouched, without computing any sample.
    if (isSilent() || gain == 0.0f)
        return;
    // Frame f lands at out[f * stride]. Passing the channel count as stride and a pointer to one
    // channel therefore mixes into only that channel of an interleaved buffer.
    for (UInt32 f = 0; f < frames; ++f)
        out[f * stride] += gain * sample (sampleTime + f, sampleRate);
}

// Reads the whole file, walks its RIFF chunks to find the format and the data, and then decodes
// the first channel of every frame. An unreadable file, a missing chunk or an unsupported format
// gives an empty vector.
std::vector<float> readWaveFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    if (! in)
        return {};
    std::vector<unsigned char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    // The 12-byte header must start with RIFF and have WAVE at offset 8 before any chunk is
    // examined.
    if (bytes.size() < 12 || std::memcmp (bytes.data(), "RIFF", 4) != 0 || std::memcmp (bytes.data() + 8, "WAVE", 4) != 0)
        return {};

    uint32_t format = 0, channels = 0, bits = 0;
    const unsigned char* data = nullptr;
    size_t dataSize = 0;
    for (size_t pos = 12; pos + 8 <= bytes.size();)
    {
        const uint32_t chunkSize = readLE (&bytes[pos + 4], 4);
        const size_t body = pos + 8;
        // A chunk that claims more bytes than remain ends the walk. Comparing against the
        // remaining size keeps the check from overflowing when chunkSize is large.
        if (chunkSize > bytes.size() - body)
            break;
        if (std::memcmp (&bytes[pos], "fmt ", 4) == 0 && chunkSize >= 16)
        {
            format = readLE (&bytes[body], 2);
            channels = readLE (&bytes[body + 2], 2);
            // The format tag is at offset 0 of the fmt body, the channel count at 2 and the bits
            // per sample at 14. A later fmt chunk overwrites an earlier one.
            bits = readLE (&bytes[body + 14], 2);
        }
        else if (std::memcmp (&bytes[pos], "data", 4) == 0)
        {
            data = &bytes[body];
            dataSize = chunkSize;
        }
        // Chunk bodies are padded to an even length, so an odd size skips one extra byte: a 9-byte
        // chunk at pos 12 moves pos to 12 + 8 + 9 + 1 = 30.
        pos = body + chunkSize + (chunkSize & 1);
    }

    const bool floats = format == 3 && bits == 32;
    const bool integers = format == 1 && (bits == 16 || bits == 24 || bits == 32);
    if (data == nullptr || channels == 0 || channels > 64 || ! (floats || integers))
        return {};

    // Only the first bits / 8 bytes of each frame are decoded, which is channel 0. The loop
    // condition drops a trailing partial frame.
    const size_t frameBytes = channels * (bits / 8);
    std::vector<float> samples;
    samples.reserve (dataSize / frameBytes);
    for (size_t offset = 0; offset + frameBytes <= dataSize; offset += frameBytes)
    {
        const unsigned char* p = data + offset;
        if (floats)
        {
            float v;
            std::memcpy (&v, p, 4);
            // Non-finite floats become 0, so NaN or infinity never reaches the mixed output.
            samples.push_back (std::isfinite (v) ? v : 0.0f);
        }
        else
        {
            const int shift = 32 - (int) bits;
            // Shifting the sample to the top of 32 bits and reading it as signed extends its sign:
            // the 16-bit value 0xFFFF shifts to 0xFFFF0000, which is -65536, and dividing gives
            // about -0.00003.
            const auto raw = (int32_t) (readLE (p, (int) bits / 8) << shift);
            samples.push_back ((float) raw / 2147483648.0f);
        }
    }
    return samples;
}
} // namespace pravel::hal
