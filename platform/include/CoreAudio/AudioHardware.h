/*
    The audio server's client interface: the system object, devices, aggregate devices and the
    property calls, listeners and IO procs through which applications reach them. The functions
    are answered by the simulated audio server of the platform layer.
*/
#ifndef PRAVEL_COREAUDIO_AUDIOHARDWARE_H
#define PRAVEL_COREAUDIO_AUDIOHARDWARE_H

#pragma GCC system_header   /* four-character constants are multi-character literals */

#include <CoreAudio/AudioHardwareBase.h>

#if defined(__cplusplus)
extern "C" {
#endif

/* ---- the system object ---------------------------------------------------------------------- */

PRAVEL_CA_ENUM(AudioObjectID)
{
    /* The one fixed object id: the system object, which answers the kAudioHardwareProperty
       selectors below and holds the device list. restartServer keeps the listeners on this object,
       while every other object comes back under a new id. */
    kAudioObjectSystemObject = 1
};

/* Class ids of the system object, aggregates, sub-devices, sub-taps and taps. Like the selectors,
   they are multi-character literals. */
PRAVEL_CA_ENUM(AudioClassID)
{
    kAudioSystemObjectClassID    = 'asys',
    kAudioAggregateDeviceClassID = 'aagg',
    kAudioSubDeviceClassID       = 'asub',
    kAudioSubTapClassID          = 'stap',
    kAudioTapClassID             = 'tcls'
};

/* Properties shared by objects of every class rather than one. */
PRAVEL_CA_ENUM(AudioObjectPropertySelector)
{
    kAudioObjectPropertyCreator         = 'oplg',
    kAudioObjectPropertyListenerAdded   = 'lisa',
    kAudioObjectPropertyListenerRemoved = 'lisr'
};

PRAVEL_CA_ENUM(AudioObjectPropertySelector)
{
    /* A newly created aggregate stays out of 'dev#' and out of the UID translations for the
       publication delay the test hooks set. 'main' and 'mast' are different codes, unlike the
       main/master aliases elsewhere, so they are separate selectors. 'srst' has the same code as
       the toolbox's kAudioHardwareServiceProperty_ServiceRestarted, so both names address one
       property. */
    kAudioHardwarePropertyDevices                          = 'dev#',
    kAudioHardwarePropertyDefaultInputDevice               = 'dIn ',
    kAudioHardwarePropertyDefaultOutputDevice              = 'dOut',
    kAudioHardwarePropertyDefaultSystemOutputDevice        = 'sOut',
    kAudioHardwarePropertyTranslateUIDToDevice             = 'uidd',
    kAudioHardwarePropertyMixStereoToMono                  = 'stmo',
    kAudioHardwarePropertyPlugInList                       = 'plg#',
    kAudioHardwarePropertyTranslateBundleIDToPlugIn        = 'bidp',
    kAudioHardwarePropertyTransportManagerList             = 'tmg#',
    kAudioHardwarePropertyTranslateBundleIDToTransportManager = 'tmbi',
    kAudioHardwarePropertyBoxList                          = 'box#',
    kAudioHardwarePropertyTranslateUIDToBox                = 'uidb',
    kAudioHardwarePropertyClockDeviceList                  = 'clk#',
    kAudioHardwarePropertyTranslateUIDToClockDevice        = 'uidc',
    kAudioHardwarePropertyProcessIsMain                    = 'main',
    kAudioHardwarePropertyProcessIsMaster                  = 'mast',
    kAudioHardwarePropertyIsInitingOrExiting               = 'inot',
    kAudioHardwarePropertyUserIDChanged                    = 'euid',
    kAudioHardwarePropertyProcessIsAudible                 = 'pmut',
    kAudioHardwarePropertySleepingIsAllowed                = 'slep',
    kAudioHardwarePropertyUnloadingIsAllowed               = 'unld',
    kAudioHardwarePropertyHogModeIsAllowed                 = 'hogr',
    kAudioHardwarePropertyUserSessionIsActiveOrHeadless    = 'user',
    kAudioHardwarePropertyServiceRestarted                 = 'srst',
    kAudioHardwarePropertyPowerHint                        = 'powh',
    /* older lookups, still answered: an AudioValueTranslation from a CFString to an id */
    kAudioHardwarePropertyDeviceForUID                     = 'duid',
    kAudioHardwarePropertyPlugInForBundleID                = 'pibi'
};

/* ---- plug-in operations --------------------------------------------------------------------- */

PRAVEL_CA_ENUM(AudioObjectPropertySelector)
{
    /* Aggregate creation and destruction, addressed by selector to a plug-in object. */
    kAudioPlugInCreateAggregateDevice  = 'cagg',
    kAudioPlugInDestroyAggregateDevice = 'dagg'
};

/* ---- device properties ---------------------------------------------------------------------- */

PRAVEL_CA_ENUM(AudioObjectPropertySelector)
{
    /* Each late IO cycle is reported to a device's listeners as 'over', and
       injectProcessorOverload reports one more. For the conversion selectors, the default range of
       -64 to 0 dB maps a scalar of 0.5 to -32 dB. 'fsiz' is 512 frames unless a description sets
       otherwise. */
    kAudioDevicePropertyPlugIn                          = 'plug',
    kAudioDevicePropertyDeviceHasChanged                = 'diff',
    kAudioDevicePropertyDeviceIsRunningSomewhere        = 'gone',
    kAudioDeviceProcessorOverload                       = 'over',
    kAudioDevicePropertyIOStoppedAbnormally             = 'stpd',
    kAudioDevicePropertyHogMode                         = 'oink',
    kAudioDevicePropertyBufferFrameSize                 = 'fsiz',
    kAudioDevicePropertyBufferFrameSizeRange            = 'fsz#',
    kAudioDevicePropertyUsesVariableBufferFrameSizes    = 'vfsz',
    kAudioDevicePropertyIOCycleUsage                    = 'ncyc',
    kAudioDevicePropertyStreamConfiguration             = 'slay',
    kAudioDevicePropertyIOProcStreamUsage               = 'suse',
    kAudioDevicePropertyActualSampleRate                = 'asrt',
    kAudioDevicePropertyClockDevice                     = 'apcd',
    kAudioDevicePropertyIOThreadOSWorkgroup             = 'oswg',
    kAudioDevicePropertyProcessMute                     = 'appm',
    kAudioDevicePropertyJackIsConnected                 = 'jack',
    kAudioDevicePropertyVolumeScalar                    = 'volm',
    kAudioDevicePropertyVolumeDecibels                  = 'vold',
    kAudioDevicePropertyVolumeRangeDecibels             = 'vdb#',
    kAudioDevicePropertyVolumeScalarToDecibels          = 'v2db',
    kAudioDevicePropertyVolumeDecibelsToScalar          = 'db2v',
    kAudioDevicePropertyStereoPan                       = 'span',
    kAudioDevicePropertyStereoPanChannels               = 'spn#',
    kAudioDevicePropertyMute                            = 'mute',
    kAudioDevicePropertySolo                            = 'solo',
    kAudioDevicePropertyPhantomPower                    = 'phan',
    kAudioDevicePropertyPhaseInvert                     = 'phsi',
    kAudioDevicePropertyClipLight                       = 'clip',
    kAudioDevicePropertyTalkback                        = 'talb',
    kAudioDevicePropertyListenback                      = 'lsnb',
    kAudioDevicePropertyDataSource                      = 'ssrc',
    kAudioDevicePropertyDataSources                     = 'ssc#',
    kAudioDevicePropertyDataSourceNameForIDCFString     = 'lscn',
    kAudioDevicePropertyDataSourceKindForID             = 'ssck',
    kAudioDevicePropertyClockSource                     = 'csrc',
    kAudioDevicePropertyClockSources                    = 'csc#',
    kAudioDevicePropertyClockSourceNameForIDCFString    = 'lcsn',
    kAudioDevicePropertyClockSourceKindForID            = 'csck',
    kAudioDevicePropertyPlayThru                        = 'thru',
    kAudioDevicePropertyHighPassFilterSetting           = 'hipf',
    kAudioDevicePropertySubVolumeScalar                 = 'svlm',
    kAudioDevicePropertySubVolumeDecibels               = 'svld',
    kAudioDevicePropertySubVolumeRangeDecibels          = 'svd#',
    kAudioDevicePropertySubMute                         = 'smut',

    /* older device properties, still answered */
    kAudioDevicePropertyDeviceName                      = 'name',   /* C string */
    kAudioDevicePropertyDeviceNameCFString              = 'lnam',
    kAudioDevicePropertyDeviceManufacturer              = 'makr',   /* C string */
    kAudioDevicePropertyDeviceManufacturerCFString      = 'lmak',
    kAudioDevicePropertyRegisterBufferList              = 'rbuf',
    kAudioDevicePropertyBufferSize                      = 'bsiz',
    kAudioDevicePropertyBufferSizeRange                 = 'bsz#',
    kAudioDevicePropertyChannelName                     = 'chnm',
    kAudioDevicePropertyChannelNameCFString             = 'lchn',
    kAudioDevicePropertyChannelCategoryName             = 'ccnm',
    kAudioDevicePropertyChannelCategoryNameCFString     = 'lccn',
    kAudioDevicePropertyChannelNumberName               = 'cnnm',
    kAudioDevicePropertyChannelNumberNameCFString       = 'lcnn',
    kAudioDevicePropertySupportsMixing                  = 'mix?',
    kAudioDevicePropertyStreamFormat                    = 'sfmt',
    kAudioDevicePropertyStreamFormats                   = 'sfm#',
    kAudioDevicePropertyStreamFormatSupported           = 'sfm?',
    kAudioDevicePropertyStreamFormatMatch               = 'sfmm',
    kAudioDevicePropertyDataSourceNameForID             = 'sscn',
    kAudioDevicePropertyClockSourceNameForID            = 'cscn'
};

/* ---- aggregate devices ---------------------------------------------------------------------- */

/* Keys of the description dictionary given to AudioHardwareCreateAggregateDevice. */
#define kAudioAggregateDeviceUIDKey           "uid"
/* "uid" and "name" are also the sub-device keys below. Which one is meant depends on where the key
   sits: at the top level, or inside an entry of the "subdevices" list. */
#define kAudioAggregateDeviceNameKey          "name"
#define kAudioAggregateDeviceSubDeviceListKey "subdevices"
/* The main sub-device key keeps the string "master". The Master macro expands to it, so either
   spelling writes the same key. */
#define kAudioAggregateDeviceMainSubDeviceKey "master"
#define kAudioAggregateDeviceMasterSubDeviceKey kAudioAggregateDeviceMainSubDeviceKey
#define kAudioAggregateDeviceClockDeviceKey   "clock"
#define kAudioAggregateDeviceIsPrivateKey     "private"
#define kAudioAggregateDeviceIsStackedKey     "stacked"
#define kAudioAggregateDeviceTapListKey       "taps"
#define kAudioAggregateDeviceTapAutoStartKey  "tapautostart"

/* Keys of a sub-device's dictionary in an aggregate's composition. */
#define kAudioSubDeviceUIDKey                     "uid"
#define kAudioSubDeviceNameKey                    "name"
/* Per-direction channel counts of one sub-device entry. */
#define kAudioSubDeviceInputChannelsKey           "channels-in"
#define kAudioSubDeviceOutputChannelsKey          "channels-out"
#define kAudioSubDeviceExtraInputLatencyKey       "latency-in"
#define kAudioSubDeviceExtraOutputLatencyKey      "latency-out"
/* Drift compensation on or off, and its quality, which takes one of the
   kAudioSubDeviceDriftCompensation quality values below. */
#define kAudioSubDeviceDriftCompensationKey       "drift"
#define kAudioSubDeviceDriftCompensationQualityKey "drift quality"

PRAVEL_CA_ENUM(AudioObjectPropertySelector)
{
    /* The clock device selector shares the code 'apcd' with kAudioDevicePropertyClockDevice, so
       both names address one property. The master name is an alias of the main one. */
    kAudioAggregateDevicePropertyFullSubDeviceList   = 'grup',
    kAudioAggregateDevicePropertyActiveSubDeviceList = 'agrp',
    kAudioAggregateDevicePropertyComposition         = 'acom',
    kAudioAggregateDevicePropertyMainSubDevice       = 'amst',
    kAudioAggregateDevicePropertyMasterSubDevice     = kAudioAggregateDevicePropertyMainSubDevice,
    kAudioAggregateDevicePropertyClockDevice         = 'apcd',
    kAudioAggregateDevicePropertyTapList             = 'tap#',
    kAudioAggregateDevicePropertySubTapList          = 'atap'
};

/* Properties of one sub-device inside an aggregate. */
PRAVEL_CA_ENUM(AudioObjectPropertySelector)
{
    kAudioSubDevicePropertyExtraLatency             = 'xltc',
    kAudioSubDevicePropertyDriftCompensation        = 'drft',
    kAudioSubDevicePropertyDriftCompensationQuality = 'drfq'
};

PRAVEL_CA_ENUM(UInt32)
{
    /* Named levels run from 0 to 0x7F, and those between are 0x20 apart. */
    kAudioSubDeviceDriftCompensationMinQuality    = 0,
    kAudioSubDeviceDriftCompensationLowQuality    = 0x20,
    kAudioSubDeviceDriftCompensationMediumQuality = 0x40,
    kAudioSubDeviceDriftCompensationHighQuality   = 0x60,
    kAudioSubDeviceDriftCompensationMaxQuality    = 0x7F
};

/* ---- IO procs ------------------------------------------------------------------------------- */

typedef OSStatus (*AudioDeviceIOProc)(AudioObjectID inDevice,
                                      const AudioTimeStamp* inNow,
                                      const AudioBufferList* inInputData,
                                      const AudioTimeStamp* inInputTime,
                                      AudioBufferList* outOutputData,
                                      const AudioTimeStamp* inOutputTime,
                                      void* inClientData);
/* The id type is the proc pointer type itself, so ids and procs share one type. */
typedef AudioDeviceIOProc AudioDeviceIOProcID;

/* Data of kAudioDevicePropertyIOProcStreamUsage: mStreamIsOn holds one flag per stream. */
struct AudioHardwareIOProcStreamUsage
{
    /* The proc whose stream usage this describes. */
    void*  mIOProc;
    /* How many mStreamIsOn entries follow. */
    UInt32 mNumberStreams;
    /* Declared with one element but used as a variable-length tail. For n streams the buffer needs
       offsetof(AudioHardwareIOProcStreamUsage, mStreamIsOn) + n × 4 bytes, which is 12 + 16 = 28
       for four streams on a 64-bit build. sizeof the struct covers only one flag. */
    UInt32 mStreamIsOn[1];
};
/* Lets C code name the struct without the struct keyword. */
typedef struct AudioHardwareIOProcStreamUsage AudioHardwareIOProcStreamUsage;

PRAVEL_CA_ENUM(UInt32)
{
    /* Bits combined with OR: the input flag with don't-consult-HAL is 1 | 4 = 5. */
    kAudioDeviceStartTimeIsInputFlag        = (1U << 0),
    kAudioDeviceStartTimeDontConsultDeviceFlag = (1U << 1),
    kAudioDeviceStartTimeDontConsultHALFlag = (1U << 2)
};

/* ---- client calls --------------------------------------------------------------------------- */

typedef OSStatus (*AudioObjectPropertyListenerProc)(AudioObjectID inObjectID,
                                                    UInt32 inNumberAddresses,
                                                    const AudioObjectPropertyAddress* inAddresses,
                                                    void* inClientData);

extern void AudioObjectShow(AudioObjectID inObjectID);

/* Answers a Boolean, not a status. An injected fault makes it answer false without reaching the
   server, and the journal records its result as 1 for found and 0 for not. */
extern Boolean AudioObjectHasProperty(AudioObjectID inObjectID,
                                      const AudioObjectPropertyAddress* inAddress);

/* Like the other calls in the test hooks' Call list, this may answer an injected status, or throw
   InjectedFailure, a C++ exception, without reaching the server. The journal keeps its object,
   address, status and calling thread. */
extern OSStatus AudioObjectIsPropertySettable(AudioObjectID inObjectID,
                                              const AudioObjectPropertyAddress* inAddress,
                                              Boolean* outIsSettable);

/* Gives the byte count AudioObjectGetPropertyData needs for the same address and qualifier. For a
   list such as 'dev#', the size can change between the two calls when devices are plugged or
   unplugged. */
extern OSStatus AudioObjectGetPropertyDataSize(AudioObjectID inObjectID,
                                               const AudioObjectPropertyAddress* inAddress,
                                               UInt32 inQualifierDataSize,
                                               const void* inQualifierData,
                                               UInt32* outDataSize);

/* ioDataSize carries the buffer's capacity in and the bytes written out. */
extern OSStatus AudioObjectGetPropertyData(AudioObjectID inObjectID,
                                           const AudioObjectPropertyAddress* inAddress,
                                           UInt32 inQualifierDataSize,
                                           const void* inQualifierData,
                                           UInt32* ioDataSize,
                                           void* outData);

/* Notifications a change causes may still be pending when this returns; settle in the test hooks
   waits for them. */
extern OSStatus AudioObjectSetPropertyData(AudioObjectID inObjectID,
                                           const AudioObjectPropertyAddress* inAddress,
                                           UInt32 inQualifierDataSize,
                                           const void* inQualifierData,
                                           UInt32 inDataSize,
                                           const void* inData);

/* removeAllListeners drops every listener. After restartServer, only those on the system object
   remain, because all other objects get new ids. */
extern OSStatus AudioObjectAddPropertyListener(AudioObjectID inObjectID,
                                               const AudioObjectPropertyAddress* inAddress,
                                               AudioObjectPropertyListenerProc inListener,
                                               void* inClientData);

extern OSStatus AudioObjectRemovePropertyListener(AudioObjectID inObjectID,
                                                  const AudioObjectPropertyAddress* inAddress,
                                                  AudioObjectPropertyListenerProc inListener,
                                                  void* inClientData);

extern OSStatus AudioHardwareUnload(void);

/* Keys of inDescription are the kAudioAggregateDevice key strings above. Even after outDeviceID is
   filled, a lookup by the new UID can miss during the publication delay. */
extern OSStatus AudioHardwareCreateAggregateDevice(CFDictionaryRef inDescription,
                                                   AudioObjectID* outDeviceID);

extern OSStatus AudioHardwareDestroyAggregateDevice(AudioObjectID inDeviceID);

/* The id written to outIOProcID is what start, stop and destroy take for this proc and client
   data. */
extern OSStatus AudioDeviceCreateIOProcID(AudioObjectID inDevice,
                                          AudioDeviceIOProc inProc,
                                          void* inClientData,
                                          AudioDeviceIOProcID* outIOProcID);

extern OSStatus AudioDeviceDestroyIOProcID(AudioObjectID inDevice, AudioDeviceIOProcID inIOProcID);

/* In the test hooks' stepped mode, cycles run only from runIO or runIOCycles. Each runs on its
   device's IO thread, in host-time order. */
extern OSStatus AudioDeviceStart(AudioObjectID inDevice, AudioDeviceIOProcID inProcID);

/* ioRequestedStartTime is read and written back, and inFlags takes the start-time bits above. */
extern OSStatus AudioDeviceStartAtTime(AudioObjectID inDevice,
                                       AudioDeviceIOProcID inProcID,
                                       AudioTimeStamp* ioRequestedStartTime,
                                       UInt32 inFlags);

extern OSStatus AudioDeviceStop(AudioObjectID inDevice, AudioDeviceIOProcID inProcID);

/* In stepped mode the host clock is frozen, so this time does not advance on its own. */
extern OSStatus AudioDeviceGetCurrentTime(AudioObjectID inDevice, AudioTimeStamp* outTime);

extern OSStatus AudioDeviceTranslateTime(AudioObjectID inDevice,
                                         const AudioTimeStamp* inTime,
                                         AudioTimeStamp* outTime);

/* inFlags takes the same start-time bits as AudioDeviceStartAtTime. */
extern OSStatus AudioDeviceGetNearestStartTime(AudioObjectID inDevice,
                                               AudioTimeStamp* ioRequestedStartTime,
                                               UInt32 inFlags);

#if defined(__cplusplus)
}
#endif

#endif
