#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The strips' constant tables: the colours a strip can be given and the icons an input strip can
// show. Colour 0, opaque black, is also the colour of a strip that was never given one.
namespace TracksSettings
{
constexpr int numColours = 21;
constexpr int numIcons = 14;

extern const juce::uint32 colour[numColours];

// Embedded PNG pictures (60 x 60) in the settings dialog's order: sound wave, chat with handset,
// wireless, drum, guitar, ring, tablet, mobile phone, microphone, music notes, games console,
// person speaking, person in a target, USB. One set drawn for dark, one for light backgrounds.
extern const char* const DarkIcons[numIcons];
extern const int DarkIconsSizes[numIcons];
extern const char* const LightIcons[numIcons];
extern const int LightIconsSizes[numIcons];

// Icon i of the dark or light set as a picture; null when it cannot be decoded.
std::unique_ptr<juce::Drawable> createIcon (int index, bool dark);
} // namespace TracksSettings
