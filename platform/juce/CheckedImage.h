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

// The picture as the framework's decoders make it (ARGB premultiplied when the file has alpha or
// transparency, else RGB; of a GIF its first image), or the invalid image.
juce::Image read (const void* data, size_t size);
juce::Image read (const juce::File& file);
} // namespace pravel::platform::images
