#include "juce/CheckedImage.h"

#include <gtest/gtest.h>

#include <random>

using namespace pravel::platform;

namespace
{
juce::Image testPicture (juce::Image::PixelFormat format)
{
    juce::Image image (format, 37, 21, true);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) (x * 7), (juce::uint8) (y * 11), (juce::uint8) (x * y), (juce::uint8) (255 - x * 3)));
    return image;
}

juce::MemoryBlock encoded (juce::ImageFileFormat&& format, const juce::Image& image)
{
    juce::MemoryOutputStream out;
    EXPECT_TRUE (format.writeImageToStream (image, out));
    return out.getMemoryBlock();
}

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
    for (size_t i = 8; i + 8 <= png.getSize();)
    {
        const auto length = juce::ByteOrder::bigEndianInt (bytes + i);
        if (std::memcmp (bytes + i + 4, type, 4) == 0)
            return i + 8;
        i += 12 + length;
    }
    return 0;
}
} // namespace

TEST (CheckedImage, SoundPicturesReadAsTheFrameworkReadsThem)
{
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
    const auto gif = juce::MemoryBlock ("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02" "D\x01\x00;", 43);
    EXPECT_TRUE (images::read (gif.getData(), gif.getSize()).isValid());
}

TEST (CheckedImage, DamagedPicturesAreTheInvalidImage)
{
    const auto png = encoded (juce::PNGImageFormat(), testPicture (juce::Image::ARGB));
    const auto idat = chunkData (png, "IDAT");
    const auto ihdr = chunkData (png, "IHDR");
    ASSERT_GT (idat, 0u);

    struct Case
    {
        const char* what;
        std::function<void (juce::MemoryBlock&)> damage;
    };
    const Case cases[] = {
        { "a flipped IDAT bit", [&] (juce::MemoryBlock& b) { static_cast<char*> (b.getData())[idat + 5] ^= 0x10; } },
        { "cut in IDAT", [&] (juce::MemoryBlock& b) { b.setSize (idat + 10); } },
        { "cut in the header", [&] (juce::MemoryBlock& b) { b.setSize (20); } },
        { "a huge width", [&] (juce::MemoryBlock& b) { b.copyFrom ("\x00\x10\x00\x00", ihdr, 4); } },
        { "only the signature", [&] (juce::MemoryBlock& b) { b.setSize (8); } },
        { "a broken signature", [&] (juce::MemoryBlock& b) { static_cast<char*> (b.getData())[6] = 'x'; } },
    };
    for (const auto& c : cases)
    {
        auto damaged = png;
        c.damage (damaged);
        EXPECT_FALSE (images::read (damaged.getData(), damaged.getSize()).isValid()) << c.what;
    }

    auto jpeg = encoded (juce::JPEGImageFormat(), testPicture (juce::Image::RGB));
    jpeg.setSize (jpeg.getSize() / 3);
    images::read (jpeg.getData(), jpeg.getSize()); // a cut JPEG is read up to its cut or refused, never more
    EXPECT_FALSE (images::read ("\xff\xd8\xff\xe0garbage", 11).isValid());
}

// A bounded, seeded mutation run: every damaged copy reads or is refused, never crashes.
TEST (CheckedImage, MutatedPicturesNeverCrash)
{
    std::mt19937 random (70);
    for (auto* format : { (juce::ImageFileFormat*) new juce::PNGImageFormat(), (juce::ImageFileFormat*) new juce::JPEGImageFormat() })
    {
        const std::unique_ptr<juce::ImageFileFormat> owner (format);
        juce::MemoryOutputStream out;
        ASSERT_TRUE (format->writeImageToStream (testPicture (juce::Image::RGB), out));
        const auto original = out.getMemoryBlock();
        for (int round = 0; round < 300; ++round)
        {
            auto copy = original;
            auto* bytes = static_cast<juce::uint8*> (copy.getData());
            const int flips = 1 + (int) (random() % 4);
            for (int f = 0; f < flips; ++f)
                bytes[random() % copy.getSize()] ^= (juce::uint8) (1u << (random() % 8));
            if (random() % 4 == 0)
                copy.setSize (random() % copy.getSize());
            const auto image = images::read (copy.getData(), copy.getSize());
            if (image.isValid())
            {
                EXPECT_LE (image.getWidth() * image.getHeight(), images::maxPixels);
            }
        }
    }
}
