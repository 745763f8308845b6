#pragma once

#include <AudioToolbox/AudioComponent.h>

#include <string>

// The audio component registry behind <AudioToolbox/AudioComponent.h>. It is filled on first
// use from the ".component" bundles in the user's Audio Unit folder; tests add components
// directly or point the home folder elsewhere and start over.
namespace pravel::platform
{
// ~/Library/Audio/Plug-Ins/Components, under the current home folder.
std::string audioComponentsFolder();

// Registers a component as an installed bundle would (after the folder's own components).
AudioComponent registerAudioComponentForTesting (const AudioComponentDescription& description,
                                                 const std::string& name,
                                                 UInt32 version);

// Unregisters every component; the next call reads the Audio Unit folder again.
void resetAudioComponentsForTesting();
} // namespace pravel::platform
