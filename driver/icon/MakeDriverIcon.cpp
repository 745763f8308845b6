// Draws the driver's icon (a loop around a wave on a rounded tile) and writes it as an .icns file
// holding one 128x128 PNG. Self-contained: the PNG uses stored deflate blocks, so no zlib is needed.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
constexpr int kSize = 128;

using Bytes = std::vector<std::uint8_t>;

// Writes v most significant byte first, as PNG lengths and CRCs, the zlib trailer and icns sizes
// all need: 129 becomes 00 00 00 81.
void putBE32 (Bytes& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back ((std::uint8_t) (v >> shift));
}

// Bitwise CRC-32 as PNG uses for chunks, without a lookup table; inverting on entry and exit lets
// a caller pass an earlier result to continue a running CRC.
std::uint32_t crc32 (const std::uint8_t* data, size_t size, std::uint32_t crc = 0)
{
    crc = ~crc;
    for (size_t i = 0; i < size; ++i)
    {
        crc ^= data[i];
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is XORed in only then, without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Adler-32 of the uncompressed data, which the zlib stream needs after its deflate blocks;
// reducing both sums modulo 65521 after each byte keeps them from overflowing.
std::uint32_t adler32 (const Bytes& data)
{
    std::uint32_t a = 1, b = 0;
    for (auto byte : data)
    {
        a = (a + byte) % 65521u;
        b = (b + a) % 65521u;
    }
    return (b << 16) | a;
}

// The length counts only the data, while the CRC covers type and data but not the length, which is
// why type and data are first gathered in body.
void putChunk (Bytes& png, const char* type, const Bytes& data)
{
    putBE32 (png, (std::uint32_t) data.size());
    Bytes body (type, type + 4);
    body.insert (body.end(), data.begin(), data.end());
    png.insert (png.end(), body.begin(), body.end());
    putBE32 (png, crc32 (body.data(), body.size()));
}

// zlib stream of stored (uncompressed) deflate blocks.
Bytes zlibStored (const Bytes& raw)
{
    // Two-byte zlib header; read as a big-endian number it is a multiple of 31, which zlib checks.
    Bytes out { 0x78, 0x01 };
    size_t pos = 0;
    // A do-while so empty input still gets one final block of length zero. Blocks carry at most
    // 65535 bytes, so the 65664 raw bytes of the image take two blocks: 65535 and 129.
    do
    {
        const size_t len = std::min<size_t> (65535, raw.size() - pos);
        const bool last = pos + len == raw.size();
        out.push_back (last ? 1 : 0);
        out.push_back ((std::uint8_t) (len & 0xFF));
        out.push_back ((std::uint8_t) (len >> 8));
        // NLEN is the one's complement of LEN, both little-endian: for 129, LEN is 81 00 and NLEN
        // 7E FF.
        out.push_back ((std::uint8_t) (~len & 0xFF));
        out.push_back ((std::uint8_t) ((~len >> 8) & 0xFF));
        out.insert (out.end(), raw.begin() + (long) pos, raw.begin() + (long) (pos + len));
        pos += len;
    } while (pos < raw.size());
    putBE32 (out, adler32 (raw));
    return out;
}

struct Rgba
{
    float r, g, b, a;
};

// Source-over on non-premultiplied colours: each channel is the alpha-weighted sum divided by the
// result alpha. Two fully transparent inputs give transparent black instead of a division by zero.
Rgba over (Rgba dst, Rgba src)
{
    const float a = src.a + dst.a * (1.0f - src.a);
    if (a <= 0.0f)
        return { 0, 0, 0, 0 };
    auto mix = [&] (float s, float d) { return (s * src.a + d * dst.a * (1.0f - src.a)) / a; };
    return { mix (src.r, dst.r), mix (src.g, dst.g), mix (src.b, dst.b), a };
}

// Turns a signed distance to an edge into alpha with a one-pixel ramp: -0.5 or further inside
// gives 1, 0.5 or further outside 0, the edge itself 0.5.
float coverage (float distanceOutside)
{
    return std::clamp (0.5f - distanceOutside, 0.0f, 1.0f);
}

Rgba pixel (float x, float y)
{
    const float c = kSize / 2.0f;
    Rgba colour { 0, 0, 0, 0 };

    // Rounded tile with a vertical gradient.
    const float half = kSize / 2.0f - 4.0f, radius = 24.0f;
    // Signed distance to a square spanning 4 to 124 with corners of radius 24. At the centre tile
    // is -24, fully covered; at (124.5, 64) qx is 24.5 and tile 0.5, so coverage is 0.
    const float qx = std::max (std::fabs (x - c) - (half - radius), 0.0f);
    const float qy = std::max (std::fabs (y - c) - (half - radius), 0.0f);
    const float tile = std::sqrt (qx * qx + qy * qy) - radius;
    const float t = y / kSize;
    colour = over (colour, { 0.10f + 0.08f * t, 0.16f + 0.10f * t, 0.32f + 0.22f * t, coverage (tile) });

    // The loop: a ring.
    const float d = std::sqrt ((x - c) * (x - c) + (y - c) * (y - c));
    // A ring of radius 40 and half-width 5, covering distances 35 to 45 from the centre.
    colour = over (colour, { 0.55f, 0.85f, 1.0f, coverage (std::fabs (d - 40.0f) - 5.0f) });

    // The wave inside it.
    if (std::fabs (x - c) < 30.0f)
    {
        // Over the 60 px span the sine argument runs from -1.5π to 1.5π: one and a half periods of
        // amplitude 14 around the centre line.
        const float wave = c + 14.0f * std::sin ((x - c) / 30.0f * 3.14159265f * 1.5f);
        colour = over (colour, { 1.0f, 1.0f, 1.0f, coverage (std::fabs (y - wave) - 3.0f) });
    }
    return colour;
}

Bytes drawPng()
{
    Bytes raw;
    // Each row is a filter-type byte then 128 RGBA pixels: 128 × 513 = 65664 bytes.
    raw.reserve ((size_t) kSize * (kSize * 4 + 1));
    for (int y = 0; y < kSize; ++y)
    {
        raw.push_back (0); // no filter
        for (int x = 0; x < kSize; ++x)
        {
            // 4x supersampling for smooth edges.
            Rgba sum { 0, 0, 0, 0 };
            for (int sy = 0; sy < 2; ++sy)
                for (int sx = 0; sx < 2; ++sx)
                {
                    // Samples sit at offsets 0.25 and 0.75. Colours are summed premultiplied so
                    // transparent samples add none, then divided by the summed alpha, since PNG
                    // stores straight alpha.
                    const Rgba p = pixel ((float) x + 0.25f + 0.5f * (float) sx, (float) y + 0.25f + 0.5f * (float) sy);
                    sum.r += p.r * p.a;
                    sum.g += p.g * p.a;
                    sum.b += p.b * p.a;
                    sum.a += p.a;
                }
            const float a = sum.a / 4.0f;
            auto channel = [&] (float premultiplied) {
                return (std::uint8_t) std::lround (std::clamp (sum.a > 0 ? premultiplied / sum.a : 0.0f, 0.0f, 1.0f) * 255.0f);
            };
            raw.push_back (channel (sum.r));
            raw.push_back (channel (sum.g));
            raw.push_back (channel (sum.b));
            // Alpha is the mean of the four sample alphas: two covered samples give 0.5, stored as
            // 128.
            raw.push_back ((std::uint8_t) std::lround (a * 255.0f));
        }
    }

    Bytes png { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
    Bytes header;
    putBE32 (header, kSize);
    putBE32 (header, kSize);
    header.insert (header.end(), { 8, 6, 0, 0, 0 }); // 8-bit RGBA, deflate, no filter method, no interlace
    putChunk (png, "IHDR", header);
    putChunk (png, "IDAT", zlibStored (raw));
    putChunk (png, "IEND", {});
    return png;
}
} // namespace

int main (int argc, char** argv)
{
    // Exit status is 2 for wrong usage, 1 for failing to open, write or close the output.
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <output.icns>\n", argv[0]);
        return 2;
    }

    const Bytes png = drawPng();
    Bytes icns { 'i', 'c', 'n', 's' };
    // The file length counts the 8-byte file header, the 8-byte element header and the PNG.
    putBE32 (icns, (std::uint32_t) (8 + 8 + png.size()));
    icns.insert (icns.end(), { 'i', 'c', '0', '7' }); // 128x128 PNG
    putBE32 (icns, (std::uint32_t) (8 + png.size()));
    icns.insert (icns.end(), png.begin(), png.end());

    std::FILE* file = std::fopen (argv[1], "wb");
    if (file == nullptr || std::fwrite (icns.data(), 1, icns.size(), file) != icns.size())
    {
        std::fprintf (stderr, "cannot write %s\n", argv[1]);
        if (file != nullptr)
            std::fclose (file);
        return 1;
    }
    // fclose can fail while flushing buffered data, so its result decides the exit status too.
    return std::fclose (file) == 0 ? 0 : 1;
}
