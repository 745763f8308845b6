/*
    Core Audio's basic data types: status codes, audio object ids and property addresses, stream
    formats, buffer lists, time stamps and channel layouts. Plain C, laid out as on the platform so
    that sizes written into property data (40-byte formats, 52-byte stereo layouts ...) agree.
*/
#ifndef PRAVEL_COREAUDIO_COREAUDIOTYPES_H
#define PRAVEL_COREAUDIO_COREAUDIOTYPES_H

#pragma GCC system_header   /* four-character constants are multi-character literals */

#include <CoreFoundation/CoreFoundation.h>
#include <stddef.h>
#include <stdint.h>

/* Enumerations with the platform's underlying type where the language allows it. */
#if defined(__cplusplus)
    #define PRAVEL_CA_ENUM(type) enum : type
#else
    /* In C the type argument is dropped and the compiler picks the underlying type; in C++ the
       enum : type form fixes it to the named type, so constants such as 0xFFFFFFFFU keep their
       unsigned 32-bit value. */
    #define PRAVEL_CA_ENUM(type) enum
#endif

#if defined(__cplusplus)
extern "C" {
#endif

/* Generic status codes shared by the audio frameworks. */
PRAVEL_CA_ENUM(OSStatus)
{
    /* Small negative numbers plus one four-character code, '!pth'; their listed order has no
       effect because each value is given explicitly. */
    kAudio_UnimplementedError = -4,
    kAudio_FileNotFoundError  = -43,
    kAudio_FilePermissionError = -54,
    kAudio_TooManyFilesOpenError = -42,
    kAudio_BadFilePathError   = '!pth',
    kAudio_ParamError         = -50,
    kAudio_MemFullError       = -108
};

/* ---- audio objects -------------------------------------------------------------------------- */

typedef UInt32 AudioObjectID;
/* All four object aliases are UInt32, so the compiler does not tell a class id from a selector,
   scope or element. */
typedef UInt32 AudioClassID;
typedef UInt32 AudioObjectPropertySelector;
typedef UInt32 AudioObjectPropertyScope;
typedef UInt32 AudioObjectPropertyElement;

/* Three UInt32 fields, 12 bytes with no padding, that name one property by its selector, scope and
   element. */
struct AudioObjectPropertyAddress
{
    AudioObjectPropertySelector mSelector;
    AudioObjectPropertyScope    mScope;
    AudioObjectPropertyElement  mElement;
};
typedef struct AudioObjectPropertyAddress AudioObjectPropertyAddress;

/* ---- value ranges and translations --------------------------------------------------------- */

struct AudioValueRange
{
    /* Two Float64s, 16 bytes, holding the lower and upper ends of the range. */
    Float64 mMinimum;
    Float64 mMaximum;
};
typedef struct AudioValueRange AudioValueRange;

/* Each side is a pointer plus its byte size; on a 64-bit target each UInt32 that follows a pointer
   is padded to 8 bytes, so the struct is 32 bytes. */
struct AudioValueTranslation
{
    void*  mInputData;
    UInt32 mInputDataSize;
    void*  mOutputData;
    UInt32 mOutputDataSize;
};
typedef struct AudioValueTranslation AudioValueTranslation;

/* ---- buffers -------------------------------------------------------------------------------- */

struct AudioBuffer
{
    UInt32 mNumberChannels;
    /* The size counts bytes in mData, not frames: 512 frames of 2-channel interleaved Float32 take
       512 × 2 × 4 = 4096 bytes. */
    UInt32 mDataByteSize;
    void*  mData;
};
typedef struct AudioBuffer AudioBuffer;

/* A variable-length list: mBuffers holds mNumberBuffers entries. */
struct AudioBufferList
{
    /* The number of entries in mBuffers; the declared array length of 1 is only a placeholder. */
    UInt32      mNumberBuffers;
    /* Allocate offsetof(AudioBufferList, mBuffers) + n × sizeof(AudioBuffer). On a 64-bit target
       that is 8 + 16n, so two buffers need 40 bytes, while sizeof(AudioBufferList) is 24, room for
       one. */
    AudioBuffer mBuffers[1];
};
typedef struct AudioBufferList AudioBufferList;

/* Both sample aliases are Float32, 4 bytes per sample. */
typedef Float32 AudioSampleType;
typedef Float32 AudioUnitSampleType;

/* ---- stream formats ------------------------------------------------------------------------- */

typedef UInt32 AudioFormatID;
typedef UInt32 AudioFormatFlags;

/* Nine fields, 40 bytes: a Float64 rate, then eight UInt32s. For packed interleaved stereo Float32
   linear PCM, mBytesPerFrame is 2 × 4 = 8, mFramesPerPacket is 1, mBytesPerPacket is 8 and
   mBitsPerChannel is 32. */
struct AudioStreamBasicDescription
{
    Float64          mSampleRate;
    AudioFormatID    mFormatID;
    AudioFormatFlags mFormatFlags;
    UInt32           mBytesPerPacket;
    UInt32           mFramesPerPacket;
    UInt32           mBytesPerFrame;
    UInt32           mChannelsPerFrame;
    UInt32           mBitsPerChannel;
    UInt32           mReserved;
};
typedef struct AudioStreamBasicDescription AudioStreamBasicDescription;

/* Because it is static const in a header, each translation unit that includes it gets its own copy
   of the 0.0 value. */
static const Float64 kAudioStreamAnyRate = 0.0;

PRAVEL_CA_ENUM(AudioFormatID)
{
    kAudioFormatLinearPCM      = 'lpcm',
    kAudioFormatAC3            = 'ac-3',
    kAudioFormat60958AC3       = 'cac3',
    kAudioFormatAppleIMA4      = 'ima4',
    kAudioFormatMPEG4AAC       = 'aac ',
    kAudioFormatMPEGLayer3     = '.mp3',
    kAudioFormatAppleLossless  = 'alac',
    kAudioFormatFLAC           = 'flac',
    kAudioFormatOpus           = 'opus'
};

/* Bits 0 to 6 are single flags, the top bit marks all flags clear, and the LinearPCM names alias
   the same bits. The sample-fraction field is 6 bits starting at bit 7, mask 0x1F80: a fraction of
   8 is stored as 8 << 7 = 0x400 and read back with (flags & mask) >> shift. NativeFloatPacked is 1
   | 8 = 9. */
PRAVEL_CA_ENUM(AudioFormatFlags)
{
    kAudioFormatFlagIsFloat                  = (1U << 0),
    kAudioFormatFlagIsBigEndian              = (1U << 1),
    kAudioFormatFlagIsSignedInteger          = (1U << 2),
    kAudioFormatFlagIsPacked                 = (1U << 3),
    kAudioFormatFlagIsAlignedHigh            = (1U << 4),
    kAudioFormatFlagIsNonInterleaved         = (1U << 5),
    kAudioFormatFlagIsNonMixable             = (1U << 6),
    kAudioFormatFlagsAreAllClear             = 0x80000000U,

    kLinearPCMFormatFlagIsFloat              = kAudioFormatFlagIsFloat,
    kLinearPCMFormatFlagIsBigEndian          = kAudioFormatFlagIsBigEndian,
    kLinearPCMFormatFlagIsSignedInteger      = kAudioFormatFlagIsSignedInteger,
    kLinearPCMFormatFlagIsPacked             = kAudioFormatFlagIsPacked,
    kLinearPCMFormatFlagIsAlignedHigh        = kAudioFormatFlagIsAlignedHigh,
    kLinearPCMFormatFlagIsNonInterleaved     = kAudioFormatFlagIsNonInterleaved,
    kLinearPCMFormatFlagIsNonMixable         = kAudioFormatFlagIsNonMixable,
    kLinearPCMFormatFlagsSampleFractionShift = 7,
    kLinearPCMFormatFlagsSampleFractionMask  = (0x3FU << 7),
    kLinearPCMFormatFlagsAreAllClear         = kAudioFormatFlagsAreAllClear,

    kAudioFormatFlagsNativeEndian            = 0,   /* little-endian hosts only */
    kAudioFormatFlagsNativeFloatPacked       = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked
};

/* ---- time stamps ---------------------------------------------------------------------------- */

typedef UInt32 SMPTETimeType;
typedef UInt32 SMPTETimeFlags;

PRAVEL_CA_ENUM(SMPTETimeType)
{
    kSMPTETimeType24       = 0,
    kSMPTETimeType25       = 1,
    kSMPTETimeType30Drop   = 2,
    kSMPTETimeType30       = 3,
    kSMPTETimeType2997     = 4,
    kSMPTETimeType2997Drop = 5,
    kSMPTETimeType60       = 6,
    kSMPTETimeType5994     = 7,
    kSMPTETimeType60Drop   = 8,
    kSMPTETimeType5994Drop = 9,
    kSMPTETimeType50       = 10,
    kSMPTETimeType2398     = 11
};

PRAVEL_CA_ENUM(SMPTETimeFlags)
{
    kSMPTETimeUnknown = 0,
    kSMPTETimeValid   = (1U << 0),
    kSMPTETimeRunning = (1U << 1)
};

/* Two SInt16s, three 4-byte fields and four more SInt16s give 24 bytes with no padding. */
struct SMPTETime
{
    SInt16         mSubframes;
    SInt16         mSubframeDivisor;
    UInt32         mCounter;
    SMPTETimeType  mType;
    SMPTETimeFlags mFlags;
    SInt16         mHours;
    SInt16         mMinutes;
    SInt16         mSeconds;
    SInt16         mFrames;
};
typedef struct SMPTETime SMPTETime;

typedef UInt32 AudioTimeStampFlags;

/* SampleHostTimeValid combines bits 0 and 1 for a value of 3, so masking a time stamp's flags with
   it yields 3 only when both the sample time and the host time are valid. */
PRAVEL_CA_ENUM(AudioTimeStampFlags)
{
    kAudioTimeStampNothingValid        = 0,
    kAudioTimeStampSampleTimeValid     = (1U << 0),
    kAudioTimeStampHostTimeValid       = (1U << 1),
    kAudioTimeStampRateScalarValid     = (1U << 2),
    kAudioTimeStampWordClockTimeValid  = (1U << 3),
    kAudioTimeStampSMPTETimeValid      = (1U << 4),
    kAudioTimeStampSampleHostTimeValid = kAudioTimeStampSampleTimeValid | kAudioTimeStampHostTimeValid
};

/* 64 bytes: four 8-byte fields, the 24-byte SMPTETime at offset 32, then two UInt32s. mFlags says
   which of the earlier fields hold values. */
struct AudioTimeStamp
{
    Float64             mSampleTime;
    UInt64              mHostTime;
    Float64             mRateScalar;
    UInt64              mWordClockTime;
    SMPTETime           mSMPTETime;
    AudioTimeStampFlags mFlags;
    UInt32              mReserved;
};
typedef struct AudioTimeStamp AudioTimeStamp;

/* ---- channel layouts ------------------------------------------------------------------------ */

typedef UInt32 AudioChannelLabel;
typedef UInt32 AudioChannelLayoutTag;
typedef UInt32 AudioChannelBitmap;
typedef UInt32 AudioChannelFlags;

/* Discrete_N labels put 1 in bit 16 and N in the low bits, so Discrete_1 is 65537; Unknown is all
   ones and Unused is 0. */
PRAVEL_CA_ENUM(AudioChannelLabel)
{
    kAudioChannelLabel_Unknown              = 0xFFFFFFFFU,
    kAudioChannelLabel_Unused               = 0,
    kAudioChannelLabel_UseCoordinates       = 100,
    kAudioChannelLabel_Left                 = 1,
    kAudioChannelLabel_Right                = 2,
    kAudioChannelLabel_Center               = 3,
    kAudioChannelLabel_LFEScreen            = 4,
    kAudioChannelLabel_LeftSurround         = 5,
    kAudioChannelLabel_RightSurround        = 6,
    kAudioChannelLabel_LeftCenter           = 7,
    kAudioChannelLabel_RightCenter          = 8,
    kAudioChannelLabel_CenterSurround       = 9,
    kAudioChannelLabel_LeftSurroundDirect   = 10,
    kAudioChannelLabel_RightSurroundDirect  = 11,
    kAudioChannelLabel_TopCenterSurround    = 12,
    kAudioChannelLabel_VerticalHeightLeft   = 13,
    kAudioChannelLabel_VerticalHeightCenter = 14,
    kAudioChannelLabel_VerticalHeightRight  = 15,
    kAudioChannelLabel_TopBackLeft          = 16,
    kAudioChannelLabel_TopBackCenter        = 17,
    kAudioChannelLabel_TopBackRight         = 18,
    kAudioChannelLabel_RearSurroundLeft     = 33,
    kAudioChannelLabel_RearSurroundRight    = 34,
    kAudioChannelLabel_LeftWide             = 35,
    kAudioChannelLabel_RightWide            = 36,
    kAudioChannelLabel_LFE2                 = 37,
    kAudioChannelLabel_LeftTotal            = 38,
    kAudioChannelLabel_RightTotal           = 39,
    kAudioChannelLabel_HearingImpaired      = 40,
    kAudioChannelLabel_Narration            = 41,
    kAudioChannelLabel_Mono                 = 42,
    kAudioChannelLabel_DialogCentricMix     = 43,
    kAudioChannelLabel_CenterSurroundDirect = 44,
    kAudioChannelLabel_Haptic               = 45,
    kAudioChannelLabel_Discrete             = 400,
    kAudioChannelLabel_Discrete_0           = (1U << 16) | 0,
    kAudioChannelLabel_Discrete_1           = (1U << 16) | 1
};

PRAVEL_CA_ENUM(AudioChannelFlags)
{
    kAudioChannelFlags_AllOff             = 0,
    kAudioChannelFlags_RectangularCoordinates = (1U << 0),
    kAudioChannelFlags_SphericalCoordinates   = (1U << 1),
    kAudioChannelFlags_Meters             = (1U << 2)
};

/* A tag's low 16 bits carry its channel count. */
#define AudioChannelLayoutTag_GetNumberOfChannels(layoutTag) ((UInt32)((layoutTag) & 0x0000FFFF))

/* The high 16 bits select the layout and the low 16 bits hold the count that the macro above
   extracts: Stereo is (101 << 16) | 2 = 6619138, which gives 2. Tags with a zero count, such as
   UseChannelDescriptions, UseChannelBitmap, DiscreteInOrder and Unknown, give 0 from the macro, so
   their channel count has to come from elsewhere. */
PRAVEL_CA_ENUM(AudioChannelLayoutTag)
{
    kAudioChannelLayoutTag_UseChannelDescriptions = (0U << 16) | 0,
    kAudioChannelLayoutTag_UseChannelBitmap       = (1U << 16) | 0,
    kAudioChannelLayoutTag_Mono                   = (100U << 16) | 1,
    kAudioChannelLayoutTag_Stereo                 = (101U << 16) | 2,
    kAudioChannelLayoutTag_StereoHeadphones       = (102U << 16) | 2,
    kAudioChannelLayoutTag_MatrixStereo           = (103U << 16) | 2,
    kAudioChannelLayoutTag_MidSide                = (104U << 16) | 2,
    kAudioChannelLayoutTag_XY                     = (105U << 16) | 2,
    kAudioChannelLayoutTag_Binaural               = (106U << 16) | 2,
    kAudioChannelLayoutTag_Ambisonic_B_Format     = (107U << 16) | 4,
    kAudioChannelLayoutTag_Quadraphonic           = (108U << 16) | 4,
    kAudioChannelLayoutTag_Pentagonal             = (109U << 16) | 5,
    kAudioChannelLayoutTag_Hexagonal              = (110U << 16) | 6,
    kAudioChannelLayoutTag_Octagonal              = (111U << 16) | 8,
    kAudioChannelLayoutTag_Cube                   = (112U << 16) | 8,
    kAudioChannelLayoutTag_MPEG_3_0_A             = (113U << 16) | 3,
    kAudioChannelLayoutTag_MPEG_4_0_A             = (115U << 16) | 4,
    kAudioChannelLayoutTag_MPEG_5_0_A             = (117U << 16) | 5,
    kAudioChannelLayoutTag_MPEG_5_1_A             = (121U << 16) | 6,
    kAudioChannelLayoutTag_MPEG_6_1_A             = (125U << 16) | 7,
    kAudioChannelLayoutTag_MPEG_7_1_A             = (126U << 16) | 8,
    kAudioChannelLayoutTag_MPEG_7_1_C             = (128U << 16) | 8,
    kAudioChannelLayoutTag_DiscreteInOrder        = (147U << 16) | 0,
    kAudioChannelLayoutTag_Unknown                = 0xFFFF0000U
};

/* 20 bytes: a label, flags and three Float32 coordinates, with no padding. */
struct AudioChannelDescription
{
    AudioChannelLabel mChannelLabel;
    AudioChannelFlags mChannelFlags;
    Float32           mCoordinates[3];
};
typedef struct AudioChannelDescription AudioChannelDescription;

/* A variable-length layout: mChannelDescriptions holds mNumberChannelDescriptions entries. */
struct AudioChannelLayout
{
    AudioChannelLayoutTag   mChannelLayoutTag;
    AudioChannelBitmap      mChannelBitmap;
    UInt32                  mNumberChannelDescriptions;
    /* The size for n descriptions is offsetof(AudioChannelLayout, mChannelDescriptions) + n × 20,
       i.e. 12 + 20n: two descriptions give 52 bytes, while sizeof covers only one description
       (32). */
    AudioChannelDescription mChannelDescriptions[1];
};
typedef struct AudioChannelLayout AudioChannelLayout;

#if defined(__cplusplus)
}
#endif

#endif
