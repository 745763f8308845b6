/*
    The audio server plug-in interface: what a driver bundle exports to the audio server (a COM-style
    driver interface reached through its factory) and what the server offers the driver in return
    (the host interface). Entry order and signatures are the platform's; a driver built against
    them runs unchanged in the simulated audio server.
*/
#ifndef PRAVEL_COREAUDIO_AUDIOSERVERPLUGIN_H
#define PRAVEL_COREAUDIO_AUDIOSERVERPLUGIN_H

#pragma GCC system_header   /* four-character constants are multi-character literals */

#include <CoreAudio/AudioHardwareBase.h>
#include <CoreFoundation/CFPlugInCOM.h>
#include <sys/types.h>

#if defined(__cplusplus)
extern "C" {
#endif

/* ---- type and interface ids ----------------------------------------------------------------- */

/* 443ABAB8-E7B3-491A-B985-BEB9187030DB: the plug-in type a driver's factory is asked for. */
#define kAudioServerPlugInTypeUUID \
    CFUUIDGetConstantUUIDWithBytes(NULL, 0x44, 0x3A, 0xBA, 0xB8, 0xE7, 0xB3, 0x49, 0x1A, \
                                   0xB9, 0x85, 0xBE, 0xB9, 0x18, 0x70, 0x30, 0xDB)

/* EEA5773D-CC43-49F1-8E00-8F96E7D23B17: the driver interface asked for with QueryInterface. */
#define kAudioServerPlugInDriverInterfaceUUID \
    CFUUIDGetConstantUUIDWithBytes(NULL, 0xEE, 0xA5, 0x77, 0x3D, 0xCC, 0x43, 0x49, 0xF1, \
                                   0x8E, 0x00, 0x8F, 0x96, 0xE7, 0xD2, 0x3B, 0x17)

#ifndef IUnknownUUID
/* 00000000-0000-0000-C000-000000000046 */
#define IUnknownUUID \
    CFUUIDGetConstantUUIDWithBytes(NULL, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, \
                                   0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)
#endif

/* ---- objects -------------------------------------------------------------------------------- */

PRAVEL_CA_ENUM(AudioObjectID)
{
    /* The plug-in's own object has the fixed id 1, one above kAudioObjectUnknown (0). Ids that a
       driver issues for boxes, devices, streams and controls need to avoid both values for those
       objects to stay distinguishable. */
    kAudioObjectPlugInObject = 1
};

/* These selectors add to those of AudioHardwareBase.h. The data of
   kAudioObjectPropertyCustomPropertyInfoList is an array of AudioServerPlugInCustomPropertyInfo at
   12 bytes each, so an object with two custom properties reports 24 bytes. */
PRAVEL_CA_ENUM(AudioObjectPropertySelector)
{
    kAudioPlugInPropertyResourceBundle           = 'rsrc',
    kAudioObjectPropertyCustomPropertyInfoList   = 'cust',
    kAudioDevicePropertyZeroTimeStampPeriod      = 'ring',
    kAudioDevicePropertyClockAlgorithm           = 'clok',
    kAudioDevicePropertyClockIsStable            = 'cstb'
};

/* Values of kAudioDevicePropertyClockAlgorithm. */
PRAVEL_CA_ENUM(UInt32)
{
    kAudioDeviceClockAlgorithmRaw            = 'raww',
    kAudioDeviceClockAlgorithmSimpleIIR      = 'iirf',
    kAudioDeviceClockAlgorithm12PtMovingWindowAverage = 'mavg'
};

/* ---- custom properties ---------------------------------------------------------------------- */

typedef UInt32 AudioServerPlugInCustomPropertyDataType;

/* None is 0; the other two are four-character codes naming the Core Foundation type that a custom
   property's value or qualifier is passed as. */
PRAVEL_CA_ENUM(AudioServerPlugInCustomPropertyDataType)
{
    kAudioServerPlugInCustomPropertyDataTypeNone           = 0,
    kAudioServerPlugInCustomPropertyDataTypeCFString       = 'cfst',
    kAudioServerPlugInCustomPropertyDataTypeCFPropertyList = 'plst'
};

/* One entry of kAudioObjectPropertyCustomPropertyInfoList (12 bytes). */
struct AudioServerPlugInCustomPropertyInfo
{
    /* Three UInt32 fields with no padding give the 12-byte entry size. mSelector is the custom
       property's selector, used in an AudioObjectPropertyAddress like any standard one. */
    AudioObjectPropertySelector             mSelector;
    /* The type of the property's value, one of the three AudioServerPlugInCustomPropertyDataType
       constants. */
    AudioServerPlugInCustomPropertyDataType mPropertyDataType;
    /* The type of the qualifier data passed with the property; None (0) is the value available for
       a property that has no qualifier. */
    AudioServerPlugInCustomPropertyDataType mQualifierDataType;
};
typedef struct AudioServerPlugInCustomPropertyInfo AudioServerPlugInCustomPropertyInfo;

/* ---- clients and IO ------------------------------------------------------------------------- */

struct AudioServerPlugInClientInfo
{
    /* A UInt32, the same type as the inClientID passed to StartIO, StopIO and the IO-operation
       calls. */
    UInt32      mClientID;
    /* The same pid_t type as the inClientProcessID argument of the property calls. */
    pid_t       mProcessID;
    /* Boolean is one byte in Core Foundation, so on a 64-bit target padding follows it up to the
       pointer at offset 16, which makes the struct 24 bytes. */
    Boolean     mIsNativeEndian;
    CFStringRef mBundleID;
};
typedef struct AudioServerPlugInClientInfo AudioServerPlugInClientInfo;

/* Each of the three IO-operation calls takes a const pointer to this struct alongside a separate
   inIOBufferFrameSize, so a cycle's frame count is passed apart from mNominalIOBufferFrameSize. */
struct AudioServerPlugInIOCycleInfo
{
    UInt64         mIOCycleCounter;
    UInt32         mNominalIOBufferFrameSize;
    /* Each of the three time stamps is 64 bytes, and each one's own mFlags says which of its
       fields hold values. */
    AudioTimeStamp mInputTime;
    AudioTimeStamp mOutputTime;
    AudioTimeStamp mCurrentTime;
    /* The anonymous union makes mMainHostTicksPerFrame and the older mMasterHostTicksPerFrame one
       Float64 in the same storage, so reading either name returns what was written through the
       other. */
    union
    {
        Float64 mMainHostTicksPerFrame;
        Float64 mMasterHostTicksPerFrame;   /* older name */
    };
    /* Ticks per frame for the device's clock, kept beside the main-clock value. Both are Float64
       so fractional rates survive; for example, 1e9 ticks per second at 48000 frames per second
       gives 20833.33 ticks per frame. */
    Float64        mDeviceHostTicksPerFrame;
};
typedef struct AudioServerPlugInIOCycleInfo AudioServerPlugInIOCycleInfo;

/* The IO operations of one cycle, in the order the server performs them. */
PRAVEL_CA_ENUM(UInt32)
{
    /* These are the values the four IO-operation calls receive as inOperationID. */
    kAudioServerPlugInIOOperationThread        = 'thrd',
    kAudioServerPlugInIOOperationCycle         = 'cycl',
    kAudioServerPlugInIOOperationReadInput     = 'read',
    kAudioServerPlugInIOOperationConvertInput  = 'cinp',
    kAudioServerPlugInIOOperationProcessInput  = 'pinp',
    kAudioServerPlugInIOOperationProcessOutput = 'pout',
    kAudioServerPlugInIOOperationMixOutput     = 'mixo',
    kAudioServerPlugInIOOperationProcessMix    = 'pmix',
    kAudioServerPlugInIOOperationConvertMix    = 'cmix',
    kAudioServerPlugInIOOperationWriteMix      = 'rite'
};

/* ---- the host interface --------------------------------------------------------------------- */

typedef struct AudioServerPlugInHostInterface AudioServerPlugInHostInterface;
/* A host ref points to a const table, so a driver can call through it but cannot replace its
   entries. */
typedef const AudioServerPlugInHostInterface* AudioServerPlugInHostRef;

/* Every entry takes the host ref as its first argument, so a call reads
   host->PropertiesChanged(host, ...). */
struct AudioServerPlugInHostInterface
{
    /* inAddresses holds inNumberAddresses entries of 12 bytes each, so several changed properties
       of one object can be reported in one call; two addresses pass a count of 2. */
    OSStatus (*PropertiesChanged)(AudioServerPlugInHostRef inHost,
                                  AudioObjectID inObjectID,
                                  UInt32 inNumberAddresses,
                                  const AudioObjectPropertyAddress inAddresses[]);

    /* The caller releases what it receives. */
    OSStatus (*CopyFromStorage)(AudioServerPlugInHostRef inHost,
                                CFStringRef inKey,
                                CFPropertyListRef* outData);

    /* Uses the same CFStringRef keys as CopyFromStorage and DeleteFromStorage. */
    OSStatus (*WriteToStorage)(AudioServerPlugInHostRef inHost,
                               CFStringRef inKey,
                               CFPropertyListRef inData);

    OSStatus (*DeleteFromStorage)(AudioServerPlugInHostRef inHost, CFStringRef inKey);

    /* Takes the same device, action and info triple as the driver's
       PerformDeviceConfigurationChange and AbortDeviceConfigurationChange. */
    OSStatus (*RequestDeviceConfigurationChange)(AudioServerPlugInHostRef inHost,
                                                 AudioObjectID inDeviceObjectID,
                                                 UInt64 inChangeAction,
                                                 void* inChangeInfo);
};

/* ---- the driver interface ------------------------------------------------------------------- */

typedef struct AudioServerPlugInDriverInterface AudioServerPlugInDriverInterface;
/* A driver ref points to a pointer to the function table, the COM layout: the driver object's
   first field is the table pointer, so calls go through (*driver)->Initialize(driver, host). */
typedef AudioServerPlugInDriverInterface** AudioServerPlugInDriverRef;

struct AudioServerPlugInDriverInterface
{
    /* This slot precedes the IUnknown entries and keeps QueryInterface, AddRef and Release at the
       positions that a COM-style caller expects. */
    void* _reserved;

    /* IUnknown */
    HRESULT (*QueryInterface)(void* inDriver, REFIID inUUID, LPVOID* outInterface);
    /* Like QueryInterface, AddRef and Release take void* rather than the driver-ref type, matching
       IUnknown, and return the new reference count. */
    ULONG (*AddRef)(void* inDriver);
    ULONG (*Release)(void* inDriver);

    /* basic operations */
    OSStatus (*Initialize)(AudioServerPlugInDriverRef inDriver, AudioServerPlugInHostRef inHost);

    /* The new device's id comes back through outDeviceObjectID; the description arrives as a
       CFDictionary, and the client info identifies who asked. */
    OSStatus (*CreateDevice)(AudioServerPlugInDriverRef inDriver,
                             CFDictionaryRef inDescription,
                             const AudioServerPlugInClientInfo* inClientInfo,
                             AudioObjectID* outDeviceObjectID);

    OSStatus (*DestroyDevice)(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID);

    /* Adding and removing a client take the same client-info struct that CreateDevice receives. */
    OSStatus (*AddDeviceClient)(AudioServerPlugInDriverRef inDriver,
                                AudioObjectID inDeviceObjectID,
                                const AudioServerPlugInClientInfo* inClientInfo);

    OSStatus (*RemoveDeviceClient)(AudioServerPlugInDriverRef inDriver,
                                   AudioObjectID inDeviceObjectID,
                                   const AudioServerPlugInClientInfo* inClientInfo);

    OSStatus (*PerformDeviceConfigurationChange)(AudioServerPlugInDriverRef inDriver,
                                                 AudioObjectID inDeviceObjectID,
                                                 UInt64 inChangeAction,
                                                 void* inChangeInfo);

    OSStatus (*AbortDeviceConfigurationChange)(AudioServerPlugInDriverRef inDriver,
                                               AudioObjectID inDeviceObjectID,
                                               UInt64 inChangeAction,
                                               void* inChangeInfo);

    /* properties */
    Boolean (*HasProperty)(AudioServerPlugInDriverRef inDriver,
                           AudioObjectID inObjectID,
                           pid_t inClientProcessID,
                           const AudioObjectPropertyAddress* inAddress);

    /* Unlike HasProperty, which returns a bare Boolean and so cannot report an error, this call
       returns an OSStatus and passes its answer back through outIsSettable. */
    OSStatus (*IsPropertySettable)(AudioServerPlugInDriverRef inDriver,
                                   AudioObjectID inObjectID,
                                   pid_t inClientProcessID,
                                   const AudioObjectPropertyAddress* inAddress,
                                   Boolean* outIsSettable);

    /* Paired with GetPropertyData: ask for the size first, allocate that many bytes, then pass
       that size as inDataSize. For a device with two streams, kAudioDevicePropertyStreams needs 8
       bytes, two 4-byte AudioObjectIDs. Any qualifier data goes to both calls. */
    OSStatus (*GetPropertyDataSize)(AudioServerPlugInDriverRef inDriver,
                                    AudioObjectID inObjectID,
                                    pid_t inClientProcessID,
                                    const AudioObjectPropertyAddress* inAddress,
                                    UInt32 inQualifierDataSize,
                                    const void* inQualifierData,
                                    UInt32* outDataSize);

    /* inDataSize is the room available in outData, and outDataSize carries back the byte count of
       the data written. */
    OSStatus (*GetPropertyData)(AudioServerPlugInDriverRef inDriver,
                                AudioObjectID inObjectID,
                                pid_t inClientProcessID,
                                const AudioObjectPropertyAddress* inAddress,
                                UInt32 inQualifierDataSize,
                                const void* inQualifierData,
                                UInt32 inDataSize,
                                UInt32* outDataSize,
                                void* outData);

    /* A set passes the value as const data of inDataSize bytes and has no out-size argument. */
    OSStatus (*SetPropertyData)(AudioServerPlugInDriverRef inDriver,
                                AudioObjectID inObjectID,
                                pid_t inClientProcessID,
                                const AudioObjectPropertyAddress* inAddress,
                                UInt32 inQualifierDataSize,
                                const void* inQualifierData,
                                UInt32 inDataSize,
                                const void* inData);

    /* IO */
    OSStatus (*StartIO)(AudioServerPlugInDriverRef inDriver,
                        AudioObjectID inDeviceObjectID,
                        UInt32 inClientID);

    OSStatus (*StopIO)(AudioServerPlugInDriverRef inDriver,
                       AudioObjectID inDeviceObjectID,
                       UInt32 inClientID);

    /* Returns three values: a Float64 sample time, a UInt64 host time and a UInt64 seed. */
    OSStatus (*GetZeroTimeStamp)(AudioServerPlugInDriverRef inDriver,
                                 AudioObjectID inDeviceObjectID,
                                 UInt32 inClientID,
                                 Float64* outSampleTime,
                                 UInt64* outHostTime,
                                 UInt64* outSeed);

    /* outWillDo and outWillDoInPlace are two separate answers for one operation id. */
    OSStatus (*WillDoIOOperation)(AudioServerPlugInDriverRef inDriver,
                                  AudioObjectID inDeviceObjectID,
                                  UInt32 inClientID,
                                  UInt32 inOperationID,
                                  Boolean* outWillDo,
                                  Boolean* outWillDoInPlace);

    OSStatus (*BeginIOOperation)(AudioServerPlugInDriverRef inDriver,
                                 AudioObjectID inDeviceObjectID,
                                 UInt32 inClientID,
                                 UInt32 inOperationID,
                                 UInt32 inIOBufferFrameSize,
                                 const AudioServerPlugInIOCycleInfo* inIOCycleInfo);

    /* The only IO call that also takes a stream id, and the only one that receives buffers:
       ioMainBuffer and ioSecondaryBuffer. */
    OSStatus (*DoIOOperation)(AudioServerPlugInDriverRef inDriver,
                              AudioObjectID inDeviceObjectID,
                              AudioObjectID inStreamObjectID,
                              UInt32 inClientID,
                              UInt32 inOperationID,
                              UInt32 inIOBufferFrameSize,
                              const AudioServerPlugInIOCycleInfo* inIOCycleInfo,
                              void* ioMainBuffer,
                              void* ioSecondaryBuffer);

    /* Takes the same arguments as BeginIOOperation, so the operation id, frame size and cycle info
       from a begin can be passed back unchanged. */
    OSStatus (*EndIOOperation)(AudioServerPlugInDriverRef inDriver,
                               AudioObjectID inDeviceObjectID,
                               UInt32 inClientID,
                               UInt32 inOperationID,
                               UInt32 inIOBufferFrameSize,
                               const AudioServerPlugInIOCycleInfo* inIOCycleInfo);
};

#if defined(__cplusplus)
}
#endif

#endif
