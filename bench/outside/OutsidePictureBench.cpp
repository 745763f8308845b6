// Pictures from outside in the shapes that cost a decoder most. A progressive JPEG may repeat a scan
// any number of times, and each repeat is decoded over the whole picture: the checked reader stops
// at its scan bound, so a longer file of repeats costs no more (refused), and a picture with as many
// scans as allowed costs in proportion to its pixels (read).

#include "juce/CheckedImage.h"

#include "HostilePictures.h"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace pravel::platform;

namespace
{
void readPicture (benchmark::State& state, const juce::MemoryBlock& bytes)
{
    bool valid = false;
    for (auto _ : state)
        valid = images::read (bytes.getData(), bytes.getSize()).isValid();
    state.SetLabel ((juce::String (bytes.getSize() / 1024) + " KB, " + (valid ? "read" : "refused")).toStdString());
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) bytes.getSize());
}

// 4096 x 4096 with one scan repeated: 20,000 scans at 1x, as many times more at 2x and 4x.
void jpegRepeatedScans (benchmark::State& state)
{
    readPicture (state, hostile::progressiveJpeg (4096, 4096, 20000 * (int) state.range (0)));
}
BENCHMARK (jpegRepeatedScans)->Arg (1)->Arg (2)->Arg (4)->Unit (benchmark::kMillisecond)->Iterations (1);

// As many scans as allowed, on 1x, 2x and 4x the pixels of 2048 x 2048 (4096 x 4096 at 4x, the
// pixel bound).
void jpegScansAtTheBound (benchmark::State& state)
{
    const auto side = (int) std::lround (2048.0 * std::sqrt ((double) state.range (0)));
    readPicture (state, hostile::progressiveJpeg (side, side, images::maxJpegScans));
}
BENCHMARK (jpegScansAtTheBound)->Arg (1)->Arg (2)->Arg (4)->Unit (benchmark::kMillisecond)->Iterations (1);
} // namespace
