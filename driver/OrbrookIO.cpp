// Loopback IO: what a device's output stream receives is summed into its ring and read back by its input stream.
#include "OrbrookDynamicDriver.h"
#include "OrbrookLocks.h"

#include <mach/mach_time.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
inline bool isOurDriver (const void* inDriver)
{
    return inDriver == &gAudioServerPlugInDriverInterfacePtr;
}

inline bool isDevice (AudioObjectID objectId)
{
    return resolveObject (objectId).kind == ObjectKind::Device;
}

// Runs change on a device in use, holding the driver-wide lock and then the device's state lock.
template <typename Change>
OSStatus changeDeviceState (AudioObjectID deviceId, Change&& change)
{
    ScopedLock lock (gDriverWideMutex);
    auto& record = mapDeviceId[deviceId];
    if (! record.inUse())
        return kAudioHardwareBadObjectError;

    ScopedLock state (record.stateMutex);
    return change (record);
}

// The ring frame of a sample time. Negative and fractional times map onto whole frames, so the
// position is always inside the ring and channels never slip.
inline size_t ringFrameOf (Float64 sampleTime)
{
    if (! std::isfinite (sampleTime))
        return 0;
    const Float64 wrapped = std::fmod (std::floor (sampleTime), (Float64) kRingFrames);
    const Float64 positive = wrapped < 0.0 ? wrapped + (Float64) kRingFrames : wrapped;
    return std::min ((size_t) positive, (size_t) kRingFrames - 1);
}

// Walks `frames` frames of the ring from a sample time, wrapping at its end: visit (ringPart, offset, samples)
// for each contiguous part, `offset` counting samples from the first frame.
template <typename Visit>
void forEachRingPart (deviceDesc& record, Float64 sampleTime, UInt32 frames, Visit&& visit)
{
    const size_t channels = (size_t) record.numChannels;
    const size_t ringSamples = (size_t) kRingFrames * channels;
    size_t start = ringFrameOf (sampleTime) * channels;
    size_t remaining = (size_t) frames * channels;
    size_t offset = 0;
    while (remaining > 0)
    {
        const size_t chunk = std::min (remaining, ringSamples - start);
        visit (record.ringBuffer + start, offset, chunk);
        offset += chunk;
        remaining -= chunk;
        start = 0;
    }
}

// Copies frames out of the ring and clears them: a position is delivered once.
void readInput (deviceDesc& record, Float64 sampleTime, UInt32 frames, Float32* out)
{
    forEachRingPart (record, sampleTime, frames, [out] (Float32* ring, size_t offset, size_t samples) {
        std::memcpy (out + offset, ring, samples * sizeof (Float32));
        std::memset (ring, 0, samples * sizeof (Float32));
    });
}

// Adds the client's mix into the ring and hands the client back a silent buffer.
void writeMix (deviceDesc& record, Float64 sampleTime, UInt32 frames, Float32* in)
{
    const Float32 gain = record.mixGains[1] * record.mixGains[0];
    forEachRingPart (record, sampleTime, frames, [in, gain] (Float32* ring, size_t offset, size_t samples) {
        const Float32* src = in + offset;
        for (size_t i = 0; i < samples; ++i)
            ring[i] += src[i] * gain;
    });
    std::memset (in, 0, (size_t) frames * (size_t) record.numChannels * sizeof (Float32));
}
} // namespace

//==============================================================================
OSStatus Orbrook::StartIO (AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID, UInt32)
{
    if (! isOurDriver (inDriver))
        return kAudioHardwareBadObjectError;
    if (! isDevice (inDeviceObjectID))
        return kAudioHardwareBadObjectError;

    return changeDeviceState (inDeviceObjectID, [] (deviceDesc& record) -> OSStatus {
        if (record.ioRunCount == UINT64_MAX)
            return kAudioHardwareIllegalOperationError;
        if (record.ioRunCount == 0)
        {
            // The first start re-anchors the clock: sample time 0 is now.
            ScopedLock io (record.ioMutex);
            record.timeStampCount = 0;
            record.anchorHostTime = mach_absolute_time();
        }
        ++record.ioRunCount;
        return kAudioHardwareNoError;
    });
}

OSStatus Orbrook::StopIO (AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID, UInt32)
{
    if (! isOurDriver (inDriver))
        return kAudioHardwareBadObjectError;
    if (! isDevice (inDeviceObjectID))
        return kAudioHardwareBadObjectError;

    return changeDeviceState (inDeviceObjectID, [] (deviceDesc& record) -> OSStatus {
        if (record.ioRunCount == 0)
            return kAudioHardwareIllegalOperationError;
        --record.ioRunCount;
        return kAudioHardwareNoError;
    });
}

OSStatus Orbrook::GetZeroTimeStamp (AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID, UInt32,
                                    Float64* outSampleTime, UInt64* outHostTime, UInt64* outSeed)
{
    if (! isOurDriver (inDriver))
        return kAudioHardwareBadObjectError;
    if (! isDevice (inDeviceObjectID))
        return kAudioHardwareBadObjectError;
    if (outSampleTime == nullptr || outHostTime == nullptr || outSeed == nullptr)
        return kAudioHardwareIllegalOperationError;

    auto& record = mapDeviceId[inDeviceObjectID];
    ScopedLock io (record.ioMutex);
    if (record.objectIds[kSlot_Device] != (SInt32) inDeviceObjectID)
        return kAudioHardwareBadObjectError;

    const UInt64 now = mach_absolute_time();
    const Float64 period = record.hostTicksPerFrame * (Float64) kRingFrames;
    if (record.anchorHostTime + (UInt64) (period * (Float64) (record.timeStampCount + 1)) <= now)
        ++record.timeStampCount;

    *outSampleTime = (Float64) record.timeStampCount * (Float64) kRingFrames;
    *outHostTime = record.anchorHostTime + (UInt64) ((Float64) record.timeStampCount * period);
    *outSeed = 1;
    return kAudioHardwareNoError;
}

OSStatus Orbrook::WillDoIOOperation (AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID, UInt32,
                                     UInt32 inOperationID, Boolean* outWillDo, Boolean* outWillDoInPlace)
{
    if (! isOurDriver (inDriver))
        return kAudioHardwareBadObjectError;
    if (! isDevice (inDeviceObjectID))
        return kAudioHardwareBadObjectError;
    if (outWillDo != nullptr)
        *outWillDo = inOperationID == kAudioServerPlugInIOOperationReadInput
                     || inOperationID == kAudioServerPlugInIOOperationWriteMix;
    if (outWillDoInPlace != nullptr)
        *outWillDoInPlace = true;
    return kAudioHardwareNoError;
}

OSStatus Orbrook::BeginIOOperation (AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID, UInt32, UInt32,
                                    UInt32, const AudioServerPlugInIOCycleInfo*)
{
    if (! isOurDriver (inDriver))
        return kAudioHardwareBadObjectError;
    return isDevice (inDeviceObjectID) ? kAudioHardwareNoError : kAudioHardwareBadObjectError;
}

OSStatus Orbrook::EndIOOperation (AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID, UInt32, UInt32,
                                  UInt32, const AudioServerPlugInIOCycleInfo*)
{
    if (! isOurDriver (inDriver))
        return kAudioHardwareBadObjectError;
    return isDevice (inDeviceObjectID) ? kAudioHardwareNoError : kAudioHardwareBadObjectError;
}

OSStatus Orbrook::DoIOOperation (AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                                 AudioObjectID inStreamObjectID, UInt32, UInt32 inOperationID, UInt32 inIOBufferFrameSize,
                                 const AudioServerPlugInIOCycleInfo* inIOCycleInfo, void* ioMainBuffer, void*)
{
    if (! isOurDriver (inDriver))
        return kAudioHardwareBadObjectError;
    if (! isDevice (inDeviceObjectID))
        return kAudioHardwareBadObjectError;
    const ObjectKind streamKind = resolveObject (inStreamObjectID).kind;
    if (streamKind != ObjectKind::InputStream && streamKind != ObjectKind::OutputStream)
        return kAudioHardwareBadObjectError;

    const bool isRead = inOperationID == kAudioServerPlugInIOOperationReadInput;
    const bool isWrite = inOperationID == kAudioServerPlugInIOOperationWriteMix;
    if (! isRead && ! isWrite)
        return kAudioHardwareNoError;
    if (inIOCycleInfo == nullptr || (ioMainBuffer == nullptr && inIOBufferFrameSize > 0))
        return kAudioHardwareIllegalOperationError;

    auto& record = mapDeviceId[inDeviceObjectID];
    ScopedLock io (record.ioMutex);
    // A device deleted since the lookup no longer owns a ring: nothing to touch.
    if (record.objectIds[kSlot_Device] != (SInt32) inDeviceObjectID || record.ringBuffer == nullptr)
        return kAudioHardwareBadObjectError;

    if (isRead)
        readInput (record, inIOCycleInfo->mInputTime.mSampleTime, inIOBufferFrameSize, static_cast<Float32*> (ioMainBuffer));
    else
        writeMix (record, inIOCycleInfo->mOutputTime.mSampleTime, inIOBufferFrameSize, static_cast<Float32*> (ioMainBuffer));
    return kAudioHardwareNoError;
}

OSStatus Orbrook::PerformDeviceConfigurationChange (AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                                                    UInt64 inChangeAction, void*)
{
    if (! isOurDriver (inDriver))
        return kAudioHardwareBadObjectError;
    if (! isDevice (inDeviceObjectID))
        return kAudioHardwareBadObjectError;
    const Float64 rate = (Float64) inChangeAction;
    if (! isSupportedSampleRate (rate))
        return kAudioHardwareBadObjectError;

    return changeDeviceState (inDeviceObjectID, [rate] (deviceDesc& record) -> OSStatus {
        ScopedLock io (record.ioMutex);
        record.sampleRate = rate;
        record.hostTicksPerFrame = computeHostTicksPerFrame (rate);
        return kAudioHardwareNoError;
    });
}
