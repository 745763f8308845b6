/* Umbrella header of the Core Audio declarations. */
#ifndef PRAVEL_COREAUDIO_COREAUDIO_H
#define PRAVEL_COREAUDIO_COREAUDIO_H

#include <CoreAudio/CoreAudioTypes.h>
#include <CoreAudio/AudioHardwareBase.h>
#include <CoreAudio/AudioHardware.h>
#include <CoreAudio/AudioServerPlugIn.h>
#include <CoreAudio/HostTime.h>

#endif
