/*
 * Defines the strip colour table and the two icon tables from embedded resources. createIcon
 * decodes one entry on demand. Each call returns a fresh picture that the caller owns.
 */
#include "tracks/TracksSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <BinaryData.h>

namespace TracksSettings
{
const juce::uint32 colour[numColours] = {
    0xFF000000, 0xFF184C8C, 0xFF2E8ABF, 0xFF44868C, 0xFF2EA2BF, 0xFF6AD5D9, 0xFFA0D9D8,
    0xFF99B4BF, 0xFF298C64, 0xFF217372, 0xFF39C004, 0xFFD3D903, 0xFF70735D, 0xFFBF9765,
    0xFFF2B706, 0xFF8B4E07, 0xFFD9B70F, 0xFFF25E7A, 0xFFF35D05, 0xFFF27F3C, 0xFFF20206,
};

// The mode token is pasted into fourteen resource names, 00 to 13, one for each of the numIcons
// entries. The data and size tables therefore line up index by index.
#define PRAVEL_ICON_SET(mode)                                                                                           \
    BinaryData::track_icon_##mode##_00_png, BinaryData::track_icon_##mode##_01_png, BinaryData::track_icon_##mode##_02_png, \
        BinaryData::track_icon_##mode##_03_png, BinaryData::track_icon_##mode##_04_png, BinaryData::track_icon_##mode##_05_png, \
        BinaryData::track_icon_##mode##_06_png, BinaryData::track_icon_##mode##_07_png, BinaryData::track_icon_##mode##_08_png, \
        BinaryData::track_icon_##mode##_09_png, BinaryData::track_icon_##mode##_10_png, BinaryData::track_icon_##mode##_11_png, \
        BinaryData::track_icon_##mode##_12_png, BinaryData::track_icon_##mode##_13_png

#define PRAVEL_ICON_SIZES(mode)                                                                                                   \
    BinaryData::track_icon_##mode##_00_pngSize, BinaryData::track_icon_##mode##_01_pngSize, BinaryData::track_icon_##mode##_02_pngSize, \
        BinaryData::track_icon_##mode##_03_pngSize, BinaryData::track_icon_##mode##_04_pngSize,                                   \
        BinaryData::track_icon_##mode##_05_pngSize, BinaryData::track_icon_##mode##_06_pngSize,                                   \
        BinaryData::track_icon_##mode##_07_pngSize, BinaryData::track_icon_##mode##_08_pngSize,                                   \
        BinaryData::track_icon_##mode##_09_pngSize, BinaryData::track_icon_##mode##_10_pngSize,                                   \
        BinaryData::track_icon_##mode##_11_pngSize, BinaryData::track_icon_##mode##_12_pngSize,                                   \
        BinaryData::track_icon_##mode##_13_pngSize

// Both modes list the icons in the same order, so one index picks the same icon in the dark and
// light sets.
const char* const DarkIcons[numIcons] = { PRAVEL_ICON_SET (dark) };
const int DarkIconsSizes[numIcons] = { PRAVEL_ICON_SIZES (dark) };
const char* const LightIcons[numIcons] = { PRAVEL_ICON_SET (light) };
const int LightIconsSizes[numIcons] = { PRAVEL_ICON_SIZES (light) };

#undef PRAVEL_ICON_SET
#undef PRAVEL_ICON_SIZES

// An index outside 0..numIcons-1 gives null before either table is read. For example, 14 or -1
// return null.
std::unique_ptr<juce::Drawable> createIcon (int index, bool dark)
{
    if (index < 0 || index >= numIcons)
        return nullptr;
    const auto* data = dark ? DarkIcons[index] : LightIcons[index];
    const auto size = dark ? DarkIconsSizes[index] : LightIconsSizes[index];
    return juce::Drawable::createFromImageData (data, (size_t) size);
}
} // namespace TracksSettings
