#pragma once

// Pictures from outside (session icons, world icons, movie frames), in the framework's formats, decoded
// here and bounded in size. PNG and JPEG go through the system's libpng and libjpeg, whose errors jump
// out of the decoder: the framework's own decoders, built against those libraries, return from the
// error callbacks where the libraries require a jump, so a damaged file runs on inside the library.
// GIF is walked block by block and its first image decoded here: the framework's reader trusts the
// file's code size and codes against fixed tables. A picture that does not decode is the invalid
// image: the caller's default picture.

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

namespace pravel::platform::images
{
constexpr int maxSide = 8192;
constexpr juce::int64 maxPixels = 16ll * 1024 * 1024;
constexpr juce::int64 maxFileBytes = 64ll * 1024 * 1024;
// Scans of one JPEG: encoders write at most a few dozen; each costs a pass over the whole picture.
constexpr int maxJpegScans = 100;

// Application icons are kept at most this many pixels a side: the largest they are drawn is the
// strips' 35-point picture at the mixer's largest scale, 200 % (the menus draw them smaller).
constexpr int iconSide = 70;

// The picture as the framework's decoders make it (ARGB premultiplied when the file has alpha or
// transparency, else RGB; of a GIF its first image), or the invalid image. A picture whose decoding
// runs out of memory is the invalid image too.
juce::Image read (const void* data, size_t size);
juce::Image read (const juce::File& file);

// The picture reduced, as soon as it is decoded, to fit `side` x `side` pixels: its proportions kept,
// never enlarged, each pixel kept the mean of the area it covers. The picture at its full size is
// only ever the decoder's own pixels, for as long as the reduction takes. Else as read().
juce::Image readToFit (const void* data, size_t size, int side);

// A picture read to fit, one of many that share an allowance: each read takes its file's bytes and
// four bytes a pixel of the picture as decoded (before its reduction). A file larger than what is left
// is not read, nor is a picture decoded whose pixels would take more than is left.
struct FittedPicture
{
    juce::Image image;          // the invalid image when damaged or past the allowance
    juce::int64 taken = 0;      // what the read took of the allowance (a file read and then refused too)
    bool pastAllowance = false; // refused for the allowance, not for damage
};
FittedPicture readToFit (const juce::File& file, int side, juce::int64 allowance);
} // namespace pravel::platform::images
