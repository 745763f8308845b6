#include "juce/CheckedImage.h"

#include "juce/OutsideText.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace pravel::platform::images
{
namespace
{
// Decoded pixels, four bytes each (red, green, blue, alpha), and whether the file had alpha.
struct Pixels
{
    std::vector<unsigned char> bytes;
    int width = 0, height = 0;
    bool alpha = false;
};

bool sizeFits (juce::uint64 width, juce::uint64 height)
{
    return width > 0 && height > 0 && width <= (juce::uint64) maxSide && height <= (juce::uint64) maxSide
           && width * height <= (juce::uint64) maxPixels;
}

// The pixels a decoder may make of a picture within the bounds: all of them, or what is left of an
// allowance shared with other pictures. Asked once a header has given the size, before any pixel.
struct PixelAllowance
{
    juce::int64 pixels = maxPixels;
    bool exceeded = false;
    juce::int64 admitted = 0; // the pixels of the picture let through

    bool admits (juce::uint64 width, juce::uint64 height)
    {
        exceeded = width * height > (juce::uint64) juce::jmax ((juce::int64) 0, pixels);
        if (! exceeded)
            admitted = (juce::int64) (width * height);
        return ! exceeded;
    }
};

//==============================================================================
struct PngSource
{
    const unsigned char* data;
    size_t size, position = 0;
};

void pngRead (png_structp png, png_bytep out, png_size_t length)
{
    auto* source = static_cast<PngSource*> (png_get_io_ptr (png));
    if (length > source->size - source->position)
        png_error (png, "the picture ends early");
    std::memcpy (out, source->data + source->position, length);
    source->position += length;
}

void pngError (png_structp png, png_const_charp)
{
    png_longjmp (png, 1);
}

void pngWarning (png_structp, png_const_charp) {}

// Everything between the jump's target and its return is plain data: nothing is skipped but the
// library's own state, which png_destroy_read_struct frees.
bool decodePngInto (png_structp png, png_infop info, PngSource& source, Pixels& pixels, std::vector<png_bytep>& rows,
                    PixelAllowance& allowance)
{
    if (setjmp (png_jmpbuf (png)) != 0)
        return false;

    png_set_read_fn (png, &source, pngRead);
    png_set_user_limits (png, (png_uint_32) maxSide, (png_uint_32) maxSide);
    png_read_info (png, info);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0;
    png_get_IHDR (png, info, &width, &height, &bitDepth, &colourType, nullptr, nullptr, nullptr);
    if (! sizeFits (width, height) || ! allowance.admits (width, height))
        return false;

    // The framework's transformations, so the picture is the one it would make.
    if (bitDepth == 16)
        png_set_strip_16 (png);
    if (colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_expand (png);
    if (bitDepth < 8)
        png_set_expand (png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb (png);
    const bool transparency = png_get_valid (png, info, PNG_INFO_tRNS) != 0;
    if (transparency)
        png_set_expand (png);
    png_set_add_alpha (png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling (png);
    png_read_update_info (png, info);
    if (png_get_rowbytes (png, info) != (png_size_t) width * 4)
        return false;

    pixels.width = (int) width;
    pixels.height = (int) height;
    pixels.alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || transparency;
    pixels.bytes.resize ((size_t) width * height * 4);
    rows.resize (height);
    for (size_t y = 0; y < height; ++y)
        rows[y] = pixels.bytes.data() + y * width * 4;

    png_read_image (png, rows.data());
    png_read_end (png, nullptr);
    return true;
}

bool decodePng (const void* data, size_t size, Pixels& pixels, PixelAllowance& allowance)
{
    auto png = png_create_read_struct (PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (png == nullptr)
        return false;
    auto info = png_create_info_struct (png);
    PngSource source { static_cast<const unsigned char*> (data), size };
    std::vector<png_bytep> rows;
    // Our allocations throw between the library's calls, never inside them: the library's state is
    // freed below on every way out.
    bool decoded = false;
    try
    {
        decoded = info != nullptr && decodePngInto (png, info, source, pixels, rows, allowance);
    }
    catch (const std::bad_alloc&)
    {
    }
    png_destroy_read_struct (&png, info != nullptr ? &info : nullptr, nullptr);
    return decoded;
}

//==============================================================================
struct JpegError
{
    jpeg_error_mgr manager;
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
};

void jpegError (j_common_ptr common)
{
    std::longjmp (reinterpret_cast<JpegError*> (common->err)->jump, 1);
}

void jpegMessage (j_common_ptr) {}

// Called between rows of every scan: a picture whose scans go on past the bound is damaged (each
// scan costs a pass over the whole picture, and nothing limits their number).
void jpegProgress (j_common_ptr common)
{
    if (reinterpret_cast<j_decompress_ptr> (common)->input_scan_number > maxJpegScans)
        (*common->err->error_exit) (common);
}

bool decodeJpegInto (jpeg_decompress_struct& jpeg, JpegError& error, const void* data, size_t size, Pixels& pixels,
                     PixelAllowance& allowance)
{
    if (setjmp (error.jump) != 0)
        return false;

    jpeg_create_decompress (&jpeg);
    jpeg.progress = &error.progress;
    jpeg_mem_src (&jpeg, static_cast<const unsigned char*> (data), (unsigned long) size);
    jpeg_read_header (&jpeg, TRUE);
    jpeg.out_color_space = JCS_EXT_RGBA;
    jpeg_calc_output_dimensions (&jpeg);
    if (! sizeFits (jpeg.output_width, jpeg.output_height) || ! allowance.admits (jpeg.output_width, jpeg.output_height))
        return false;

    jpeg_start_decompress (&jpeg);
    pixels.width = (int) jpeg.output_width;
    pixels.height = (int) jpeg.output_height;
    pixels.alpha = false;
    pixels.bytes.resize ((size_t) pixels.width * (size_t) pixels.height * 4);
    while (jpeg.output_scanline < jpeg.output_height)
    {
        JSAMPROW row = pixels.bytes.data() + (size_t) jpeg.output_scanline * (size_t) pixels.width * 4;
        if (jpeg_read_scanlines (&jpeg, &row, 1) != 1)
            return false;
    }
    jpeg_finish_decompress (&jpeg);
    return true;
}

bool decodeJpeg (const void* data, size_t size, Pixels& pixels, PixelAllowance& allowance)
{
    jpeg_decompress_struct jpeg {};
    JpegError error {};
    jpeg.err = jpeg_std_error (&error.manager);
    error.manager.error_exit = jpegError;
    error.manager.output_message = jpegMessage;
    error.progress.progress_monitor = jpegProgress;
    // As for PNG: our allocation throws outside the library's calls, and its state is freed below.
    bool decoded = false;
    try
    {
        decoded = decodeJpegInto (jpeg, error, data, size, pixels, allowance);
    }
    catch (const std::bad_alloc&)
    {
    }
    jpeg_destroy_decompress (&jpeg);
    return decoded;
}

//==============================================================================
// GIF: the block structure is walked to its trailer and checked before any pixel is decoded, and the
// first image (the one the framework's reader shows) is decoded here. The framework's reader trusts
// the code size and every code against fixed tables, and allocates whatever size a frame states.
struct GifBytes
{
    const unsigned char* data;
    size_t size, position = 0;

    bool has (size_t count) const { return count <= size - position; }
    int byte() { return data[position++]; }
    int word()
    {
        const int value = data[position] | (data[position + 1] << 8);
        position += 2;
        return value;
    }

    // A colour table, when the flags of a screen or a frame say one follows; false when the file
    // ends inside it. Without one, colours and count stay as they were.
    bool colourTable (int flags, const unsigned char*& colours, int& count)
    {
        if ((flags & 0x80) == 0)
            return true;
        count = 2 << (flags & 7);
        if (! has ((size_t) count * 3))
            return false;
        colours = data + position;
        position += (size_t) count * 3;
        return true;
    }

    // Skips a run of data sub-blocks and its terminator; false when the file ends inside it.
    bool skipSubBlocks()
    {
        for (;;)
        {
            if (! has (1))
                return false;
            const auto length = (size_t) byte();
            if (length == 0)
                return true;
            if (! has (length))
                return false;
            position += length;
        }
    }
};

struct GifImage
{
    int width = 0, height = 0;
    bool interlaced = false;
    const unsigned char* colours = nullptr; // the frame's table, else the screen's; may be none
    int numColours = 0;
    int transparent = -1;
    int codeSize = 0;
    size_t data = 0; // the first data sub-block
};

constexpr int minGifCodeSize = 2, maxGifCodeSize = 8;

// The whole file's structure and the first image's place in it; false for anything damaged or past
// the bounds.
bool walkGif (const void* data, size_t size, GifImage& first)
{
    GifBytes in { static_cast<const unsigned char*> (data), size };
    if (! in.has (13) || (std::memcmp (in.data, "GIF87a", 6) != 0 && std::memcmp (in.data, "GIF89a", 6) != 0))
        return false;
    in.position = 6;
    const int screenWidth = in.word(), screenHeight = in.word();
    const int screenFlags = in.byte();
    in.position += 2;
    if (! sizeFits ((juce::uint64) screenWidth, (juce::uint64) screenHeight))
        return false;

    const unsigned char* screenColours = nullptr;
    int numScreenColours = 0;
    if (! in.colourTable (screenFlags, screenColours, numScreenColours))
        return false;

    // The framework's reader takes the last transparent colour given before the first image.
    int transparent = -1;
    bool haveImage = false;
    for (;;)
    {
        // A file that ends between blocks only lacks its trailer.
        if (! in.has (1))
            return haveImage;
        const int introducer = in.byte();
        if (introducer == 0x3b)
            return haveImage;

        if (introducer == 0x21)
        {
            if (! in.has (1))
                return false;
            const int label = in.byte();
            if (label == 0xf9 && ! haveImage)
            {
                if (! in.has (1) || in.data[in.position] < 4 || ! in.has (1 + (size_t) in.data[in.position]))
                    return false;
                if ((in.data[in.position + 1] & 1) != 0)
                    transparent = in.data[in.position + 4];
            }
            if (! in.skipSubBlocks())
                return false;
            continue;
        }

        if (introducer != 0x2c || ! in.has (9))
            return false;
        const int left = in.word(), top = in.word(), width = in.word(), height = in.word();
        const int flags = in.byte();
        if (width == 0 || height == 0 || left + width > screenWidth || top + height > screenHeight)
            return false;
        const unsigned char* colours = screenColours;
        int numColours = numScreenColours;
        if (! in.colourTable (flags, colours, numColours) || ! in.has (1))
            return false;
        const int codeSize = in.byte();
        if (codeSize < minGifCodeSize || codeSize > maxGifCodeSize)
            return false;
        if (! haveImage)
            first = { width, height, (flags & 0x40) != 0, colours, numColours, transparent, codeSize, in.position };
        haveImage = true;
        if (! in.skipSubBlocks())
            return false;
    }
}

// The codes of one image, least significant bit first, across its data sub-blocks (already walked).
struct GifCodes
{
    const unsigned char* data;
    size_t position;
    size_t blockLeft = 0;
    juce::uint32 bits = 0;
    int numBits = 0;
    bool ended = false;

    // The next code of `width` bits, or -1 when the data ends first.
    int next (int width)
    {
        while (numBits < width)
        {
            if (blockLeft == 0)
            {
                if (ended || data[position] == 0)
                {
                    ended = true;
                    return -1;
                }
                blockLeft = data[position++];
            }
            bits |= (juce::uint32) data[position++] << numBits;
            numBits += 8;
            --blockLeft;
        }
        const int code = (int) (bits & ((1u << width) - 1));
        bits >>= width;
        numBits -= width;
        return code;
    }
};

// Decodes the first image into pixels; false when a code points past the table. Data that ends
// before every pixel leaves the rest clear, as the framework's reader does.
bool decodeGifImage (const void* data, const GifImage& image, Pixels& pixels)
{
    constexpr int maxCodes = 1 << 12;
    // Each table entry is an earlier entry and one index more; the string is written backwards.
    std::vector<juce::uint16> prefix (maxCodes);
    std::vector<unsigned char> suffix (maxCodes), firstOf (maxCodes), string (maxCodes);
    std::vector<juce::uint16> length (maxCodes);

    const int clearCode = 1 << image.codeSize, endCode = clearCode + 1;
    for (int code = 0; code < clearCode; ++code)
    {
        suffix[(size_t) code] = firstOf[(size_t) code] = (unsigned char) code;
        length[(size_t) code] = 1;
    }

    pixels.width = image.width;
    pixels.height = image.height;
    pixels.alpha = image.transparent >= 0;
    pixels.bytes.assign ((size_t) image.width * (size_t) image.height * 4, 0);

    // Where the next pixel goes: rows in the interlaced passes' order when the image is interlaced.
    int x = 0, y = 0, pass = 0, step = image.interlaced ? 8 : 1;
    bool full = false;
    const auto put = [&] (int index)
    {
        auto* out = pixels.bytes.data() + ((size_t) y * (size_t) image.width + (size_t) x) * 4;
        if (index == image.transparent)
            out[0] = out[1] = out[2] = out[3] = 0;
        else
        {
            if (index < image.numColours)
                std::memcpy (out, image.colours + index * 3, 3);
            out[3] = 0xff;
        }
        if (++x < image.width)
            return;
        x = 0;
        y += step;
        while (y >= image.height)
        {
            static constexpr int starts[] = { 4, 2, 1 }, steps[] = { 8, 4, 2 };
            if (! image.interlaced || pass == 3)
            {
                full = true;
                return;
            }
            y = starts[pass];
            step = steps[pass];
            ++pass;
        }
    };

    GifCodes codes { static_cast<const unsigned char*> (data), image.data };
    int width = image.codeSize + 1, nextCode = clearCode + 2, previous = -1;
    while (! full)
    {
        const int code = codes.next (width);
        if (code < 0 || code == endCode)
            return true;
        if (code == clearCode)
        {
            width = image.codeSize + 1;
            nextCode = clearCode + 2;
            previous = -1;
            continue;
        }
        if (previous < 0)
        {
            // The first code after a clear is one index.
            if (code >= clearCode)
                return false;
        }
        else
        {
            // A code may name the entry it completes, no later one.
            if (code > nextCode || (code == nextCode && nextCode == maxCodes))
                return false;
            if (nextCode < maxCodes)
            {
                const auto at = (size_t) nextCode;
                prefix[at] = (juce::uint16) previous;
                firstOf[at] = firstOf[(size_t) previous];
                suffix[at] = code == nextCode ? firstOf[(size_t) previous] : firstOf[(size_t) code];
                length[at] = (juce::uint16) (length[(size_t) previous] + 1);
                if (++nextCode == (1 << width) && width < 12)
                    ++width;
            }
        }
        previous = code;

        const int count = length[(size_t) code];
        int entry = code;
        for (int i = count - 1; i >= 0; --i)
        {
            string[(size_t) i] = suffix[(size_t) entry];
            entry = prefix[(size_t) entry];
        }
        for (int i = 0; i < count && ! full; ++i)
            put (string[(size_t) i]);
    }
    return true;
}

bool decodeGif (const void* data, size_t size, Pixels& pixels, PixelAllowance& allowance)
{
    GifImage first;
    return walkGif (data, size, first) && allowance.admits ((juce::uint64) first.width, (juce::uint64) first.height)
           && decodeGifImage (data, first, pixels);
}

// Any of the three formats; false for anything else, damaged or past the allowance. May throw
// std::bad_alloc.
bool decode (const void* data, size_t size, Pixels& pixels, PixelAllowance& allowance)
{
    if (data == nullptr || size < 4)
        return false;
    const auto* bytes = static_cast<const unsigned char*> (data);
    if (png_sig_cmp (bytes, 0, juce::jmin (size, (size_t) 8)) == 0)
        return decodePng (data, size, pixels, allowance);
    if (bytes[0] == 0xFF && bytes[1] == 0xD8)
        return decodeJpeg (data, size, pixels, allowance);
    // The framework's readers would take anything that starts so as a GIF.
    if (std::memcmp (bytes, "GIF", 3) == 0)
        return decodeGif (data, size, pixels, allowance);
    // The framework knows no other format.
    return false;
}

//==============================================================================
// The framework's image allocates without throwing: out of memory, it has no pixels.
juce::Image toImage (const Pixels& pixels)
{
    juce::Image image (pixels.alpha ? juce::Image::ARGB : juce::Image::RGB, pixels.width, pixels.height, pixels.alpha);
    image.getProperties()->set ("originalImageHadAlpha", image.hasAlphaChannel());
    const bool alpha = image.hasAlphaChannel();
    const juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
    if (out.data == nullptr)
        return {};
    for (int y = 0; y < pixels.height; ++y)
    {
        const auto* src = pixels.bytes.data() + (size_t) y * (size_t) pixels.width * 4;
        auto* dest = out.getLinePointer (y);
        for (int x = 0; x < pixels.width; ++x, src += 4, dest += out.pixelStride)
        {
            if (alpha)
            {
                reinterpret_cast<juce::PixelARGB*> (dest)->setARGB (src[3], src[0], src[1], src[2]);
                reinterpret_cast<juce::PixelARGB*> (dest)->premultiply();
            }
            else
                reinterpret_cast<juce::PixelRGB*> (dest)->setARGB (0xff, src[0], src[1], src[2]);
        }
    }
    return image;
}

//==============================================================================
// The size a picture is kept at within side x side: its proportions kept, never enlarged.
juce::Point<int> fittedSize (int width, int height, int side)
{
    if (width <= side && height <= side)
        return { width, height };
    const auto scale = juce::jmin ((double) side / width, (double) side / height);
    return { juce::jlimit (1, side, juce::roundToInt (width * scale)),
             juce::jlimit (1, side, juce::roundToInt (height * scale)) };
}

// One source pixel's share in one kept pixel along an axis, in the source's order.
struct Share
{
    int kept, source;
    float weight; // a kept pixel's weights add up to one
};

// How `from` pixels along an axis make `to`: each kept pixel covers from / to of them, the ones at
// its edges in part.
std::vector<Share> shares (int from, int to)
{
    std::vector<Share> result;
    const double step = (double) from / to;
    for (int k = 0; k < to; ++k)
    {
        const double start = k * step, end = juce::jmin ((double) from, (k + 1) * step);
        for (int s = (int) start; s < end; ++s)
        {
            const double covered = juce::jmin (end, s + 1.0) - juce::jmax (start, (double) s);
            if (covered > 0.0)
                result.push_back ({ k, s, (float) (covered / step) });
        }
    }
    return result;
}

// The pixels reduced to width x height, each the mean of the area it covers, in one pass over the
// rows. Colours are weighed by their alpha, so clear pixels lend none.
juce::Image reduced (const Pixels& pixels, int width, int height)
{
    const auto across = shares (pixels.width, width), down = shares (pixels.height, height);
    std::vector<float> row ((size_t) width * 4), sums ((size_t) width * (size_t) height * 4, 0.0f);
    size_t next = 0;
    for (int y = 0; y < pixels.height; ++y)
    {
        std::fill (row.begin(), row.end(), 0.0f);
        const auto* line = pixels.bytes.data() + (size_t) y * (size_t) pixels.width * 4;
        for (const auto& share : across)
        {
            const auto* in = line + (size_t) share.source * 4;
            auto* out = row.data() + (size_t) share.kept * 4;
            const float opacity = share.weight * (float) in[3] / 255.0f;
            out[0] += opacity * in[0];
            out[1] += opacity * in[1];
            out[2] += opacity * in[2];
            out[3] += share.weight * in[3];
        }
        for (; next < down.size() && down[next].source == y; ++next)
        {
            auto* out = sums.data() + (size_t) down[next].kept * (size_t) width * 4;
            for (size_t i = 0; i < row.size(); ++i)
                out[i] += down[next].weight * row[i];
        }
    }

    juce::Image image (pixels.alpha ? juce::Image::ARGB : juce::Image::RGB, width, height, pixels.alpha);
    image.getProperties()->set ("originalImageHadAlpha", image.hasAlphaChannel());
    const juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
    if (out.data == nullptr)
        return {};
    const auto byte = [] (float v) { return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (v)); };
    for (int y = 0; y < height; ++y)
    {
        const auto* sum = sums.data() + (size_t) y * (size_t) width * 4;
        auto* dest = out.getLinePointer (y);
        for (int x = 0; x < width; ++x, sum += 4, dest += out.pixelStride)
        {
            // The sums are premultiplied already, as the framework keeps ARGB pixels.
            if (pixels.alpha)
                reinterpret_cast<juce::PixelARGB*> (dest)->setARGB (byte (sum[3]), byte (sum[0]), byte (sum[1]),
                                                                    byte (sum[2]));
            else
                reinterpret_cast<juce::PixelRGB*> (dest)->setARGB (0xff, byte (sum[0]), byte (sum[1]), byte (sum[2]));
        }
    }
    return image;
}

// The decoded picture, reduced to fit side x side when side > 0.
juce::Image picture (const void* data, size_t size, int side, PixelAllowance& allowance)
{
    try
    {
        Pixels pixels;
        if (! decode (data, size, pixels, allowance))
            return {};
        const juce::Point<int> full (pixels.width, pixels.height);
        const auto kept = side > 0 ? fittedSize (pixels.width, pixels.height, side) : full;
        return kept == full ? toImage (pixels) : reduced (pixels, kept.x, kept.y);
    }
    catch (const std::bad_alloc&)
    {
        return {};
    }
}

// The whole file, within the bound for a picture; false when it does not read or memory runs out.
bool readBytes (const juce::File& file, juce::MemoryBlock& bytes)
{
    juce::String problem;
    try
    {
        return outside::readFile (file, maxFileBytes, bytes, problem);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}
} // namespace

juce::Image read (const void* data, size_t size)
{
    PixelAllowance all;
    return picture (data, size, 0, all);
}

juce::Image read (const juce::File& file)
{
    juce::MemoryBlock bytes;
    return readBytes (file, bytes) ? read (bytes.getData(), bytes.getSize()) : juce::Image();
}

juce::Image readToFit (const void* data, size_t size, int side)
{
    PixelAllowance all;
    return picture (data, size, juce::jmax (1, side), all);
}

FittedPicture readToFit (const juce::File& file, int side, juce::int64 allowance)
{
    FittedPicture result;
    if (file.getSize() > allowance)
    {
        result.pastAllowance = true;
        return result;
    }
    juce::MemoryBlock bytes;
    if (! readBytes (file, bytes))
        return result;
    result.taken = (juce::int64) bytes.getSize();
    // Four bytes a decoded pixel, of what the file left.
    PixelAllowance pixels { (allowance - result.taken) / 4 };
    result.image = picture (bytes.getData(), bytes.getSize(), juce::jmax (1, side), pixels);
    result.pastAllowance = pixels.exceeded;
    result.taken += 4 * pixels.admitted;
    return result;
}
} // namespace pravel::platform::images
