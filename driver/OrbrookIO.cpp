// Loopback IO: what a device's output stream receives is summed into its ring and read back by its input stream.
#include "OrbrookDynamicDriver.h"
#include "OrbrookLocks.h"

#include <CoreAudio/AudioHardware.h>
#include <mach/mach_time.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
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

// Whether an id is slot `slotBits` of a device as the object map records it (resolveObject's answer, without
// its walk over every kind): the IO path checks two ids on every call.
inline bool isSlotOfDevice (AudioObjectID objectId, UInt32 slotBits)
{
    if (objectId <= (AudioObjectID) kObjectID_Box || objectId >= (AudioObjectID) kMaxObjectEntries)
        return false;
    const auto& entry = mapIdToDevice[objectId];
    const SInt32 owner = entry.deviceIndex.load (std::memory_order_acquire);
    const UInt32 flags = entry.slotFlags.load (std::memory_order_acquire);
    return owner >= 0 && owner < kMaxDeviceRecords && (flags & slotBits) != 0;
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
    static_assert ((kRingFrames & (kRingFrames - 1)) == 0, "the ring length is a power of two");
    if (! std::isfinite (sampleTime))
        return 0;
    // Every time a cycle can carry fits a 64-bit frame number, whose low bits are the ring frame
    // (two's complement wraps negative times the same way).
    constexpr Float64 kExactFrames = 9.0e15;
    if (std::fabs (sampleTime) < kExactFrames)
    {
        // Rounded down without a call into the maths library: the IO path runs this twice a cycle.
        SInt64 frame = (SInt64) sampleTime;
        if ((Float64) frame > sampleTime)
            --frame;
        return (size_t) ((UInt64) frame & (kRingFrames - 1));
    }
    const Float64 wrapped = std::fmod (std::floor (sampleTime), (Float64) kRingFrames);
    const Float64 positive = wrapped < 0.0 ? wrapped + (Float64) kRingFrames : wrapped;
    return std::min ((size_t) positive, (size_t) kRingFrames - 1);
}

// Walks `frames` frames of the ring from a sample time, wrapping at its end: visit (ringFrame, done, count) for
// each contiguous part, `done` counting the frames of the block before it.
template <typename Visit>
void forEachRingPart (Float64 sampleTime, UInt32 frames, Visit&& visit)
{
    size_t frame = ringFrameOf (sampleTime);
    size_t remaining = frames;
    size_t done = 0;
    while (remaining > 0)
    {
        const size_t count = std::min (remaining, (size_t) kRingFrames - frame);
        visit (frame, done, count);
        done += count;
        remaining -= count;
        frame = 0;
    }
}

// A reader takes the frames it reads: rather than clearing them in the ring, it sets their bits in the map
// behind the ring's samples. A taken frame reads as silence, and the next writer stores into it instead of
// adding, so the ring holds exactly what clearing would leave, one pass over the block cheaper.
UInt64* takenFrames (const deviceDesc& record)
{
    return reinterpret_cast<UInt64*> (record.ringBuffer + (size_t) record.numChannels * kRingFrames);
}

// The words of the map that frames [first, first + count) cover (count > 0), with the bits of the
// first and the last word that belong to them. Blocks cover whole words in their middle, which the
// callers handle as plain runs of words the vectoriser takes.
struct TakenWords
{
    size_t first, last;
    UInt64 firstMask, lastMask;
};

inline TakenWords takenWords (size_t first, size_t count)
{
    const size_t last = first + count - 1;
    TakenWords words { first / 64, last / 64, ~UInt64 { 0 } << (first % 64), ~UInt64 { 0 } >> (63 - last % 64) };
    if (words.first == words.last)
        words.firstMask = words.lastMask = words.firstMask & words.lastMask;
    return words;
}

// Whether no frame of the words' span is taken / every frame is.
inline bool noneTaken (const UInt64* taken, const TakenWords& w)
{
    UInt64 any = (taken[w.first] & w.firstMask) | (taken[w.last] & w.lastMask);
    for (size_t word = w.first + 1; word < w.last; ++word)
        any |= taken[word];
    return any == 0;
}

inline bool allTaken (const UInt64* taken, const TakenWords& w)
{
    UInt64 every = (taken[w.first] | ~w.firstMask) & (taken[w.last] | ~w.lastMask);
    for (size_t word = w.first + 1; word < w.last; ++word)
        every &= taken[word];
    return every == ~UInt64 { 0 };
}

// Whether frames [first, first + count) are all taken (1), none is (0), or some are (-1).
inline int takenState (const UInt64* taken, size_t first, size_t count)
{
    const TakenWords w = takenWords (first, count);
    return allTaken (taken, w) ? 1 : (noneTaken (taken, w) ? 0 : -1);
}

inline void markWords (UInt64* taken, const TakenWords& w, bool isTaken)
{
    const UInt64 fill = isTaken ? ~UInt64 { 0 } : 0;
    taken[w.first] = (taken[w.first] & ~w.firstMask) | (fill & w.firstMask);
    taken[w.last] = (taken[w.last] & ~w.lastMask) | (fill & w.lastMask);
    std::fill (taken + w.first + 1, taken + std::max (w.last, w.first + 1), fill);
}

inline void markFrames (UInt64* taken, size_t first, size_t count, bool isTaken)
{
    markWords (taken, takenWords (first, count), isTaken);
}

// Splits frames [first, first + count) into runs that are all taken or all not: visit (frame, count, taken).
// A block is nearly always one run, which the map's words tell without walking frames.
template <typename Visit>
void forEachTakenRun (const UInt64* taken, size_t first, size_t count, Visit&& visit)
{
    const int state = takenState (taken, first, count);
    if (state >= 0)
    {
        visit (first, count, state == 1);
        return;
    }
    const size_t end = first + count;
    for (size_t frame = first; frame < end;)
    {
        const bool isTaken = ((taken[frame / 64] >> (frame % 64)) & 1) != 0;
        // The next frame whose bit differs: the lowest set bit of the word with this run's bits flipped off.
        size_t next = frame;
        for (;;)
        {
            const UInt64 differs = (isTaken ? ~taken[next / 64] : taken[next / 64]) >> (next % 64);
            if (differs != 0)
            {
                next += (size_t) __builtin_ctzll (differs);
                break;
            }
            next = (next / 64 + 1) * 64;
            if (next >= end)
                break;
        }
        next = std::min (next, end);
        visit (frame, next - frame, isTaken);
        frame = next;
    }
}

void readInputInParts (deviceDesc& record, Float64 sampleTime, UInt32 frames, Float32* out);
void writeMixInParts (deviceDesc& record, Float64 sampleTime, UInt32 frames, const Float32* in);

// Copies frames out of the ring and takes them: a position is delivered once.
void readInput (deviceDesc& record, Float64 sampleTime, UInt32 frames, Float32* out)
{
    const size_t channels = (size_t) record.numChannels;
    UInt64* taken = takenFrames (record);
    const size_t start = ringFrameOf (sampleTime);
    // Nearly every block lies inside the ring and is all untaken (each position is read once): one copy.
    if (frames > 0 && start + frames <= kRingFrames)
    {
        const TakenWords w = takenWords (start, frames);
        if (noneTaken (taken, w))
        {
            std::memcpy (out, record.ringBuffer + start * channels, (size_t) frames * channels * sizeof (Float32));
            markWords (taken, w, true);
            return;
        }
    }
    readInputInParts (record, sampleTime, frames, out);
}

// A block across the ring's end or over frames of both kinds, part by part; out of line, so the
// common path above stays short.
__attribute__ ((noinline)) void readInputInParts (deviceDesc& record, Float64 sampleTime, UInt32 frames, Float32* out)
{
    const size_t channels = (size_t) record.numChannels;
    UInt64* taken = takenFrames (record);
    forEachRingPart (sampleTime, frames, [&] (size_t frame, size_t done, size_t count) {
        forEachTakenRun (taken, frame, count, [&] (size_t first, size_t n, bool isTaken) {
            Float32* to = out + (done + first - frame) * channels;
            if (isTaken)
                std::memset (to, 0, n * channels * sizeof (Float32));
            else
                std::memcpy (to, record.ringBuffer + first * channels, n * channels * sizeof (Float32));
        });
        markFrames (taken, frame, count, true);
    });
}

// The write path's two loops: the pointers never overlap (the ring is the driver's own), and this file is
// built with the vectoriser's full cost model, so they run on the widest vector registers the processor has.
// A taken frame starts from silence: 0 + x keeps the sum's sign of zero exactly as adding into a cleared ring.
#if defined(__x86_64__) && ! defined(__SANITIZE_THREAD__) && ! defined(__SANITIZE_ADDRESS__)
#define ORBROOK_VECTOR_CLONES __attribute__ ((target_clones ("avx2", "default")))
#else
#define ORBROOK_VECTOR_CLONES
#endif
ORBROOK_VECTOR_CLONES
void addIntoRing (Float32* __restrict ring, const Float32* __restrict source, size_t samples, Float32 gain)
{
    for (size_t i = 0; i < samples; ++i)
        ring[i] += source[i] * gain;
}

ORBROOK_VECTOR_CLONES
void storeIntoRing (Float32* __restrict ring, const Float32* __restrict source, size_t samples, Float32 gain)
{
    for (size_t i = 0; i < samples; ++i)
        ring[i] = 0.0f + source[i] * gain;
}
#undef ORBROOK_VECTOR_CLONES

// Adds the client's mix into the ring; the caller hands the client back a silent buffer once the IO lock is
// released. The clear is a pass of its own: stores into the client's buffer between the ring's loads stall
// every load whose address shares its low 12 bits with the buffer's, which the ring's 4 KB steps make the
// rule, not the exception.
void writeMix (deviceDesc& record, Float64 sampleTime, UInt32 frames, const Float32* in)
{
    const size_t channels = (size_t) record.numChannels;
    const Float32 gain = record.mixGains[1] * record.mixGains[0];
    UInt64* taken = takenFrames (record);
    const size_t start = ringFrameOf (sampleTime);
    // Nearly every block lies inside the ring, all taken (read since it was last written) or none.
    if (frames > 0 && start + frames <= kRingFrames)
    {
        const TakenWords w = takenWords (start, frames);
        const size_t samples = (size_t) frames * channels;
        if (allTaken (taken, w))
        {
            storeIntoRing (record.ringBuffer + start * channels, in, samples, gain);
            markWords (taken, w, false);
            return;
        }
        if (noneTaken (taken, w))
        {
            addIntoRing (record.ringBuffer + start * channels, in, samples, gain);
            return;
        }
    }
    writeMixInParts (record, sampleTime, frames, in);
}

// A block across the ring's end or over frames of both kinds, part by part; out of line, so the
// common path above stays short.
__attribute__ ((noinline)) void writeMixInParts (deviceDesc& record, Float64 sampleTime, UInt32 frames, const Float32* in)
{
    const size_t channels = (size_t) record.numChannels;
    const Float32 gain = record.mixGains[1] * record.mixGains[0];
    UInt64* taken = takenFrames (record);
    forEachRingPart (sampleTime, frames, [&] (size_t frame, size_t done, size_t count) {
        forEachTakenRun (taken, frame, count, [&] (size_t first, size_t n, bool isTaken) {
            Float32* ring = record.ringBuffer + first * channels;
            const Float32* from = in + (done + first - frame) * channels;
            if (isTaken)
                storeIntoRing (ring, from, n * channels, gain);
            else
                addIntoRing (ring, from, n * channels, gain);
        });
        markFrames (taken, frame, count, false);
    });
}

// The 18 properties a new channel count changes, told for the device and for each of its streams.
PendingNotifications channelCountNotifications (AudioObjectID deviceId)
{
    static const AudioObjectPropertySelector scoped[] = {
        kAudioDevicePropertyStreamFormats,           kAudioDevicePropertyStreamConfiguration,
        kAudioStreamPropertyAvailableVirtualFormats, kAudioStreamPropertyPhysicalFormat,
        kAudioStreamPropertyAvailablePhysicalFormats, kAudioStreamPropertyVirtualFormat
    };
    static const AudioObjectPropertySelector global[] = {
        kAudioDevicePropertyPreferredChannelLayout, kAudioDevicePropertyStreamFormats,
        kAudioDevicePropertyStreamConfiguration,    kAudioDevicePropertyDeviceHasChanged,
        kAudioObjectPropertyControlList,            kAudioObjectPropertyOwnedObjects
    };

    std::vector<AudioObjectPropertyAddress> addresses;
    for (AudioObjectPropertyScope scope : { kAudioObjectPropertyScopeInput, kAudioObjectPropertyScopeOutput })
        for (AudioObjectPropertySelector s : scoped)
            addresses.push_back ({ s, scope, kAudioObjectPropertyElementMain });
    for (AudioObjectPropertySelector s : global)
        addresses.push_back ({ s, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain });

    return { { deviceId, addresses }, { deviceId + kSlot_InputStream, addresses }, { deviceId + kSlot_OutputStream, addresses } };
}

// Forgets a pending channel change and its ring. Caller holds the driver-wide lock.
void clearPendingChannelCount (deviceDesc& record)
{
    std::free (record.pendingRingBuffer);
    record.pendingRingBuffer = nullptr;
    record.pendingNumChannels = 0;
    record.pendingChangeTicket = 0;
}

// Tickets of channel changes, so a refusal or an abort of an older request spares a newer one.
// Guarded by the driver-wide lock.
UInt64 gLastChannelChangeTicket = 0;

// The host's configuration change for a new channel count, with IO of the device stopped: the pending
// count and ring take effect, the formats are announced and the list is stored.
OSStatus performChannelCountChange (AudioObjectID deviceId)
{
    PendingNotifications notifications;
    Float32* oldRing = nullptr;
    {
        ScopedLock lock (gDriverWideMutex);
        auto& record = mapDeviceId[deviceId];
        if (! record.inUse())
            return kAudioHardwareBadObjectError;
        // Dropped since it was asked for, or already performed under an earlier request.
        if (record.pendingNumChannels == 0)
            return kAudioHardwareNoError;
        {
            ScopedLock state (record.stateMutex);
            ScopedLock io (record.ioMutex);
            oldRing = record.ringBuffer;
            record.ringBuffer = record.pendingRingBuffer;
            record.numChannels = record.pendingNumChannels;
        }
        record.pendingRingBuffer = nullptr;
        clearPendingChannelCount (record);
        notifications = channelCountNotifications (deviceId);
        Orbrook::SaveDriversList();
    }
    std::free (oldRing);
    // The host may call straight back into the driver: tell it only once the lock is released.
    sendNotifications (notifications);
    return kAudioHardwareNoError;
}
} // namespace

//==============================================================================
ChannelCountStage stageChannelCount (AudioObjectID deviceId, SInt32 channels, UInt64& ticket)
{
    auto& record = mapDeviceId[deviceId];
    const SInt32 wanted = record.pendingNumChannels != 0 ? record.pendingNumChannels : record.numChannels;
    if (channels == wanted)
        return ChannelCountStage::unchanged;
    if (channels == record.numChannels)
    {
        clearPendingChannelCount (record);
        return ChannelCountStage::dropped;
    }

    // The ring is made now, so the host's change itself cannot fail for want of memory.
    Float32* ring = allocateCircularBuffer (channels);
    if (ring == nullptr)
        return ChannelCountStage::failed;
    clearPendingChannelCount (record);
    record.pendingRingBuffer = ring;
    record.pendingNumChannels = channels;
    record.pendingChangeTicket = ticket = ++gLastChannelChangeTicket;
    return ChannelCountStage::staged;
}

void dropChannelCountChange (AudioObjectID deviceId, UInt64 ticket)
{
    if (deviceId >= (AudioObjectID) kMaxDeviceRecords)
        return;
    ScopedLock lock (gDriverWideMutex);
    auto& record = mapDeviceId[deviceId];
    if (record.inUse() && record.pendingNumChannels != 0 && record.pendingChangeTicket == ticket)
        clearPendingChannelCount (record);
}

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
    // An object is one slot of one device: a stream's flags never carry the device's bit.
    constexpr UInt32 kDeviceBit = 1u << kSlot_Device;
    constexpr UInt32 kStreamBits = (1u << kSlot_InputStream) | (1u << kSlot_OutputStream);
    if (! isOurDriver (inDriver) || ! isSlotOfDevice (inDeviceObjectID, kDeviceBit)
        || ! isSlotOfDevice (inStreamObjectID, kStreamBits))
        return kAudioHardwareBadObjectError;

    const bool isRead = inOperationID == kAudioServerPlugInIOOperationReadInput;
    const bool isWrite = inOperationID == kAudioServerPlugInIOOperationWriteMix;
    if (! isRead && ! isWrite)
        return kAudioHardwareNoError;
    if (inIOCycleInfo == nullptr || (ioMainBuffer == nullptr && inIOBufferFrameSize > 0))
        return kAudioHardwareIllegalOperationError;

    auto* buffer = static_cast<Float32*> (ioMainBuffer);
    auto& record = mapDeviceId[inDeviceObjectID];
    size_t mixSamples = 0;
    {
        ScopedLock io (record.ioMutex);
        // A device deleted since the lookup no longer owns a ring: nothing to touch.
        if (record.objectIds[kSlot_Device] != (SInt32) inDeviceObjectID || record.ringBuffer == nullptr)
            return kAudioHardwareBadObjectError;

        if (isRead)
        {
            readInput (record, inIOCycleInfo->mInputTime.mSampleTime, inIOBufferFrameSize, buffer);
            return kAudioHardwareNoError;
        }
        writeMix (record, inIOCycleInfo->mOutputTime.mSampleTime, inIOBufferFrameSize, buffer);
        mixSamples = (size_t) inIOBufferFrameSize * (size_t) record.numChannels;
    }
    // The client's buffer is not the device's: the lock covers the ring only.
    if (mixSamples > 0)
        std::memset (buffer, 0, mixSamples * sizeof (Float32));
    return kAudioHardwareNoError;
}

OSStatus Orbrook::PerformDeviceConfigurationChange (AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                                                    UInt64 inChangeAction, void*)
{
    if (! isOurDriver (inDriver))
        return kAudioHardwareBadObjectError;
    if (! isDevice (inDeviceObjectID))
        return kAudioHardwareBadObjectError;
    // Whichever request the host performs, the last channel count asked for wins.
    if (inChangeAction == kChannelCountChangeAction)
        return performChannelCountChange (inDeviceObjectID);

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
