#include "juce/CheckedImage.h"

#include "juce/OutsideText.h"

#include <csetjmp>
#include <cstring>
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
bool decodePngInto (png_structp png, png_infop info, PngSource& source, Pixels& pixels, std::vector<png_bytep>& rows)
{
    if (setjmp (png_jmpbuf (png)) != 0)
        return false;

    png_set_read_fn (png, &source, pngRead);
    png_set_user_limits (png, (png_uint_32) maxSide, (png_uint_32) maxSide);
    png_read_info (png, info);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0;
    png_get_IHDR (png, info, &width, &height, &bitDepth, &colourType, nullptr, nullptr, nullptr);
    if (! sizeFits (width, height))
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

bool decodePng (const void* data, size_t size, Pixels& pixels)
{
    auto png = png_create_read_struct (PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (png == nullptr)
        return false;
    auto info = png_create_info_struct (png);
    PngSource source { static_cast<const unsigned char*> (data), size };
    std::vector<png_bytep> rows;
    const bool decoded = info != nullptr && decodePngInto (png, info, source, pixels, rows);
    png_destroy_read_struct (&png, info != nullptr ? &info : nullptr, nullptr);
    return decoded;
}

//==============================================================================
struct JpegError
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void jpegError (j_common_ptr common)
{
    std::longjmp (reinterpret_cast<JpegError*> (common->err)->jump, 1);
}

void jpegMessage (j_common_ptr) {}

bool decodeJpegInto (jpeg_decompress_struct& jpeg, JpegError& error, const void* data, size_t size, Pixels& pixels)
{
    if (setjmp (error.jump) != 0)
        return false;

    jpeg_create_decompress (&jpeg);
    jpeg_mem_src (&jpeg, static_cast<const unsigned char*> (data), (unsigned long) size);
    jpeg_read_header (&jpeg, TRUE);
    jpeg.out_color_space = JCS_EXT_RGBA;
    jpeg_calc_output_dimensions (&jpeg);
    if (! sizeFits (jpeg.output_width, jpeg.output_height))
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

bool decodeJpeg (const void* data, size_t size, Pixels& pixels)
{
    jpeg_decompress_struct jpeg {};
    JpegError error {};
    jpeg.err = jpeg_std_error (&error.manager);
    error.manager.error_exit = jpegError;
    error.manager.output_message = jpegMessage;
    const bool decoded = decodeJpegInto (jpeg, error, data, size, pixels);
    jpeg_destroy_decompress (&jpeg);
    return decoded;
}

//==============================================================================
juce::Image toImage (const Pixels& pixels)
{
    juce::Image image (pixels.alpha ? juce::Image::ARGB : juce::Image::RGB, pixels.width, pixels.height, pixels.alpha);
    image.getProperties()->set ("originalImageHadAlpha", image.hasAlphaChannel());
    const bool alpha = image.hasAlphaChannel();
    const juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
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
} // namespace

juce::Image read (const void* data, size_t size)
{
    if (data == nullptr || size < 4)
        return {};
    const auto* bytes = static_cast<const unsigned char*> (data);
    Pixels pixels;
    if (png_sig_cmp (bytes, 0, juce::jmin (size, (size_t) 8)) == 0)
        return decodePng (data, size, pixels) ? toImage (pixels) : juce::Image();
    if (bytes[0] == 0xFF && bytes[1] == 0xD8)
        return decodeJpeg (data, size, pixels) ? toImage (pixels) : juce::Image();
    // The framework's remaining formats (GIF) use no outside library.
    // A text the framework would still hand to its PNG or JPEG decoder is refused.
    juce::MemoryInputStream png (data, size, false), jpeg (data, size, false);
    if (juce::PNGImageFormat().canUnderstand (png) || juce::JPEGImageFormat().canUnderstand (jpeg))
        return {};
    return juce::ImageFileFormat::loadFrom (data, size);
}

juce::Image read (const juce::File& file)
{
    juce::MemoryBlock bytes;
    juce::String problem;
    if (! outside::readFile (file, maxFileBytes, bytes, problem))
        return {};
    return read (bytes.getData(), bytes.getSize());
}
} // namespace pravel::platform::images
