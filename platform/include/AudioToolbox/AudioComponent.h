#pragma once

// Audio components: the system's registry of installed Audio Unit plug-ins. Components are
// registered from the "AudioComponents" entries of the information property lists of the
// ".component" bundles in the user's Audio Unit folder; they can be found and described, but
// this system has no way to load their code.
#include <CoreFoundation/CoreFoundation.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AudioComponentDescription
{
    OSType componentType;
    OSType componentSubType;
    OSType componentManufacturer;
    UInt32 componentFlags;
    UInt32 componentFlagsMask;
} AudioComponentDescription;

typedef struct OpaqueAudioComponent* AudioComponent;

enum
{
    kAudioComponentFlag_Unsearchable = 1,
    kAudioComponentFlag_SandboxSafe = 2,
    kAudioComponentFlag_IsV3AudioUnit = 4,
    kAudioComponentFlag_RequiresAsyncInstantiation = 8,
    kAudioComponentFlag_CanLoadInProcess = 0x10
};

// The next registered component after inComponent (nullptr: from the first) that matches
// inDesc; zero type, subtype and manufacturer fields match anything.
AudioComponent AudioComponentFindNext (AudioComponent inComponent, const AudioComponentDescription* inDesc);
UInt32 AudioComponentCount (const AudioComponentDescription* inDesc);

// These return -50 (the parameter error) for a null argument or a component that is no longer
// registered.
// The registered name, usually "Maker: Thing"; the caller releases it.
OSStatus AudioComponentCopyName (AudioComponent inComponent, CFStringRef* outName);
OSStatus AudioComponentGetDescription (AudioComponent inComponent, AudioComponentDescription* outDesc);
OSStatus AudioComponentGetVersion (AudioComponent inComponent, UInt32* outVersion);

#ifdef __cplusplus
}
#endif
