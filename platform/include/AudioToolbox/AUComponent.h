#pragma once

// The component types of Audio Unit plug-ins.
#include <AudioToolbox/AudioComponent.h>

#ifdef __cplusplus
extern "C" {
#endif

enum
{
    kAudioUnitType_Output = 0x61756f75,        // 'auou'
    kAudioUnitType_MusicDevice = 0x61756d75,   // 'aumu'
    kAudioUnitType_MusicEffect = 0x61756d66,   // 'aumf'
    kAudioUnitType_FormatConverter = 0x61756663, // 'aufc'
    kAudioUnitType_Effect = 0x61756678,        // 'aufx'
    kAudioUnitType_Mixer = 0x61756d78,         // 'aumx'
    kAudioUnitType_Panner = 0x6175706e,        // 'aupn'
    kAudioUnitType_Generator = 0x6175676e,     // 'augn'
    kAudioUnitType_OfflineEffect = 0x61756f6c, // 'auol'
    kAudioUnitType_MIDIProcessor = 0x61756d69  // 'aumi'
};

#ifdef __cplusplus
}
#endif
