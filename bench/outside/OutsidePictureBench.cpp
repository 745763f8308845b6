// Pictures from outside in the shapes that cost a decoder most. A progressive JPEG may repeat a scan
// any number of times, and each repeat is decoded over the whole picture: the checked reader stops
// at its scan bound, so a longer file of repeats costs no more (refused), and a picture with as many
// scans as allowed costs in proportion to its pixels (read). A world file's icons are read once per
// file and kept small: many applications naming one large picture cost about what one does.

#include "juce/CheckedImage.h"
#include "system/WorldFile.h"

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

// A world file whose 1, 10 or 55 applications all name one GIF of 8192 x 2048 (9 KB, at the pixel
// bound).
void worldFileNamingOneLargeIcon (benchmark::State& state)
{
    const auto folder = juce::File::createTempFile ("world");
    folder.createDirectory();
    const auto gif = hostile::flatGif (8192, 2048);
    folder.getChildFile ("large.gif").replaceWithData (gif.getData(), gif.getSize());
    juce::String json = R"({ "applications": [ )";
    for (int i = 0; i < (int) state.range (0); ++i)
        json << (i > 0 ? ", " : "") << R"({ "name": "App )" << i << R"(", "pid": )" << 100 + i << R"(, "icon": "large.gif" })";
    json << " ] }";
    const auto file = folder.getChildFile ("World.json");
    file.replaceWithText (json);

    juce::String label;
    for (auto _ : state)
    {
        pravel::platform::SimulatedWorld world;
        const auto result = pravel::platform::readWorldFile (file, world);
        label = result.wasOk() ? "icons of " + juce::String (world.applications.front().icon.getWidth()) + " x "
                                     + juce::String (world.applications.front().icon.getHeight())
                               : result.getErrorMessage();
    }
    state.SetLabel (label.toStdString());
    folder.deleteRecursively();
}
BENCHMARK (worldFileNamingOneLargeIcon)->Arg (1)->Arg (10)->Arg (55)->Unit (benchmark::kMillisecond);
} // namespace
