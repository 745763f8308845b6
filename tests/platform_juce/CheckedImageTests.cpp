/*
 * Tests images::read and images::readToFit on PNG, JPEG and GIF input. Sound pictures must read as
 * the framework's own loader reads them. Damaged, cut, mutated or oversized ones, and ones whose
 * decoding runs out of memory, must give the invalid image. Inputs come from the framework's
 * writers, from libpng for straight alpha, from the hostile:: builders, and from Gif and GifFrame
 * descriptions that encoded turns into bytes, with frame data from lzw, packed by CodeWriter and
 * split by writeSubBlocks. showsFirstFrame checks a GIF's read against the indices and tables its
 * description holds, and gifFrame's seeded indices make every build of a description give the same
 * bytes.
 */
#include "juce/CheckedImage.h"

#include "HostilePictures.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <random>

#include <png.h>
#include <sys/resource.h>

using namespace pravel::platform;

namespace
{
// A 37 × 21 picture whose every channel varies with position, so a reader that mixes up channels
// or rows shows up; the uint8 casts wrap, e.g. x * y at (36, 20) is 720, stored as 208, and alpha
// runs from 255 down to 147.
juce::Image testPicture (juce::Image::PixelFormat format)
{
    juce::Image image (format, 37, 21, true);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) (x * 7), (juce::uint8) (y * 11), (juce::uint8) (x * y), (juce::uint8) (255 - x * 3)));
    return image;
}

// Encodes with the given framework writer; a failed write is recorded as a test failure, but the
// block, empty or not, is still returned.
juce::MemoryBlock encoded (juce::ImageFileFormat&& format, const juce::Image& image)
{
    juce::MemoryOutputStream out;
    EXPECT_TRUE (format.writeImageToStream (image, out));
    return out.getMemoryBlock();
}

// True only when format, bounds and every pixel match exactly; used to hold our reader to the
// framework's loader.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getFormat() != b.getFormat() || a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// The offset of a PNG chunk's data.
size_t chunkData (const juce::MemoryBlock& png, const char* type)
{
    const auto* bytes = static_cast<const char*> (png.getData());
    // Starts past the 8-byte PNG signature; each chunk is a 4-byte big-endian length, a 4-byte
    // type, the data and a 4-byte CRC, hence the step of 12 + length. The 0 returned when the type
    // is absent can't be a real data offset, since the first chunk's data starts at 16.
    for (size_t i = 8; i + 8 <= png.getSize();)
    {
        const auto length = juce::ByteOrder::bigEndianInt (bytes + i);
        if (std::memcmp (bytes + i + 4, type, 4) == 0)
            return i + 8;
        i += 12 + length;
    }
    return 0;
}
// A PNG of straight (not premultiplied) RGBA pixels, written by libpng: the colour of a clear pixel
// stays in the file, as many editors leave it (the framework's writer clears it).
juce::MemoryBlock straightPng (int width, int height, const std::function<juce::PixelARGB (int, int)>& pixel)
{
    juce::MemoryOutputStream out;
    auto png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    auto info = png_create_info_struct (png);
    // The write callback appends each piece libpng produces to `out`, which it reaches through the
    // io pointer set here.
    png_set_write_fn (png, &out, [] (png_structp p, png_bytep data, png_size_t length)
                      { static_cast<juce::MemoryOutputStream*> (png_get_io_ptr (p))->write (data, length); }, nullptr);
    png_set_IHDR (png, info, (png_uint_32) width, (png_uint_32) height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                  PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info (png, info);
    std::vector<png_byte> row ((size_t) width * 4);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const auto p = pixel (x, y);
            // Channels go out in RGBA order exactly as PixelARGB holds them, alpha untouched, so a
            // clear pixel's colour stays in the file.
            const png_byte rgba[] = { p.getRed(), p.getGreen(), p.getBlue(), p.getAlpha() };
            std::memcpy (row.data() + x * 4, rgba, 4);
        }
        png_write_row (png, row.data());
    }
    png_write_end (png, nullptr);
    // Frees libpng's structures; `out` already holds the whole file once png_write_end has run.
    png_destroy_write_struct (&png, &info);
    return out.getMemoryBlock();
}

// A GIF written in code, its LZW data from an encoder of the test's own.
struct GifFrame
{
    // left and top place the frame on the screen, as the fields of the GIF image descriptor do.
    int left = 0, top = 0, width = 0, height = 0;
    // The LZW minimum code size written before the frame's data; the clear code is 1 << codeSize.
    int codeSize = 8;
    bool interlaced = false;
    std::vector<juce::uint8> colours; // a table of the frame's own: 3 bytes each
    std::vector<juce::uint8> indices; // row by row, top to bottom
    bool clearWhenFull = true; // else codes stay at 12 bits and add nothing once the table is full
    // When non-empty, written as the frame's data as it is, so a test can hand in codes a reader
    // must refuse.
    juce::MemoryBlock codes; // packed codes in place of the encoded indices
};

struct Gif
{
    int width = 0, height = 0;
    std::vector<juce::uint8> colours; // the screen's table
    // The index made clear through a graphic control block written once, before all frames; -1
    // writes no such block.
    int transparent = -1;
    bool extensions = false; // a comment and a looping block before the frame
    std::vector<GifFrame> frames;
    // When false, the file ends after the last frame with no ';'.
    bool trailer = true;

    Gif (int w, int h, std::vector<juce::uint8> screenColours, int transparentIndex = -1, bool withExtensions = false)
        : width (w), height (h), colours (std::move (screenColours)), transparent (transparentIndex), extensions (withExtensions)
    {
    }
};

// Packs codes least significant bit first, as GIF requires: each code is or-ed above the bits
// still pending, and whole bytes leave from the bottom. Fewer than 8 bits stay pending between
// calls, so at most 7 + 12 bits are held, well within 32.
struct CodeWriter
{
    juce::MemoryOutputStream out;
    juce::uint32 bits = 0;
    int count = 0;

    void write (int code, int width)
    {
        // Example: writing 4 and then 1 at width 3 leaves 12 pending in 6 bits, with no byte
        // written yet.
        bits |= (juce::uint32) code << count;
        for (count += width; count >= 8; count -= 8, bits >>= 8)
            out.writeByte ((char) (bits & 0xff));
    }

    // Flushes the last partial byte, its unused high bits zero.
    juce::MemoryBlock finish()
    {
        if (count > 0)
            out.writeByte ((char) (bits & 0xff));
        return out.getMemoryBlock();
    }
};

// Textbook LZW: the longest known string, then its code; a new entry per code after the first.
juce::MemoryBlock lzw (const std::vector<juce::uint8>& indices, int codeSize, bool clearWhenFull)
{
    // clear is 1 << codeSize, end of information is clear + 1, and new entries start at clear + 2;
    // the table maps a pair of (code of the current string, next index) to the code of the longer
    // string.
    const int clear = 1 << codeSize;
    std::map<std::pair<int, int>, int> table;
    int next = clear + 2, width = codeSize + 1;
    CodeWriter writer;
    // Every stream opens with a clear code at the starting width codeSize + 1.
    writer.write (clear, width);
    // An empty index list emits no string code at all, only clear and end.
    int string = indices.empty() ? -1 : indices[0];
    for (size_t i = 1; i < indices.size(); ++i)
    {
        const auto key = std::make_pair (string, (int) indices[i]);
        // A known pair extends the current string, and reading goes on.
        if (const auto found = table.find (key); found != table.end())
        {
            string = found->second;
            continue;
        }
        // An unknown pair: the longest known string is emitted, then the pair becomes a new entry.
        writer.write (string, width);
        if (next < 4096)
        {
            // For codeSize 8 the width goes from 9 to 10 once entry 512 is assigned, and it stops
            // growing at 12.
            table[key] = next++;
            // The reader's table is one entry behind: it widens when it reaches the next power.
            if (next - 1 == (1 << width) && width < 12)
                ++width;
        }
        else if (clearWhenFull)
        {
            // At 4096 entries the table is full: a clear at the current width restarts table and
            // width; without clearWhenFull, codes go on at 12 bits and no entries are added.
            writer.write (clear, width);
            table.clear();
            next = clear + 2;
            width = codeSize + 1;
        }
        // The unmatched index starts the next string.
        string = indices[i];
    }
    // Flushes the last string, then ends with end of information (clear + 1).
    if (string >= 0)
        writer.write (string, width);
    writer.write (clear + 1, width);
    return writer.finish();
}

void writeSubBlocks (juce::MemoryOutputStream& out, const juce::MemoryBlock& data)
{
    // GIF data goes in sub-blocks of at most 255 bytes, each led by its length, and ends with a
    // zero-length block; e.g. 600 bytes become blocks of 255, 255 and 90, then 0.
    for (size_t at = 0; at < data.getSize(); at += 255)
    {
        const auto length = juce::jmin ((size_t) 255, data.getSize() - at);
        out.writeByte ((char) length);
        out.write (static_cast<const char*> (data.getData()) + at, length);
    }
    out.writeByte (0);
}

// Returns N such that the declared table size of 2^(N+1) entries covers the bytes given: 4 colours
// (12 bytes) give 1, 16 give 3, 256 give 7.
int tableBits (const std::vector<juce::uint8>& colours)
{
    int bits = 0;
    while ((2 << bits) * 3 < (int) colours.size())
        ++bits;
    return bits;
}

// The rows in the order the file holds them.
std::vector<int> rowOrder (int height, bool interlaced)
{
    // Interlaced rows come in four passes: every 8th from 0, every 8th from 4, every 4th from 2,
    // every 2nd from 1; for 3 rows that is 0, 2, 1.
    std::vector<int> rows;
    if (! interlaced)
        for (int y = 0; y < height; ++y)
            rows.push_back (y);
    else
        for (const auto& [start, step] : { std::pair (0, 8), std::pair (4, 8), std::pair (2, 4), std::pair (1, 2) })
            for (int y = start; y < height; y += step)
                rows.push_back (y);
    return rows;
}

juce::MemoryBlock encoded (const Gif& gif)
{
    juce::MemoryOutputStream out;
    // The header, then the logical screen descriptor: width and height as little-endian shorts, a
    // packed byte with the global-table flag 0x80 and the table's size, and a zero short for the
    // background index and aspect ratio.
    out.write ("GIF89a", 6);
    out.writeShort ((short) gif.width);
    out.writeShort ((short) gif.height);
    out.writeByte ((char) (gif.colours.empty() ? 0 : 0x80 | tableBits (gif.colours)));
    out.writeShort (0);
    // The screen's table is written as given and isn't padded up to its declared size.
    out.write (gif.colours.data(), gif.colours.size());
    if (gif.extensions)
    {
        out.write ("!\xfe\x05hello\0", 9);
        out.write ("!\xff\x0bNETSCAPE2.0\x03\x01\0\0\0", 19);
    }
    if (gif.transparent >= 0)
    {
        // Written once, before every frame; showsFirstFrame treats the index as clear in the first
        // frame.
        out.write ("!\xf9\x04\x01\0\0", 6);
        out.writeByte ((char) gif.transparent);
        out.writeByte (0);
    }
    for (const auto& frame : gif.frames)
    {
        // Each frame holds a separator, the descriptor shorts, a packed byte with the local-table
        // flag and size (plus 0x40 when interlaced), the local table, the minimum code size and
        // then the data.
        out.writeByte (',');
        for (const int v : { frame.left, frame.top, frame.width, frame.height })
            out.writeShort ((short) v);
        out.writeByte ((char) ((frame.colours.empty() ? 0 : 0x80 | tableBits (frame.colours)) | (frame.interlaced ? 0x40 : 0)));
        out.write (frame.colours.data(), frame.colours.size());
        out.writeByte ((char) frame.codeSize);
        // indices are held row by row, so they are reordered into the order the file stores rows
        // before they are encoded.
        std::vector<juce::uint8> stored;
        for (const int y : rowOrder (frame.height, frame.interlaced))
            for (int x = 0; x < frame.width; ++x)
                stored.push_back (frame.indices[(size_t) (y * frame.width + x)]);
        // Hand-made codes, when given, take the place of the encoder's output.
        writeSubBlocks (out, frame.codes.getSize() > 0 ? frame.codes : lzw (stored, frame.codeSize, frame.clearWhenFull));
    }
    if (gif.trailer)
        out.writeByte (';');
    return out.getMemoryBlock();
}

std::vector<juce::uint8> colourTable (int count, int seed)
{
    std::vector<juce::uint8> colours;
    // Three bytes per colour, value i * 37 + seed wrapping at 256, so different seeds give
    // different tables.
    for (int i = 0; i < count * 3; ++i)
        colours.push_back ((juce::uint8) (i * 37 + seed));
    return colours;
}

// A frame of w × h whose indices below `numColours` run in flat stretches and noise.
GifFrame gifFrame (int w, int h, int numColours, unsigned seed)
{
    std::mt19937 random (seed);
    GifFrame frame;
    frame.width = w;
    frame.height = h;
    // Lowers codeSize from 8 to the smallest power that covers the colours, never below 2: 256
    // colours keep 8, 16 give 4, and 4 or 1 give 2.
    while ((1 << frame.codeSize) > juce::jmax (4, numColours))
        --frame.codeSize;
    for (int i = 0; i < w * h; ++i)
        frame.indices.push_back ((juce::uint8) ((i / 7) % 3 == 0 ? (i / 50) % numColours : random() % (unsigned) numColours));
    return frame;
}

// The first frame as the file means it: its table or the screen's, the transparent index clear.
::testing::AssertionResult showsFirstFrame (const juce::Image& image, const Gif& gif)
{
    // Only the first frame is checked, at its own size rather than the screen's, whatever its
    // offset.
    const auto& frame = gif.frames.front();
    if (! image.isValid() || image.getWidth() != frame.width || image.getHeight() != frame.height)
        return ::testing::AssertionFailure() << "not a picture of the frame's size";
    // The picture must be ARGB, with originalImageHadAlpha set, exactly when the file names a
    // transparent index.
    if ((image.getFormat() == juce::Image::ARGB) != (gif.transparent >= 0)
        || (bool) image.getProperties()->getWithDefault ("originalImageHadAlpha", false) != (gif.transparent >= 0))
        return ::testing::AssertionFailure() << "the wrong format";
    // A frame's own table wins over the screen's.
    const auto& colours = frame.colours.empty() ? gif.colours : frame.colours;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
        {
            const int index = frame.indices[(size_t) (y * frame.width + x)];
            const auto* rgb = colours.data() + index * 3;
            // The transparent index must read as transparent black, and every other index as its
            // opaque table colour.
            const auto expected = index == gif.transparent ? juce::Colours::transparentBlack : juce::Colour (rgb[0], rgb[1], rgb[2]);
            if (image.getPixelAt (x, y) != expected)
                return ::testing::AssertionFailure() << "pixel " << x << ", " << y;
        }
    return ::testing::AssertionSuccess();
}
} // namespace

TEST (CheckedImage, SoundPicturesReadAsTheFrameworkReadsThem)
{
    // PNG in both formats, then a baseline JPEG and a progressive one with exactly
    // images::maxJpegScans scans, the most allowed, must match the framework's loader pixel for
    // pixel.
    for (const auto format : { juce::Image::ARGB, juce::Image::RGB })
    {
        const auto png = encoded (juce::PNGImageFormat(), testPicture (format));
        const auto ours = images::read (png.getData(), png.getSize());
        const auto framework = juce::ImageFileFormat::loadFrom (png.getData(), png.getSize());
        ASSERT_TRUE (ours.isValid());
        EXPECT_TRUE (samePixels (ours, framework)) << (format == juce::Image::ARGB ? "ARGB" : "RGB");
        EXPECT_EQ ((bool) ours.getProperties()->getWithDefault ("originalImageHadAlpha", false),
                   (bool) framework.getProperties()->getWithDefault ("originalImageHadAlpha", false));
    }
    const auto jpeg = encoded (juce::JPEGImageFormat(), testPicture (juce::Image::RGB));
    EXPECT_TRUE (samePixels (images::read (jpeg.getData(), jpeg.getSize()), juce::ImageFileFormat::loadFrom (jpeg.getData(), jpeg.getSize())));
    const auto progressive = hostile::progressiveJpeg (37, 21, images::maxJpegScans);
    EXPECT_TRUE (samePixels (images::read (progressive.getData(), progressive.getSize()),
                             juce::ImageFileFormat::loadFrom (progressive.getData(), progressive.getSize())))
        << "a progressive JPEG of as many scans as allowed";

    // A one-pixel transparent GIF as found on the web.
    const auto pixel = juce::MemoryBlock ("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02" "D\x01\x00;", 43);
    // The single pixel must come out clear, in an ARGB picture.
    const auto onePixel = images::read (pixel.getData(), pixel.getSize());
    ASSERT_TRUE (onePixel.isValid());
    EXPECT_EQ (onePixel.getFormat(), juce::Image::ARGB);
    EXPECT_EQ (onePixel.getPixelAt (0, 0), juce::Colours::transparentBlack);

    struct GifCase
    {
        const char* what;
        std::function<void (Gif&)> shape;
    };
    // Each case reshapes a default GIF: a 300 × 200 screen of 256 colours with one full-screen
    // frame whose 60000 mostly noisy pixels fill the 4096-entry table.
    const GifCase gifs[] = {
        { "256 colours that fill the table, cleared when full", [] (Gif&) {} },
        { "the full table kept without a clear", [] (Gif& g) { g.frames[0].clearWhenFull = false; } },
        { "4 colours, interlaced, 21 rows", [] (Gif& g) { g.frames[0] = gifFrame (37, 21, 4, 2); g.frames[0].interlaced = true; } },
        { "3 rows interlaced", [] (Gif& g) { g.frames[0] = gifFrame (5, 3, 4, 3); g.frames[0].interlaced = true; } },
        { "one flat colour", [] (Gif& g) { g.frames[0] = gifFrame (300, 200, 1, 4); } },
        { "a frame of its own colours inside the screen, a transparent colour and a second frame after",
          [] (Gif& g)
          {
              g.width = 320;
              g.height = 240;
              g.frames[0] = gifFrame (64, 48, 16, 5);
              // The 64 × 48 frame at 256, 192 ends exactly at the edge of the 320 × 240 screen.
              g.frames[0].left = 256;
              g.frames[0].top = 192;
              g.frames[0].colours = colourTable (16, 99);
              g.transparent = 3;
              // The second frame uses the screen's table; only the first is compared.
              g.frames.push_back (gifFrame (320, 240, 256, 6));
          } },
        { "a comment and a looping block before the frame", [] (Gif& g) { g.extensions = true; } },
        { "no trailer", [] (Gif& g) { g.trailer = false; } },
    };
    for (const auto& c : gifs)
    {
        Gif gif (300, 200, colourTable (256, 1));
        gif.frames.push_back (gifFrame (300, 200, 256, 1));
        // shape runs after the defaults are in place, so a case states only what differs.
        c.shape (gif);
        const auto bytes = encoded (gif);
        EXPECT_TRUE (showsFirstFrame (images::read (bytes.getData(), bytes.getSize()), gif)) << c.what;
    }
}

TEST (CheckedImage, DamagedPicturesAreTheInvalidImage)
{
    const auto png = encoded (juce::PNGImageFormat(), testPicture (juce::Image::ARGB));
    // The IDAT and IHDR data offsets locate the bytes the cases change; IHDR's data begins with
    // the big-endian width, which the huge-width case overwrites.
    const auto idat = chunkData (png, "IDAT");
    const auto ihdr = chunkData (png, "IHDR");
    ASSERT_GT (idat, 0u);
    const auto damagedPng = [&] (std::function<void (juce::MemoryBlock&)> damage)
    {
        // Each case damages its own copy and leaves png untouched.
        auto copy = png;
        damage (copy);
        return copy;
    };

    // A sound GIF of two frames, changed or cut: its parts' offsets.
    const auto gif = [] (std::function<void (Gif&)> shape = {})
    {
        // A 40 × 30 screen of 4 colours, index 2 clear, with the extension blocks, then a
        // full-screen frame and a 20 × 10 one; the frames are seeded, so every call builds the
        // same bytes before shape changes them.
        Gif g (40, 30, colourTable (4, 1), 2, true);
        g.frames.push_back (gifFrame (40, 30, 4, 1));
        g.frames.push_back (gifFrame (20, 10, 4, 2));
        if (shape)
            shape (g);
        return encoded (g);
    };
    const auto sound = gif();
    // Its bytes match sound's up to the end of the first frame's data, so its size is the offset
    // where the second frame starts in sound.
    const auto firstOnly = gif ([] (Gif& g)
    {
        g.frames.pop_back();
        g.trailer = false;
    });
    const auto* soundBytes = static_cast<const char*> (sound.getData());
    // The offset of the first ',' byte, which the cases take as the first frame's separator.
    const auto firstFrame = (size_t) (std::find (soundBytes, soundBytes + sound.getSize(), ',') - soundBytes);
    // The undamaged file must read, so each refusal below comes from its damage.
    ASSERT_TRUE (images::read (sound.getData(), sound.getSize()).isValid());
    // Codes at width 3, the starting width for code size 2, where 4 is clear, 5 is end and 6 the
    // first new entry: {4, 1, 7, 5} names 7 before it exists, and {4, 6, 5} follows a clear with a
    // table code where only a colour can come.
    const auto codes = [] (std::initializer_list<int> list)
    {
        CodeWriter writer;
        for (const int code : list)
            writer.write (code, 3);
        return writer.finish();
    };

    // A cut file's bytes go on in memory as the whole file's: a reader that reads past the end sees
    // a sound picture there.
    struct Case
    {
        // Keeps the whole block but hands only size bytes to the reader; cut defaults to no cut.
        Case (const char* w, juce::MemoryBlock b, size_t cut = std::numeric_limits<size_t>::max())
            : what (w), bytes (std::move (b)), size (juce::jmin (cut, bytes.getSize()))
        {
        }
        const char* what;
        juce::MemoryBlock bytes;
        size_t size;
    };
    // Every case must give the invalid image. Left 21 puts the 20-wide second frame's right edge
    // at 41 on a 40-wide screen, and top 21 its bottom at 31 of 30. Cut at 10 lies in the 13 bytes
    // of header and screen descriptor, 16 in the screen's 12-byte table, firstFrame + 5 in the
    // 10-byte descriptor, firstFrame + 30 in the data. firstOnly's size − 1 drops only the first
    // frame's zero terminator, and + 15 lands in the second frame's data.
    const Case cases[] = {
        { "a flipped IDAT bit", damagedPng ([&] (juce::MemoryBlock& b) { static_cast<char*> (b.getData())[idat + 5] ^= 0x10; }) },
        { "cut in IDAT", damagedPng ([&] (juce::MemoryBlock& b) { b.setSize (idat + 10); }) },
        { "cut in the header", damagedPng ([&] (juce::MemoryBlock& b) { b.setSize (20); }) },
        { "a huge width", damagedPng ([&] (juce::MemoryBlock& b) { b.copyFrom ("\x00\x10\x00\x00", ihdr, 4); }) },
        { "only the signature", damagedPng ([&] (juce::MemoryBlock& b) { b.setSize (8); }) },
        { "a broken signature", damagedPng ([&] (juce::MemoryBlock& b) { static_cast<char*> (b.getData())[6] = 'x'; }) },
        { "a progressive JPEG with one scan too many", hostile::progressiveJpeg (37, 21, images::maxJpegScans + 1) },

        { "GIF code size 0, codes of colour 0", hostile::stubGif (16, 16, 16, 16, 0, 0) },
        { "GIF code size 1, codes of colour 0", hostile::stubGif (16, 16, 16, 16, 1, 0) },
        { "GIF code size 9, codes of colour 0", hostile::stubGif (16, 16, 16, 16, 9, 0) },
        { "GIF code size 12, codes of colour 0", hostile::stubGif (16, 16, 16, 16, 12, 0) },
        { "GIF code size 13", hostile::stubGif (16, 16, 16, 16, 13) },
        { "GIF code size 13, codes of colour 0", hostile::stubGif (16, 16, 16, 16, 13, 0) },
        { "GIF code size 20, codes of colour 0", hostile::stubGif (16, 16, 16, 16, 20, 0) },
        { "a 16 x 16 GIF screen holding a 65535 x 65535 frame", hostile::stubGif (16, 16, 65535, 65535, 2, 0) },
        { "a 65535 x 65535 GIF screen and frame", hostile::stubGif (65535, 65535, 65535, 65535, 2, 0) },
        { "a 16 x 16 GIF screen holding a 40000 x 40000 frame", hostile::stubGif (16, 16, 40000, 40000, 2, 0) },
        { "a 40000 x 40000 GIF screen and frame", hostile::stubGif (40000, 40000, 40000, 40000, 2, 0) },
        { "a GIF screen one pixel wider than the side bound", hostile::stubGif (images::maxSide + 1, 1, 1, 1, 2, 0) },
        { "a 4097 x 4097 GIF screen (past the pixel bound) and a small frame", hostile::stubGif (4097, 4097, 16, 16, 2, 0) },
        { "a GIF frame that leaves its screen to the right", gif ([] (Gif& g) { g.frames[1].left = 21; }) },
        { "a GIF frame that leaves its screen at the bottom", gif ([] (Gif& g) { g.frames[1].top = 21; }) },
        { "a GIF frame of no width", gif ([] (Gif& g) { g.frames[0].width = 0; }) },
        { "a later GIF frame with code size 13", gif ([] (Gif& g) { g.frames[1].codeSize = 13; }) },
        { "a later GIF frame past its screen", gif ([] (Gif& g) { g.frames[1] = gifFrame (41, 10, 4, 2); }) },
        { "a GIF code past the table", gif ([&] (Gif& g) { g.frames[0].codes = codes ({ 4, 1, 7, 5 }); }) },
        { "a GIF code after a clear that is no colour", gif ([&] (Gif& g) { g.frames[0].codes = codes ({ 4, 6, 5 }); }) },
        { "a GIF without a frame", gif ([] (Gif& g) { g.frames.clear(); }) },
        { "a byte between GIF blocks that starts none", [&]
          {
              auto b = sound;
              // A zero byte right before the first frame's separator, where a block must begin or
              // the file end.
              b.insert ("\x00", 1, firstFrame);
              return b;
          }() },
        { "a GIF graphic control block shorter than its 4 bytes", [&]
          {
              auto b = sound;
              // The graphic control block is the 8 bytes right before the first frame; it is
              // replaced by one whose length byte says 2.
              b.removeSection (firstFrame - 8, 8);
              b.insert ("!\xf9\x02\x01\x00\x00", 6, firstFrame - 8);
              return b;
          }() },
        { "a GIF cut in its header", sound, 10 },
        { "a GIF cut in its screen's colours", sound, 16 },
        { "a GIF cut in an extension", sound, firstFrame - 3 },
        { "a GIF cut in a frame's descriptor", sound, firstFrame + 5 },
        { "a GIF cut in the first frame's data", sound, firstFrame + 30 },
        { "a GIF cut right before the first frame's terminator", sound, firstOnly.getSize() - 1 },
        { "a GIF cut in the second frame's data", sound, firstOnly.getSize() + 15 },
    };
    // Only c.size bytes are passed, though the block behind them goes on.
    for (const auto& c : cases)
        EXPECT_FALSE (images::read (c.bytes.getData(), c.size).isValid()) << c.what;

    // Only a crash would fail here: the result of reading the cut JPEG isn't checked.
    auto jpeg = encoded (juce::JPEGImageFormat(), testPicture (juce::Image::RGB));
    jpeg.setSize (jpeg.getSize() / 3);
    images::read (jpeg.getData(), jpeg.getSize()); // a cut JPEG is read up to its cut or refused, never more
    // Eleven bytes that begin like a JPEG and go on as text must be refused.
    EXPECT_FALSE (images::read ("\xff\xd8\xff\xe0garbage", 11).isValid());
}

// A bounded, seeded mutation run: every damaged copy reads or is refused, never crashes.
TEST (CheckedImage, MutatedPicturesNeverCrash)
{
    // A fixed seed damages the same bytes on every run, so a failure repeats.
    std::mt19937 random (70);
    // The GIF carries a transparent index, the extension blocks and an interlaced frame of 16
    // colours, so damage can reach each of those paths.
    Gif gif (37, 21, colourTable (16, 1), 5, true);
    gif.frames.push_back (gifFrame (37, 21, 16, 7));
    gif.frames[0].interlaced = true;
    for (const auto& original : { encoded (juce::PNGImageFormat(), testPicture (juce::Image::RGB)),
                                  encoded (juce::JPEGImageFormat(), testPicture (juce::Image::RGB)), encoded (gif) })
    {
        for (int round = 0; round < 300; ++round)
        {
            auto copy = original;
            auto* bytes = static_cast<juce::uint8*> (copy.getData());
            // Each round flips 1 to 4 single bits anywhere, then in about one round of 4 cuts the
            // copy to a random length, which may be 0.
            const int flips = 1 + (int) (random() % 4);
            for (int f = 0; f < flips; ++f)
                bytes[random() % copy.getSize()] ^= (juce::uint8) (1u << (random() % 8));
            if (random() % 4 == 0)
                copy.setSize (random() % copy.getSize());
            const auto image = images::read (copy.getData(), copy.getSize());
            if (image.isValid())
            {
                // A picture that does read must stay within the pixel bound.
                EXPECT_LE (image.getWidth() * image.getHeight(), images::maxPixels);
            }
        }
    }
}

// An icon keeps the picture at the size it is drawn at: reduced as it is decoded, each kept pixel the
// mean of the area it covers.
TEST (CheckedImage, PicturesReadToFitAreReducedAsTheyAreDecoded)
{
    // Paints a picture with `colour` and encodes it through the framework's PNG writer.
    const auto png = [] (int width, int height, juce::Image::PixelFormat format, std::function<juce::Colour (int, int)> colour)
    {
        juce::Image image (format, width, height, true);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixelAt (x, y, colour (x, y));
        return encoded (juce::PNGImageFormat(), image);
    };
    // True when every channel, alpha included, differs by at most tolerance.
    const auto close = [] (juce::Colour a, juce::Colour b, int tolerance)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
               && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
    };
    // Builds a check that every kept pixel is near one colour, naming the first pixel that isn't.
    const auto everywhere = [&] (juce::Colour expected, int tolerance)
    {
        return [=] (const juce::Image& image) -> ::testing::AssertionResult
        {
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    if (! close (image.getPixelAt (x, y), expected, tolerance))
                        return ::testing::AssertionFailure() << "pixel " << x << ", " << y << " is " << image.getPixelAt (x, y).toDisplayString (true);
            return ::testing::AssertionSuccess();
        };
    };
    // The cleared RGB picture is black; from x = 150 on it is white.
    juce::Image halves (juce::Image::RGB, 300, 60, true);
    halves.clear ({ 150, 0, 150, 60 }, juce::Colours::white);
    const auto small = encoded (juce::PNGImageFormat(), testPicture (juce::Image::ARGB));

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        int width, height; // kept
        std::function<::testing::AssertionResult (const juce::Image&)> looks;
    };
    // Reduced cases keep the longer side at 70 and scale the other: 2048 × 70 / 8192 = 17.5 gives
    // 18, 60 × 70 / 300 gives 14, 20 × 70 / 500 = 2.8 gives 3, and 1 × 70 / 1000, which would
    // round to 0, stays 1. The 140 × 140 checkerboard halves into 2 × 2 blocks of two black and
    // two white, a mean of 127.5, hence 128 within 1.
    const Case cases[] = {
        { "a GIF of 8192 x 2048 in one colour (9 KB)", hostile::flatGif (8192, 2048), 70, 18, everywhere (juce::Colours::red, 0) },
        { "a one-pixel checkerboard of 140 x 140 turns an even grey",
          png (140, 140, juce::Image::RGB, [] (int x, int y) { return (x + y) % 2 == 0 ? juce::Colours::black : juce::Colours::white; }),
          70, 70, everywhere (juce::Colour (128, 128, 128), 1) },
        { "clear pixels lend no colour: 105 x 30, clear white up to x = 50, red after",
          straightPng (105, 30, [] (int x, int) { return x < 50 ? juce::PixelARGB (0, 255, 255, 255) : juce::PixelARGB (255, 255, 0, 0); }),
          70, 20,
          [&] (const juce::Image& image) -> ::testing::AssertionResult
          {
              // The kept pixel 33 covers half a clear pixel and a red one.
              if (image.getFormat() != juce::Image::ARGB || ! close (image.getPixelAt (33, 10), juce::Colours::red.withAlpha ((juce::uint8) 170), 2))
                  return ::testing::AssertionFailure() << "the edge is " << image.getPixelAt (33, 10).toDisplayString (true);
              // Passing means pixel 33, spanning source x 49.5 to 51 (half of clear x = 49 and all
              // of red x = 50), has alpha 255 × 1 / 1.5 = 170, and its colour stays red because
              // the clear half adds no colour.
              return ::testing::AssertionSuccess();
          } },
        { "a JPEG of 300 x 60, black then white", encoded (juce::JPEGImageFormat(), halves), 70, 14,
          [&] (const juce::Image& image) -> ::testing::AssertionResult
          {
              // Kept pixel 2 maps near source x 9 and 67 near x 287, both well inside their
              // halves, so only compression moves them from black and white.
              if (! close (image.getPixelAt (2, 7), juce::Colours::black, 6) || ! close (image.getPixelAt (67, 7), juce::Colours::white, 6))
                  return ::testing::AssertionFailure() << "the ends are " << image.getPixelAt (2, 7).toDisplayString (true) << " and "
                                                       << image.getPixelAt (67, 7).toDisplayString (true);
              return ::testing::AssertionSuccess();
          } },
        { "a tall picture keeps its proportions", png (20, 500, juce::Image::RGB, [] (int, int) { return juce::Colours::blue; }), 3, 70,
          everywhere (juce::Colours::blue, 0) },
        { "a picture one pixel wide stays one pixel wide", png (1, 1000, juce::Image::RGB, [] (int, int) { return juce::Colours::green; }), 1, 70,
          everywhere (juce::Colours::green, 0) },
        { "a picture within the side is kept as read", small, 37, 21,
          [&] (const juce::Image& image) -> ::testing::AssertionResult
          {
              // A picture within the side must give the same pixels from readToFit as from a plain
              // read.
              return samePixels (image, images::read (small.getData(), small.getSize())) ? ::testing::AssertionSuccess()
                                                                                         : ::testing::AssertionFailure() << "other pixels";
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The bounds are compared as strings so that a failure prints both rectangles.
        const auto image = images::readToFit (c.bytes.getData(), c.bytes.getSize(), images::iconSide);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getBounds().toString().toStdString(), juce::Rectangle<int> (c.width, c.height).toString().toStdString());
        EXPECT_TRUE (c.looks (image));
    }
}

// Memory that runs out while a picture is decoded (a picture at the bounds under a small address
// space) refuses the picture as a damaged one; with the memory back it reads.
TEST (CheckedImage, APictureWhoseDecodingRunsOutOfMemoryIsTheInvalidImage)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory needs the whole address space";
#endif
    // 4096 × 4096 is 16,777,216 pixels, the same count as the 8192 × 2048 GIF.
    const juce::Image blank (juce::Image::RGB, 4096, 4096, true);
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
    };
    const Case cases[] = {
        { "a PNG of 4096 x 4096", encoded (juce::PNGImageFormat(), blank) },
        { "a JPEG of 4096 x 4096", encoded (juce::JPEGImageFormat(), blank) },
        { "a GIF of 8192 x 2048", hostile::flatGif (8192, 2048) },
    };

    // 40 MiB more than the process maps now: less than any of the pictures' 64 MiB of pixels.
    juce::int64 mapped = -1;
    juce::StringArray status;
    // VmSize in /proc/self/status is the mapped size in kB, hence the factor of 1024; the file
    // exists only on Linux.
    status.addLines (juce::File ("/proc/self/status").loadFileAsString());
    for (const auto& line : status)
        if (line.startsWith ("VmSize:"))
            mapped = line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue() * 1024;
    ASSERT_GT (mapped, 0);
    // The current limit is saved so it can be put back.
    rlimit previous {};
    ASSERT_EQ (::getrlimit (RLIMIT_AS, &previous), 0);
    struct Decoded
    {
        bool read, fitted;
    };
    // Results are gathered under the limit and checked only after it is lifted, so recording a
    // failure never runs short of memory itself.
    std::vector<Decoded> whileShort;
    {
        rlimit shortOf = previous;
        // Only the soft limit changes, to 40 MiB above what is mapped now.
        shortOf.rlim_cur = (rlim_t) (mapped + 40 * 1024 * 1024);
        ASSERT_EQ (::setrlimit (RLIMIT_AS, &shortOf), 0);
        // Puts the saved limit back when the scope ends, whichever way it is left.
        struct Restore
        {
            const rlimit& limit;
            ~Restore() { ::setrlimit (RLIMIT_AS, &limit); }
        } restore { previous };
        // Reserved before any decoding, so the push_backs don't allocate while a picture is
        // claiming memory.
        whileShort.reserve (std::size (cases));
        for (const auto& c : cases)
            whileShort.push_back ({ images::read (c.bytes.getData(), c.bytes.getSize()).isValid(),
                                    images::readToFit (c.bytes.getData(), c.bytes.getSize(), images::iconSide).isValid() });
    }
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        SCOPED_TRACE (cases[i].what);
        EXPECT_FALSE (whileShort[i].read);
        EXPECT_FALSE (whileShort[i].fitted);
        // With the limit back, reading to fit must succeed, so the refusals came from the memory
        // and not from the files.
        EXPECT_TRUE (images::readToFit (cases[i].bytes.getData(), cases[i].bytes.getSize(), images::iconSide).isValid());
    }
}
