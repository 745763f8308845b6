/*
 * Simulates one hardware audio device, answering every property call from a mutable description
 * guarded by `lock`: channel counts, rates, buffer size and an optional output volume with
 * per-element scalars and mutes. Changes that running IO depends on are applied inside
 * IOEngine::withDeviceHalted. Listeners are told of the changed addresses through the server only
 * after the lock is released. The IO engine is built with this device as its only member. On each
 * cycle, input is synthesized from per-channel test signals and output is copied into an optional
 * tap that is swapped atomically. While an outside clock drives the device (`clockRate` above
 * zero), that clock's rate overrides the device's rate list.
 */
#include "hal/HardwareDevice.h"

#include "hal/AudioClock.h"

#include <AudioToolbox/AudioServices.h>

#include <cmath>
#include <cstddef>

namespace pravel::hal
{
namespace
{
// Bounds of the buffer frame size range that is reported, and of the values a write accepts.
constexpr UInt32 minimumBufferFrames = 16;
constexpr UInt32 maximumBufferFrames = 4096;

// Rates within half a hertz count as the same, so 44100.0 and 44100.3 match but 44100 and 48000 do
// not.
bool sameRate (Float64 a, Float64 b) { return std::fabs (a - b) < 0.5; }

// Byte size of an AudioBufferList holding `buffers` entries: the header up to mBuffers plus one
// AudioBuffer each, so zero buffers gives just the header and one gives sizeof (AudioBufferList).
UInt32 bufferListSize (UInt32 buffers)
{
    return (UInt32) (offsetof (AudioBufferList, mBuffers) + buffers * sizeof (AudioBuffer));
}
} // namespace

HardwareDevice::HardwareDevice (AudioServer& owner, AudioObjectID id, const HardwareDeviceDescription& description)
    : Simulated<DeviceObject> (id), server (owner), desc (description)
{
    // A missing model UID is derived from the device UID, e.g. "Sim" becomes "Sim_Model".
    if (desc.modelUID.empty())
        desc.modelUID = desc.uid + "_Model";
    buildSignals();
    // The layout callback reads the buffer frame size each time it runs, so later size changes are
    // picked up. It uses shared_from_this, so it must only run once the device is owned by a
    // shared_ptr.
    engine = std::make_unique<IOEngine> (server, id, [this] {
        IOLayout layout;
        layout.members.push_back ({ std::static_pointer_cast<DeviceObject> (shared_from_this()), this });
        layout.frames = bufferFrameSize();
        return layout;
    });
    // Every listed element starts at the clamped initial volume. Mute entries exist only when
    // hasMute is set, and volumeElement checks for them, so without hasMute the Mute property is
    // absent.
    if (desc.outputVolume)
        for (auto element : desc.outputVolume->elements)
        {
            volumes[element] = std::clamp (desc.outputVolume->scalar, 0.0f, 1.0f);
            if (desc.outputVolume->hasMute)
                mutes[element] = desc.outputVolume->muted;
        }
}

std::string HardwareDevice::deviceUID()
{
    std::lock_guard<std::mutex> guard (lock);
    return desc.uid;
}

std::string HardwareDevice::deviceName()
{
    std::lock_guard<std::mutex> guard (lock);
    return desc.name;
}

bool HardwareDevice::isHidden()
{
    std::lock_guard<std::mutex> guard (lock);
    return desc.hidden;
}

UInt32 HardwareDevice::channelCount (bool input)
{
    std::lock_guard<std::mutex> guard (lock);
    return input ? desc.inputChannels : desc.outputChannels;
}

bool HardwareDevice::canBeDefault (bool input)
{
    std::lock_guard<std::mutex> guard (lock);
    return desc.canBeDefault && ! desc.hidden && (input ? desc.inputChannels : desc.outputChannels) > 0;
}

HardwareDeviceDescription HardwareDevice::description()
{
    std::lock_guard<std::mutex> guard (lock);
    // The description holds one volume and one mute, so the copy takes the live values of the
    // first entry in each map.
    auto copy = desc;
    if (copy.outputVolume)
    {
        if (! volumes.empty())
            copy.outputVolume->scalar = volumes.begin()->second;
        if (! mutes.empty())
            copy.outputVolume->muted = mutes.begin()->second;
    }
    return copy;
}

Float64 HardwareDevice::nominalSampleRate()
{
    std::lock_guard<std::mutex> guard (lock);
    return desc.nominalSampleRate;
}

UInt32 HardwareDevice::bufferFrameSize()
{
    std::lock_guard<std::mutex> guard (lock);
    return desc.bufferFrameSize;
}

void HardwareDevice::rename (const std::string& newName)
{
    {
        std::lock_guard<std::mutex> guard (lock);
        desc.name = newName;
    }
    // Notified after the lock is released so that listeners can read the new name back without
    // blocking.
    server.notify (objectID(), kAudioObjectPropertyName);
}

void HardwareDevice::setChannelCounts (UInt32 inputs, UInt32 outputs)
{
    // Signals are rebuilt under the halt so that IO never sees a signal count that differs from
    // the channel count. Both scopes' stream layouts change, and so does the device as a whole.
    IOEngine::withDeviceHalted (this, [&] {
        std::lock_guard<std::mutex> guard (lock);
        desc.inputChannels = inputs;
        desc.outputChannels = outputs;
        buildSignals();
    });
    server.notify (objectID(), { { kAudioDevicePropertyStreamConfiguration, kAudioObjectPropertyScopeInput, 0 },
                                 { kAudioDevicePropertyStreamConfiguration, kAudioObjectPropertyScopeOutput, 0 },
                                 { kAudioDevicePropertyDeviceHasChanged, kAudioObjectPropertyScopeGlobal, 0 } });
}

// Follows an outside clock's rate; 0 means no clock. Example: with no clock, a nominal rate of
// 44100 and a clock at 48000, clockRate and the nominal rate both become 48000 and three addresses
// are notified. A later call at 48000.2 returns early. A call at 0 clears the clock, and only the
// rate list is notified.
void HardwareDevice::clockedAt (Float64 rate)
{
    bool newRate = false;
    {
        std::lock_guard<std::mutex> guard (lock);
        if (sameRate (clockRate, rate))
            return;
        clockRate = rate;
        // The nominal rate is changed only to a real rate that differs from it; clearing the clock
        // keeps the last rate.
        newRate = rate > 0 && ! sameRate (desc.nominalSampleRate, rate);
    }
    if (newRate)
        IOEngine::withDeviceHalted (this, [&] {
            std::lock_guard<std::mutex> guard (lock);
            desc.nominalSampleRate = rate;
        });
    // As a device whose clock source changed: its rates changed, and perhaps its rate (which those
    // that opened it learn as a change of the device).
    std::vector<AudioObjectPropertyAddress> changed { { kAudioDevicePropertyAvailableNominalSampleRates, kAudioObjectPropertyScopeGlobal, 0 } };
    if (newRate)
    {
        changed.push_back ({ kAudioDevicePropertyNominalSampleRate, kAudioObjectPropertyScopeGlobal, 0 });
        changed.push_back ({ kAudioDevicePropertyDeviceHasChanged, kAudioObjectPropertyScopeGlobal, 0 });
    }
    server.notify (objectID(), std::move (changed));
}

// Makes one signal per input channel, using a default TestSignal where none is configured. Callers
// hold the lock, except the constructor.
void HardwareDevice::buildSignals()
{
    signals.clear();
    for (UInt32 c = 0; c < desc.inputChannels; ++c)
        signals.emplace_back (c < desc.inputSignals.size() ? desc.inputSignals[c] : TestSignal {});
}

void HardwareDevice::setInputSignal (UInt32 channel, const TestSignal& signal)
{
    IOEngine::withDeviceHalted (this, [&] {
        std::lock_guard<std::mutex> guard (lock);
        // A signal for a channel beyond the current count is stored and takes effect once the
        // channel count grows that far.
        if (desc.inputSignals.size() <= channel)
            desc.inputSignals.resize (channel + 1);
        desc.inputSignals[channel] = signal;
        buildSignals();
    });
}

void HardwareDevice::tapOutputs (UInt32 frames)
{
    const UInt32 channels = channelCount (false);
    // Swapped atomically so that writeOutput on the IO thread sees either the whole old tap or the
    // whole new one. No output channels clears the tap, and zero frames becomes one.
    std::atomic_store (&tap, channels > 0 ? std::make_shared<OutputTap> (channels, std::max<UInt32> (frames, 1)) : nullptr);
}

void HardwareDevice::deviceRemoved()
{
    engine->shutdown();
}

std::vector<UInt32> HardwareDevice::ioStreams (bool input)
{
    const UInt32 channels = channelCount (input);
    return channels > 0 ? std::vector<UInt32> { channels } : std::vector<UInt32> {};
}

// Caches the rate for readInput so the IO thread takes no lock per cycle. Rate changes happen
// while IO is halted, so a restart caches the new rate.
OSStatus HardwareDevice::beginIO (UInt32)
{
    ioRate = nominalSampleRate();
    return kAudioHardwareNoError;
}

// Host time is converted through the server's start, so the epoch itself reads sample 0.
Float64 HardwareDevice::sampleTimeAt (UInt64 hostTime)
{
    // Every simulated hardware clock reads 0 at the server's start and runs exactly at its rate on the
    // audio clock.
    if (audioclock::isHostClock())
        return (Float64) (SInt64) (hostTime - server.epoch()) * nominalSampleRate() / 1.0e9;
    return (audioclock::secondsAt (hostTime) - audioclock::secondsAt (server.epoch())) * nominalSampleRate();
}

void HardwareDevice::readInput (const IOCycle& cycle, float* const* streams)
{
    // The device has a single interleaved input stream.
    float* out = streams[0];
    if (out == nullptr)
        return;
    const auto channels = (UInt32) signals.size();
    const double rate = ioRate;
    // Each channel's signal gets a pointer to its first sample and a stride of the channel count,
    // so it touches only its own slots of the interleaved frames.
    for (UInt32 c = 0; c < channels; ++c)
        signals[c].addTo (out + c, channels, cycle.frames, (SInt64) cycle.inputTime, rate, 1.0f);
}

void HardwareDevice::writeOutput (const IOCycle& cycle, float* const* streams)
{
    // Loads the tap once so that a concurrent tapOutputs cannot swap it mid-write.
    auto current = std::atomic_load (&tap);
    if (current != nullptr && streams[0] != nullptr)
        current->write ((SInt64) cycle.outputTime, cycle.frames, streams[0]);
}

// Linear in decibels over the configured range: with -60 to 0 dB, a scalar of 0.5 gives -30.
float HardwareDevice::scalarToDecibels (float scalar) const
{
    const auto& v = *desc.outputVolume;
    return v.minDecibels + std::clamp (scalar, 0.0f, 1.0f) * (v.maxDecibels - v.minDecibels);
}

// Inverse of scalarToDecibels, clamped to 0..1, so -30 in a -60 to 0 range gives 0.5 and -80 gives
// 0. An empty or inverted range answers full volume.
float HardwareDevice::decibelsToScalar (float decibels) const
{
    const auto& v = *desc.outputVolume;
    if (v.maxDecibels <= v.minDecibels)
        return 1.0f;
    return std::clamp ((decibels - v.minDecibels) / (v.maxDecibels - v.minDecibels), 0.0f, 1.0f);
}

bool HardwareDevice::isVolumeSelector (AudioObjectPropertySelector selector) const
{
    return selector == kAudioDevicePropertyVolumeScalar || selector == kAudioDevicePropertyVolumeDecibels
        || selector == kAudioDevicePropertyVolumeRangeDecibels || selector == kAudioDevicePropertyMute
        || selector == kAudioHardwareServiceDeviceProperty_VirtualMainVolume;
}

// A virtual main volume exists when there is a main-element volume or volumes on both channels 1
// and 2.
bool HardwareDevice::hasVirtualMainVolume()
{
    return volumes.count (kAudioObjectPropertyElementMain) > 0 || (volumes.count (1) > 0 && volumes.count (2) > 0);
}

// Resolves which stored element an output-scope volume address refers to; a wildcard element picks
// the first entry of the map. Callers hold the lock.
bool HardwareDevice::volumeElement (const AudioObjectPropertyAddress& address, AudioObjectPropertyElement& element)
{
    if (address.mScope != kAudioObjectPropertyScopeOutput || ! desc.outputVolume)
        return false;

    if (address.mSelector == kAudioHardwareServiceDeviceProperty_VirtualMainVolume)
    {
        element = kAudioObjectPropertyElementMain;
        // For the virtual main volume the element is always reported as main; readVolume and
        // writeVolume handle that selector themselves.
        return (address.mElement == kAudioObjectPropertyElementMain || address.mElement == kAudioObjectPropertyElementWildcard)
            && hasVirtualMainVolume();
    }

    if (address.mSelector == kAudioDevicePropertyMute)
    {
        if (address.mElement == kAudioObjectPropertyElementWildcard)
        {
            if (mutes.empty())
                return false;
            element = mutes.begin()->first;
            return true;
        }
        element = address.mElement;
        return mutes.count (element) > 0;
    }

    if (address.mElement == kAudioObjectPropertyElementWildcard)
    {
        if (volumes.empty())
            return false;
        element = volumes.begin()->first;
        return true;
    }
    element = address.mElement;
    return volumes.count (element) > 0;
}

OSStatus HardwareDevice::readVolume (const AudioObjectPropertyAddress& address, PropertyReply& reply)
{
    AudioObjectPropertyElement element = 0;
    if (! volumeElement (address, element))
        return kAudioHardwareUnknownPropertyError;

    switch (address.mSelector)
    {
        // volumeElement has confirmed that the entry exists, so indexing adds nothing here.
        case kAudioDevicePropertyVolumeScalar: return reply.scalar<Float32> (volumes[element]);
        case kAudioDevicePropertyVolumeDecibels: return reply.scalar<Float32> (scalarToDecibels (volumes[element]));
        case kAudioDevicePropertyVolumeRangeDecibels:
            return reply.scalar (AudioValueRange { desc.outputVolume->minDecibels, desc.outputVolume->maxDecibels });
        case kAudioDevicePropertyMute: return reply.scalar<UInt32> (mutes[element] ? 1 : 0);
        case kAudioHardwareServiceDeviceProperty_VirtualMainVolume:
        {
            if (volumes.count (kAudioObjectPropertyElementMain) > 0)
                return reply.scalar<Float32> (volumes[kAudioObjectPropertyElementMain]);
            // Without a main element, the average of channels 1 and 2: 0.4 and 0.8 give 0.6.
            return reply.scalar<Float32> ((volumes[1] + volumes[2]) * 0.5f);
        }
        default: return kAudioHardwareUnknownPropertyError;
    }
}

// Answers selectors that depend on input or output scope; unknown selectors fall back to the
// global ones in read. Called with the lock held.
OSStatus HardwareDevice::readScoped (const AudioObjectPropertyAddress& address, PropertyReply& reply)
{
    const bool input = address.mScope == kAudioObjectPropertyScopeInput;
    const UInt32 channels = input ? desc.inputChannels : desc.outputChannels;

    switch (address.mSelector)
    {
        case kAudioDevicePropertyStreamConfiguration:
        {
            // One interleaved stream per side that has channels.
            alignas (AudioBufferList) unsigned char storage[sizeof (AudioBufferList)] {};
            auto* list = reinterpret_cast<AudioBufferList*> (storage);
            // Storage holds exactly one AudioBuffer. With no channels the count is 0 and the reply
            // covers only the header.
            list->mNumberBuffers = channels > 0 ? 1 : 0;
            list->mBuffers[0].mNumberChannels = channels;
            return reply.block (storage, bufferListSize (list->mNumberBuffers));
        }
        case kAudioDevicePropertyLatency:
        case kAudioDevicePropertySafetyOffset: return reply.scalar<UInt32> (0);
        case kAudioDevicePropertyDeviceCanBeDefaultDevice:
        case kAudioDevicePropertyDeviceCanBeDefaultSystemDevice:
            // Repeats canBeDefault's rule here because the lock is already held and canBeDefault
            // would take it again.
            return reply.scalar<UInt32> (desc.canBeDefault && ! desc.hidden && channels > 0 ? 1 : 0);
        case kAudioDevicePropertyPreferredChannelsForStereo:
        {
            if (channels < 2)
                return kAudioHardwareUnknownPropertyError;
            const UInt32 pair[2] = { 1, 2 };
            return reply.block (pair, sizeof pair);
        }
        case kAudioObjectPropertyElementName:
        {
            // Channel elements are numbered from 1, so element 0 has no name here.
            if (address.mElement < 1 || address.mElement > channels)
                return kAudioHardwareUnknownPropertyError;
            return reply.cfString ((input ? "Input " : "Output ") + std::to_string (address.mElement));
        }
        default: return kAudioHardwareUnknownPropertyError;
    }
}

OSStatus HardwareDevice::read (const AudioObjectPropertyAddress& address, UInt32, const void*, PropertyReply& reply)
{
    // Stream usage belongs to the engine and is answered before the device lock is taken.
    if (address.mSelector == kAudioDevicePropertyIOProcStreamUsage)
    {
        if (! isIOScope (address.mScope))
            return kAudioHardwareUnknownPropertyError;
        return engine->replyStreamUsage (address.mScope, reply);
    }

    // Held for the rest of the read; readVolume, readScoped and volumeElement rely on it.
    std::lock_guard<std::mutex> guard (lock);

    if (isVolumeSelector (address.mSelector))
        return readVolume (address, reply);

    // Scoped selectors are tried first. An unknown result falls through, so global properties also
    // answer under input or output scope.
    if (isIOScope (address.mScope))
    {
        const OSStatus scoped = readScoped (address, reply);
        if (scoped != kAudioHardwareUnknownPropertyError)
            return scoped;
    }

    switch (address.mSelector)
    {
        case kAudioObjectPropertyName: return reply.cfString (desc.name);
        case kAudioDevicePropertyDeviceName: return reply.cString (desc.name);
        case kAudioObjectPropertyManufacturer: return reply.cfString (desc.manufacturer);
        case kAudioDevicePropertyDeviceManufacturer: return reply.cString (desc.manufacturer);
        case kAudioDevicePropertyDeviceUID: return reply.cfString (desc.uid);
        case kAudioDevicePropertyModelUID: return reply.cfString (desc.modelUID);
        case kAudioDevicePropertyTransportType: return reply.scalar<UInt32> (desc.transportType);
        case kAudioDevicePropertyClockDomain: return reply.scalar<UInt32> (0);
        case kAudioDevicePropertyDeviceIsAlive: return reply.scalar<UInt32> (1);
        case kAudioDevicePropertyDeviceIsRunning: return reply.scalar<UInt32> (isRunning() ? 1 : 0);
        case kAudioDevicePropertyIsHidden: return reply.scalar<UInt32> (desc.hidden ? 1 : 0);
        case kAudioDevicePropertyNominalSampleRate: return reply.scalar<Float64> (desc.nominalSampleRate);
        case kAudioDevicePropertyAvailableNominalSampleRates:
        {
            std::vector<AudioValueRange> ranges;
            // While a clock drives the device, only that clock's rate is offered.
            if (clockRate > 0)
                ranges.push_back ({ clockRate, clockRate });
            else
                for (auto rate : desc.sampleRates)
                    ranges.push_back ({ rate, rate });
            return reply.list (ranges.data(), ranges.size());
        }
        case kAudioDevicePropertyBufferFrameSize: return reply.scalar<UInt32> (desc.bufferFrameSize);
        case kAudioDevicePropertyBufferFrameSizeRange:
            return reply.scalar (AudioValueRange { (Float64) minimumBufferFrames, (Float64) maximumBufferFrames });
        case kAudioObjectPropertyOwnedObjects: return reply.emptyList();
        // Anything left is answered as a plain audio object owned by the system object.
        default: return readCommon (address, kAudioObjectClassID, kAudioObjectSystemObject, reply);
    }
}

bool HardwareDevice::settable (const AudioObjectPropertyAddress& address)
{
    // Answered before the lock is taken, as in read.
    if (address.mSelector == kAudioDevicePropertyIOProcStreamUsage)
        return true;
    std::lock_guard<std::mutex> guard (lock);
    if (isVolumeSelector (address.mSelector))
        return address.mSelector != kAudioDevicePropertyVolumeRangeDecibels && desc.outputVolume && desc.outputVolume->settable;
    switch (address.mSelector)
    {
        // While another clock sets the rate, setting that same rate still works (as choosing it does).
        case kAudioDevicePropertyNominalSampleRate: return desc.sampleRates.size() > 1 || clockRate > 0;
        case kAudioDevicePropertyBufferFrameSize: return true;
        default: return false;
    }
}

// Changes are collected under the lock and notified after it is released. A write that changes
// nothing leaves the list empty.
OSStatus HardwareDevice::writeVolume (const AudioObjectPropertyAddress& address, UInt32 size, const void* data)
{
    std::vector<AudioObjectPropertyAddress> changed;
    {
        std::lock_guard<std::mutex> guard (lock);
        AudioObjectPropertyElement element = 0;
        if (! volumeElement (address, element))
            return kAudioHardwareUnknownPropertyError;

        // Writing 1.5 stores 1.0. Writing the stored value again adds no notification.
        auto setScalar = [&] (AudioObjectPropertyElement e, float scalar) {
            scalar = std::clamp (scalar, 0.0f, 1.0f);
            if (volumes[e] == scalar)
                return;
            volumes[e] = scalar;
            changed.push_back ({ kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput, e });
            changed.push_back ({ kAudioDevicePropertyVolumeDecibels, kAudioObjectPropertyScopeOutput, e });
        };

        if (address.mSelector == kAudioDevicePropertyMute)
        {
            UInt32 value = 0;
            if (const OSStatus status = readValue (size, data, value))
                return status;
            // Any nonzero value means muted, so writing 1 after 7 changes nothing.
            if (mutes[element] != (value != 0))
            {
                mutes[element] = value != 0;
                changed.push_back ({ kAudioDevicePropertyMute, kAudioObjectPropertyScopeOutput, element });
            }
        }
        else
        {
            Float32 value = 0;
            if (const OSStatus status = readValue (size, data, value))
                return status;
            // NaN and infinity are refused, because clamping would not make them meaningful.
            if (! std::isfinite (value))
                return kAudioHardwareIllegalOperationError;

            if (address.mSelector == kAudioHardwareServiceDeviceProperty_VirtualMainVolume)
            {
                // Setting the virtual main volume gives every element the same scalar.
                for (auto& v : volumes)
                    setScalar (v.first, value);
            }
            else
            {
                setScalar (element, address.mSelector == kAudioDevicePropertyVolumeDecibels ? decibelsToScalar (value) : value);
            }
            // Any scalar change can move the virtual main value, so it is notified too when the
            // device has one.
            if (! changed.empty() && hasVirtualMainVolume())
                changed.push_back ({ kAudioHardwareServiceDeviceProperty_VirtualMainVolume, kAudioObjectPropertyScopeOutput,
                                     kAudioObjectPropertyElementMain });
        }
    }
    server.notify (objectID(), std::move (changed));
    return kAudioHardwareNoError;
}

OSStatus HardwareDevice::write (const AudioObjectPropertyAddress& address, UInt32, const void*, UInt32 size,
                                const void* data)
{
    // Volume selectors are routed first, so their scope and element checks happen in writeVolume.
    if (isVolumeSelector (address.mSelector))
        return writeVolume (address, size, data);
    if (address.mSelector == kAudioDevicePropertyIOProcStreamUsage)
        return engine->writeStreamUsage (address.mScope, size, data);

    switch (address.mSelector)
    {
        case kAudioDevicePropertyNominalSampleRate:
        {
            Float64 rate = 0;
            if (const OSStatus status = readValue (size, data, rate))
                return status;
            Float64 chosen = 0;
            {
                std::lock_guard<std::mutex> guard (lock);
                // While a clock drives the device, only that clock's rate is accepted.
                if (clockRate > 0 && ! sameRate (clockRate, rate))
                    return kAudioDeviceUnsupportedFormatError;
                const auto found = std::find_if (desc.sampleRates.begin(), desc.sampleRates.end(),
                                                 [&] (Float64 r) { return sameRate (r, rate); });
                // A clock rate that is not in the device's list still succeeds without changing
                // anything; without a clock, an unlisted rate is refused. Example: with the clock
                // at 48000 and rates {44100}, writing 48000 returns no error.
                if (found == desc.sampleRates.end())
                    return clockRate > 0 ? kAudioHardwareNoError : kAudioDeviceUnsupportedFormatError;
                // Writing the current rate neither halts IO nor notifies.
                if (sameRate (desc.nominalSampleRate, *found))
                    return kAudioHardwareNoError;
                // The listed rate is stored, not the written one, so writing 44100.3 stores 44100.
                chosen = *found;
            }
            // Running IO stops for the change and starts again at the new rate.
            IOEngine::withDeviceHalted (this, [&] {
                std::lock_guard<std::mutex> guard (lock);
                desc.nominalSampleRate = chosen;
            });
            server.notify (objectID(), kAudioDevicePropertyNominalSampleRate);
            return kAudioHardwareNoError;
        }
        case kAudioDevicePropertyBufferFrameSize:
        {
            UInt32 frames = 0;
            if (const OSStatus status = readValue (size, data, frames))
                return status;
            // Only 16 to 4096 frames are accepted; 8 is refused.
            if (frames < minimumBufferFrames || frames > maximumBufferFrames)
                return kAudioHardwareIllegalOperationError;
            {
                std::lock_guard<std::mutex> guard (lock);
                // An unchanged size neither halts IO nor notifies.
                if (desc.bufferFrameSize == frames)
                    return kAudioHardwareNoError;
            }
            // The lock is released before the halt, and each side takes it again for itself.
            IOEngine::withDeviceHalted (this, [&] {
                std::lock_guard<std::mutex> guard (lock);
                desc.bufferFrameSize = frames;
            });
            server.notify (objectID(), kAudioDevicePropertyBufferFrameSize);
            return kAudioHardwareNoError;
        }
        default: return kAudioHardwareIllegalOperationError;
    }
}
} // namespace pravel::hal
