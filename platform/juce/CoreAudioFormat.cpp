/*
 * Gives the format its name and its five file extensions; construction and destruction do nothing
 * more.
 */
#include "juce/CoreAudioFormat.h"

namespace juce
{
CoreAudioFormat::CoreAudioFormat()
    : AudioFormat (formatName, StringArray (".caf", ".aiff", ".wav", ".mp3", ".m4a"))
{
}

CoreAudioFormat::~CoreAudioFormat() = default;
} // namespace juce
