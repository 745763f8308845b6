/*
 * Drives HAL audio devices for the framework, either one device for input, output or both, or a
 * separate input device paired with a separate output device. HalDeviceIO wraps one HAL device: it
 * reads rates, sizes, channel layout and latency, applies a requested rate and size, and runs an
 * IO proc that de-interleaves the active input channels into planar buffers, calls an IOClient and
 * interleaves the outputs back. CoreAudioIODevice owns one or two of these. For a pair, the input
 * device's cycle runs the framework callback and stores its output in a FrameRing keyed by audio
 * clock frame, and the output device's cycle plays from that ring. HAL property listeners only
 * post async updates, so rescans, restarts and stops all happen on the message thread. open() must
 * come before start(), and every stop waits until no IO cycle is still inside the callback.
 */
#include "juce/CoreAudioDeviceType.h"

#include "juce/AudioWorkgroup.h"
#include "juce/HalAccess.h"
#include "hal/AudioClock.h"
#include "hal/JackBridge.h"
#include "system/Workgroup.h"

#include <mach/mach_time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace pravel::platform
{
namespace
{
namespace hal = hal_access;

// Listening at this address reports a change of any property, scope or element of the object it is
// added to.
constexpr AudioObjectPropertyAddress wildcardAddress { kAudioObjectPropertySelectorWildcard,
                                                       kAudioObjectPropertyScopeWildcard,
                                                       kAudioObjectPropertyElementWildcard };

// The only rates ever offered: readDetails keeps those that fall inside one of the ranges the
// device reports.
constexpr double standardSampleRates[] = { 8000,  11025, 12000,  16000,  22050,  24000,  32000,  44100, 48000,
                                           88200, 96000, 176400, 192000, 352800, 384000, 705600, 768000 };

// The timebase is read once and cached. A zero denominator falls back to 1/1 so the division
// cannot fault. For example, numer 125 and denom 3 turn 3 ticks into 125 ns.
uint64_t hostTimeToNanos (uint64_t hostTime)
{
    static const auto timebase = [] {
        mach_timebase_info_data_t info { 1, 1 };
        mach_timebase_info (&info);
        if (info.denom == 0)
            info = { 1, 1 };
        return info;
    }();
    return hostTime * timebase.numer / timebase.denom;
}

// The workgroup of a device's IO thread. It outlives every device object of the framework (as the
// server's IO thread does), so a thread that joined it may leave after the device object is gone.
os_workgroup_t ioThreadWorkgroup (AudioObjectID device)
{
    // The map is allocated and never freed, so workgroups stay valid even while statics are being
    // destroyed. The lock serialises callers from any thread.
    static std::mutex lock;
    static auto* workgroups = new std::map<AudioObjectID, std::unique_ptr<Workgroup>>();
    std::lock_guard<std::mutex> guard (lock);
    // The first request for a device creates its workgroup, and each later request returns that
    // same one.
    auto& workgroup = (*workgroups)[device];
    if (workgroup == nullptr)
        workgroup = std::make_unique<Workgroup> ("CoreAudio IO " + std::to_string (device));
    return workgroup->get();
}

//==================================================================================================
// Where one channel of a side lives in the IO proc's buffer list.
struct ChannelSlot
{
    UInt32 stream = 0;
    UInt32 offset = 0; // within an interleaved frame of the stream
    UInt32 stride = 0; // channels of the stream
};

// One slot per channel, in stream order, so a device channel index maps straight to a slot. With
// streams of 2 and 4 channels, channel 3 lands on stream 1, offset 1, stride 4.
std::vector<ChannelSlot> channelSlots (AudioObjectID device, bool input)
{
    std::vector<ChannelSlot> slots;
    const auto streams = hal::streamChannelCounts (device, input);
    for (UInt32 s = 0; s < streams.size(); ++s)
        for (UInt32 c = 0; c < streams[s]; ++c)
            slots.push_back ({ s, c, streams[s] });
    return slots;
}

// Element numbers are 1-based channel numbers. A missing or empty name becomes, for example,
// "Input 3" for the third channel.
juce::StringArray channelNames (AudioObjectID device, bool input, size_t count)
{
    juce::StringArray names;
    for (size_t c = 0; c < count; ++c)
    {
        auto name = hal::getString (device, hal::address (kAudioObjectPropertyElementName, hal::scopeFor (input),
                                                          (AudioObjectPropertyElement) (c + 1)))
                        .value_or (juce::String());
        if (name.isEmpty())
            name << (input ? "Input " : "Output ") << (int) (c + 1);
        names.add (name);
    }
    return names;
}

// Called on the IO thread with the active channels of the sides this device serves.
struct IOClient
{
    virtual ~IOClient() = default;
    // Buffers are planar and hold numSamples frames. hostTimeNs is null when the cycle's timestamp
    // carried no valid host time.
    virtual void ioCycle (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                          int numSamples, const uint64_t* hostTimeNs) noexcept = 0;
};

//==================================================================================================
// One HAL device as the framework drives it, for one side or both: its details, the active
// channels, and its IO proc.
class HalDeviceIO
{
public:
    // Details are read at once. A side the object does not serve gets no slots, so it has no names
    // and no active channels.
    HalDeviceIO (AudioObjectID deviceID, bool forInput, bool forOutput)
        : id (deviceID), servesInput (forInput), servesOutput (forOutput)
    {
        readDetails();
    }

    ~HalDeviceIO() { stop(); }

    const AudioObjectID id;
    const bool servesInput, servesOutput;

    // Details, read on the message thread.
    juce::StringArray inputNames, outputNames;
    // Set only through setActiveChannels, which keeps only bits below the side's channel count.
    juce::BigInteger activeInputs, activeOutputs;
    juce::Array<double> sampleRates;
    juce::Array<int> bufferSizes;
    double sampleRate = 0;
    int bufferSize = 0;
    // In frames: the device latency plus the safety offset plus the current buffer size, or 0 for
    // a side not served.
    int inputLatency = 0, outputLatency = 0;
    // The audio clock's frame at the start of the cycle running now (-1: not told); IO thread only.
    int64_t cycleClockFrame = -1;

    // An unreadable property reads as 0 here and in the next two getters, so an unreachable device
    // counts as dead and as having no rate and no size.
    bool isAlive() const
    {
        return hal::get<UInt32> (id, hal::address (kAudioDevicePropertyDeviceIsAlive)).value_or (0) != 0;
    }

    double nominalSampleRate() const
    {
        return hal::get<Float64> (id, hal::address (kAudioDevicePropertyNominalSampleRate)).value_or (0.0);
    }

    int deviceBufferSize() const
    {
        return (int) hal::get<UInt32> (id, hal::address (kAudioDevicePropertyBufferFrameSize)).value_or (0);
    }

    // What identifies the device's current configuration; a change of it while running asks for a restart.
    struct Configuration
    {
        double rate = 0;
        int size = 0;
        std::vector<ChannelSlot> in, out;

        // Rates are compared exactly, and slots field by field, so any change of stream layout
        // counts as a new configuration.
        bool operator== (const Configuration& other) const
        {
            auto same = [] (const std::vector<ChannelSlot>& a, const std::vector<ChannelSlot>& b) {
                return a.size() == b.size()
                    && std::equal (a.begin(), a.end(), b.begin(), [] (const ChannelSlot& x, const ChannelSlot& y) {
                           return x.stream == y.stream && x.offset == y.offset && x.stride == y.stride;
                       });
            };
            return rate == other.rate && size == other.size && same (in, other.in) && same (out, other.out);
        }
    };

    // Reads the device as it is now. configuration() returns what readDetails and reopen last
    // stored, and handleAsyncUpdate restarts when the two differ.
    Configuration currentConfiguration() const
    {
        Configuration c;
        c.rate = nominalSampleRate();
        c.size = deviceBufferSize();
        if (servesInput)
            c.in = channelSlots (id, true);
        if (servesOutput)
            c.out = channelSlots (id, false);
        return c;
    }

    Configuration configuration() const
    {
        return { sampleRate, bufferSize, inSlots, outSlots };
    }

    // Re-reads everything and then re-applies the current active masks to the possibly changed
    // channel counts.
    void readDetails()
    {
        inSlots = servesInput ? channelSlots (id, true) : std::vector<ChannelSlot> {};
        outSlots = servesOutput ? channelSlots (id, false) : std::vector<ChannelSlot> {};
        inputNames = channelNames (id, true, inSlots.size());
        outputNames = channelNames (id, false, outSlots.size());

        const auto nominal = nominalSampleRate();
        // The last known rate is kept when the nominal rate cannot be read.
        if (nominal > 0)
            sampleRate = nominal;
        bufferSize = deviceBufferSize();

        sampleRates.clear();
        const auto ranges = hal::getList<AudioValueRange> (id, hal::address (kAudioDevicePropertyAvailableNominalSampleRates));
        for (const double rate : standardSampleRates)
        {
            // A 2 Hz tolerance on both ends of each range. A range of 44100 to 48000 offers 44100
            // and 48000 but not 46000, which is not a standard rate.
            for (auto& range : ranges)
                if (range.mMinimum - 2 <= rate && rate <= range.mMaximum + 2)
                {
                    sampleRates.add (rate);
                    break;
                }
        }
        // When no range matched, the current rate is still offered, and the nominal rate is always
        // inserted in sorted position.
        if (sampleRates.isEmpty() && sampleRate > 0)
            sampleRates.add (sampleRate);
        if (nominal > 0 && ! sampleRates.contains (nominal))
            sampleRates.addUsingDefaultSort (nominal);

        bufferSizes.clear();
        if (auto range = hal::get<AudioValueRange> (id, hal::address (kAudioDevicePropertyBufferFrameSizeRange)))
        {
            // The range minimum is rounded up to a multiple of 16: 14 becomes 16 and 17 becomes
            // 32. After it come the multiples of 32 up to 2048 that lie inside the range.
            bufferSizes.add (((int) range->mMinimum + 15) & ~15);
            for (int size = 32; size <= 2048; size += 32)
                if (size >= range->mMinimum && size <= range->mMaximum)
                    bufferSizes.addIfNotAlreadyThere (size);
            if (bufferSize > 0)
                bufferSizes.addIfNotAlreadyThere (bufferSize);
            // The range maximum sizes the per-channel buffers, so a cycle of any allowed size fits
            // without allocating on the IO thread.
            largestBufferSize = (int) range->mMaximum;
        }
        if (bufferSizes.isEmpty() && bufferSize > 0)
            bufferSizes.add (bufferSize);
        bufferSizes.sort();

        inputLatency = latency (true);
        outputLatency = latency (false);
        // Re-applies the masks this object already holds, trimmed to the new slot counts.
        setActiveChannels (activeInputs, activeOutputs);
    }

    // Keeps the requested channels the device has, and sizes the per-channel buffers for them.
    void setActiveChannels (const juce::BigInteger& inputs, const juce::BigInteger& outputs)
    {
        auto limit = [] (juce::BigInteger mask, size_t count) {
            // Clears every bit from count upward. A mask with bits 0 to 5 and a count of 4 loses
            // bits 4 and 5. When no bit lies past the count, the length is 0 and nothing is
            // cleared.
            mask.setRange ((int) count, std::max (0, mask.getHighestBit() + 1 - (int) count), false);
            return mask;
        };
        activeInputs = limit (inputs, inSlots.size());
        activeOutputs = limit (outputs, outSlots.size());

        activeInSlots.clear();
        activeOutSlots.clear();
        // Active slots keep channel order, so inPointers[c] and outPointers[c] belong to the c-th
        // set bit of the mask.
        for (int c = 0; c < (int) inSlots.size(); ++c)
            if (activeInputs[c])
                activeInSlots.push_back (inSlots[(size_t) c]);
        for (int c = 0; c < (int) outSlots.size(); ++c)
            if (activeOutputs[c])
                activeOutSlots.push_back (outSlots[(size_t) c]);

        // At least 1, so the buffers are never zero-sized. cycle() refuses any block larger than
        // this.
        capacity = std::max ({ bufferSize, largestBufferSize, 1 });
        inTemp.setSize (std::max (1, (int) activeInSlots.size()), capacity);
        outTemp.setSize (std::max (1, (int) activeOutSlots.size()), capacity);
        // One trailing null entry past the active channels. A side with no active channels still
        // has a non-empty array.
        inPointers.assign (activeInSlots.size() + 1, nullptr);
        outPointers.assign (activeOutSlots.size() + 1, nullptr);
        for (size_t c = 0; c < activeInSlots.size(); ++c)
            inPointers[c] = inTemp.getWritePointer ((int) c);
        for (size_t c = 0; c < activeOutSlots.size(); ++c)
            outPointers[c] = outTemp.getWritePointer ((int) c);
    }

    int capacityInFrames() const { return capacity; }

    // Stops the IO first. The rate is set only when it differs by at least 1 Hz, and the size only
    // when it differs. On failure the details are re-read, the channels applied and an error text
    // returned. On success the text is empty.
    juce::String reopen (const juce::BigInteger& inputs, const juce::BigInteger& outputs, double rate, int size)
    {
        stop();

        if (std::abs (nominalSampleRate() - rate) >= 1.0
            && hal::set (id, hal::address (kAudioDevicePropertyNominalSampleRate), (Float64) rate) != kAudioHardwareNoError)
        {
            readDetails();
            setActiveChannels (inputs, outputs);
            return "Couldn't change sample rate";
        }

        if (deviceBufferSize() != size
            && hal::set (id, hal::address (kAudioDevicePropertyBufferFrameSize), (UInt32) size) != kAudioHardwareNoError)
        {
            readDetails();
            setActiveChannels (inputs, outputs);
            return "Couldn't change buffer size";
        }

        readDetails();
        // A device may report its new rate and size a little later; the requested ones hold.
        sampleRate = rate;
        bufferSize = size;
        setActiveChannels (inputs, outputs);

        if (sampleRates.isEmpty())
            return "Device has no available sample-rates";
        if (bufferSizes.isEmpty())
            return "Device has no available buffer-sizes";
        return {};
    }

    // IO --------------------------------------------------------------------------------------------
    OSStatus start (IOClient& newClient)
    {
        stop();
        client.store (&newClient);
        xruns = 0;
        try
        {
            AudioDeviceIOProcID proc = nullptr;
            // A failure here leaves client stored and running false, so cycles, had any run, would
            // still call no one.
            if (const auto status = AudioDeviceCreateIOProcID (id, ioProc, this, &proc); status != kAudioHardwareNoError)
                return status;
            procID = proc;
            // The stream usage property is set per proc, so it can only be set once procID exists.
            useOnlyActiveInputStreams();
            running.store (true);
            if (const auto status = AudioDeviceStart (id, procID); status != kAudioHardwareNoError)
            {
                // Destroys the proc just created and clears the client before the error is
                // returned.
                stop();
                return status;
            }
        }
        catch (...)
        {
            // An exception thrown by the HAL calls is turned into a plain error status after the
            // same teardown.
            stop();
            return kAudioHardwareUnspecifiedError;
        }
        return kAudioHardwareNoError;
    }

    // Input streams the callback does not read stay off for its proc: reading a loopback device's
    // input takes the audio that another application records from it, so an output-only open of an
    // aggregate holding a virtual device must not read it.
    void useOnlyActiveInputStreams()
    {
        const auto a = hal::address (kAudioDevicePropertyIOProcStreamUsage, kAudioObjectPropertyScopeInput);
        // header is the byte count before the per-stream flags. A reply shorter than that holds no
        // usable count.
        constexpr auto header = offsetof (AudioHardwareIOProcStreamUsage, mStreamIsOn);
        UInt32 size = 0;
        if (AudioObjectGetPropertyDataSize (id, &a, 0, nullptr, &size) != kAudioHardwareNoError || size < header)
            return;
        std::vector<unsigned char> storage (size);
        auto* usage = reinterpret_cast<AudioHardwareIOProcStreamUsage*> (storage.data());
        // The proc must be filled in before the get, because the property is read for that proc.
        usage->mIOProc = reinterpret_cast<void*> (procID);
        if (AudioObjectGetPropertyData (id, &a, 0, nullptr, &size, storage.data()) != kAudioHardwareNoError || size < header)
            return;
        // Bounded both by the reported stream count and by how many flags the returned size
        // actually holds.
        const UInt32 streams = std::min<UInt32> (usage->mNumberStreams, (UInt32) ((size - header) / sizeof (UInt32)));
        for (UInt32 s = 0; s < streams; ++s)
            usage->mStreamIsOn[s] = std::any_of (activeInSlots.begin(), activeInSlots.end(),
                                                 [s] (const ChannelSlot& slot) { return slot.stream == s; }) ? 1 : 0;
        // The status is not checked, so on failure the streams stay as the HAL had them.
        AudioObjectSetPropertyData (id, &a, 0, nullptr, size, storage.data());
    }

    // Once this returns the IO proc is not running and will not run again.
    void stop()
    {
        // Cleared before the waits. cycle() raises inFlight before it reads running, and both are
        // sequentially consistent atomics, so either this thread sees that cycle in flight or that
        // cycle sees running false.
        running.store (false);
        if (procID != nullptr)
        {
            try
            {
                AudioDeviceStop (id, procID);
            }
            catch (...)
            {
            }
            while (inFlight.load() != 0)
                std::this_thread::yield(); // a cycle that began before the stop; it ends without calling anyone
            try
            {
                AudioDeviceDestroyIOProcID (id, procID);
            }
            catch (...)
            {
            }
            procID = nullptr;
        }
        // Also covers calls made when there is no proc. The client is cleared only after no cycle
        // can still be holding it.
        while (inFlight.load() != 0)
            std::this_thread::yield();
        client.store (nullptr);
    }

    bool isRunning() const { return procID != nullptr; }
    int getXRunCount() const { return xruns.load(); }
    // The server's processor overload: a cycle it could not serve in time.
    void countOverload()
    {
        // Overload reports that arrive while stopped are not counted.
        if (running.load())
            ++xruns;
    }

private:
    // Example: a device latency of 32, a safety offset of 16 and a buffer of 256 give 304 frames.
    int latency (bool input) const
    {
        if (input ? ! servesInput : ! servesOutput)
            return 0;
        const auto scope = hal::scopeFor (input);
        const auto deviceLatency = hal::get<UInt32> (id, hal::address (kAudioDevicePropertyLatency, scope)).value_or (0);
        const auto safety = hal::get<UInt32> (id, hal::address (kAudioDevicePropertySafetyOffset, scope)).value_or (0);
        return (int) (deviceLatency + safety) + std::max (0, bufferSize);
    }

    static OSStatus ioProc (AudioObjectID, const AudioTimeStamp* now, const AudioBufferList* inputData,
                            const AudioTimeStamp* inputTime, AudioBufferList* outputData,
                            const AudioTimeStamp* outputTime, void* clientData)
    {
        auto* self = static_cast<HalDeviceIO*> (clientData);
        // Set on the IO thread just before cycle(), so clients read it through the owner within
        // the same cycle.
        self->cycleClockFrame = now != nullptr && (now->mFlags & kAudioTimeStampWordClockTimeValid) != 0
                                    ? (int64_t) now->mWordClockTime
                                    : -1;
        self->cycle (inputData, inputTime, outputData, outputTime);
        return kAudioHardwareNoError;
    }

    // Frames come from the first buffer that has channels: 4096 bytes over 2 float channels gives
    // 512. The result is -1 when the list is null or no buffer has channels.
    static int framesIn (const AudioBufferList* list)
    {
        if (list == nullptr)
            return -1;
        for (UInt32 b = 0; b < list->mNumberBuffers; ++b)
            if (list->mBuffers[b].mNumberChannels > 0)
                return (int) (list->mBuffers[b].mDataByteSize / (list->mBuffers[b].mNumberChannels * sizeof (float)));
        return -1;
    }

    // Returns null when the stream is missing, its data is null, its channel count no longer
    // matches the slot's stride, or it is too small for the frames. Otherwise it returns the first
    // sample of the slot's channel.
    static const float* channelStart (const AudioBufferList* list, const ChannelSlot& slot, int frames)
    {
        if (list == nullptr || slot.stream >= list->mNumberBuffers)
            return nullptr;
        const auto& buffer = list->mBuffers[slot.stream];
        if (buffer.mData == nullptr || buffer.mNumberChannels != slot.stride
            || buffer.mDataByteSize < (UInt32) frames * slot.stride * sizeof (float))
            return nullptr;
        return static_cast<const float*> (buffer.mData) + slot.offset;
    }

    void cycle (const AudioBufferList* in, const AudioTimeStamp* inTime, AudioBufferList* out,
                const AudioTimeStamp* outTime) noexcept
    {
        // Raised before running is read: see stop().
        ++inFlight;
        auto* target = running.load() ? client.load() : nullptr;

        // The frame count comes from the output list when this object serves output, else from the
        // input list.
        int frames = servesOutput ? framesIn (out) : -1;
        if (frames < 0)
            frames = framesIn (in);

        // With no client, no frames, or more frames than the buffers hold, the output is silenced.
        // Only the oversized case with a client counts as an xrun.
        if (target == nullptr || frames <= 0 || frames > capacity)
        {
            if (target != nullptr && frames > capacity)
                ++xruns;
            silence (out, frames);
            --inFlight;
            return;
        }

        for (size_t c = 0; c < activeInSlots.size(); ++c)
        {
            auto* dest = inPointers[c];
            // De-interleaves by the stream's stride. A channel whose buffer does not match is read
            // as zeros.
            if (const auto* src = channelStart (in, activeInSlots[c], frames))
                for (int i = 0; i < frames; ++i, src += activeInSlots[c].stride)
                    dest[i] = *src;
            else
                std::fill (dest, dest + frames, 0.0f);
        }

        // The output's timestamp is preferred when this object serves output, since that is when
        // the block will be heard.
        const auto* stamp = (servesOutput && outTime != nullptr) ? outTime : inTime;
        uint64_t nanos = 0;
        const bool hasTime = stamp != nullptr && (stamp->mFlags & kAudioTimeStampHostTimeValid) != 0;
        if (hasTime)
            nanos = hostTimeToNanos (stamp->mHostTime);

        target->ioCycle (inPointers.data(), (int) activeInSlots.size(), outPointers.data(), (int) activeOutSlots.size(),
                         frames, hasTime ? &nanos : nullptr);

        silence (out, frames); // channels (or a side) the callback does not play stay silent
        if (servesOutput)
        {
            // Interleaves back. A slot whose buffer no longer matches is skipped, so it stays
            // silent from the silence() above.
            for (size_t c = 0; c < activeOutSlots.size(); ++c)
                if (auto* dest = const_cast<float*> (channelStart (out, activeOutSlots[c], frames)))
                {
                    const auto* src = outPointers[c];
                    for (int i = 0; i < frames; ++i, dest += activeOutSlots[c].stride)
                        *dest = src[i];
                }
        }
        --inFlight;
    }

    // Zeroes each buffer whole, whatever the frame count.
    static void silence (AudioBufferList* out, int)
    {
        if (out == nullptr)
            return;
        for (UInt32 b = 0; b < out->mNumberBuffers; ++b)
            if (out->mBuffers[b].mData != nullptr)
                std::memset (out->mBuffers[b].mData, 0, out->mBuffers[b].mDataByteSize);
    }

    std::vector<ChannelSlot> inSlots, outSlots, activeInSlots, activeOutSlots;
    juce::AudioBuffer<float> inTemp, outTemp;
    std::vector<float*> inPointers, outPointers;
    int capacity = 0, largestBufferSize = 0;

    AudioDeviceIOProcID procID = nullptr;
    // These four are shared between the message thread, which starts and stops, and the IO thread.
    std::atomic<IOClient*> client { nullptr };
    std::atomic<bool> running { false };
    std::atomic<int> inFlight { 0 };
    std::atomic<int> xruns { 0 };
};

class CoreAudioIODeviceType;

//==================================================================================================
class CoreAudioIODevice final : public juce::AudioIODevice, private juce::AsyncUpdater
{
public:
    // Two distinct nonzero devices form a combination: primary is input-only and secondary
    // output-only. Otherwise one object serves each side whose ID is nonzero.
    CoreAudioIODevice (const juce::String& deviceName, AudioObjectID inputDevice, int inputIndexIn,
                       AudioObjectID outputDevice, int outputIndexIn)
        : juce::AudioIODevice (deviceName, "CoreAudio"), inputIndex (inputIndexIn), outputIndex (outputIndexIn)
    {
        if (inputDevice != 0 && outputDevice != 0 && inputDevice != outputDevice)
        {
            primary = std::make_unique<HalDeviceIO> (inputDevice, true, false);
            secondary = std::make_unique<HalDeviceIO> (outputDevice, false, true);
        }
        else
        {
            const auto id = inputDevice != 0 ? inputDevice : outputDevice;
            primary = std::make_unique<HalDeviceIO> (id, inputDevice != 0, outputDevice != 0);
        }

        // Each device is watched for every property, and the system object for its device list.
        // deviceListener filters what matters.
        for (auto* device : devices())
            AudioObjectAddPropertyListener (device->id, &wildcardAddress, deviceListener, this);
        const AudioObjectPropertyAddress devices { kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeWildcard,
                                                   kAudioObjectPropertyElementWildcard };
        AudioObjectAddPropertyListener (kAudioObjectSystemObject, &devices, deviceListener, this);
    }

    ~CoreAudioIODevice() override
    {
        // Closing first stops both IO procs before the listeners are removed.
        close();
        // Once removed, no listener of ours runs or will run; then no posted update may arrive.
        for (auto* device : devices())
            AudioObjectRemovePropertyListener (device->id, &wildcardAddress, deviceListener, this);
        const AudioObjectPropertyAddress devicesAddress { kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeWildcard,
                                                          kAudioObjectPropertyElementWildcard };
        AudioObjectRemovePropertyListener (kAudioObjectSystemObject, &devicesAddress, deviceListener, this);
        cancelPendingUpdate();
    }

    int getIndexOfDevice (bool asInput) const { return asInput ? inputIndex : outputIndex; }
    // In a combination this is the input device's workgroup, whose IO thread runs the callback.
    os_workgroup_t workgroup() const { return ioThreadWorkgroup (primary->id); }

    juce::StringArray getOutputChannelNames() override { return outputSide().outputNames; }
    juce::StringArray getInputChannelNames() override { return primary->inputNames; }

    // In a combination, only rates both devices offer, in the primary's order. The buffer sizes
    // below follow the same rule.
    juce::Array<double> getAvailableSampleRates() override
    {
        if (secondary == nullptr)
            return primary->sampleRates;
        juce::Array<double> common;
        for (auto rate : primary->sampleRates)
            if (secondary->sampleRates.contains (rate))
                common.add (rate);
        return common;
    }

    juce::Array<int> getAvailableBufferSizes() override
    {
        if (secondary == nullptr)
            return primary->bufferSizes;
        juce::Array<int> common;
        for (auto size : primary->bufferSizes)
            if (secondary->bufferSizes.contains (size))
                common.add (size);
        return common;
    }

    // Walks the ascending sizes and stops at the first size of at least 512. The sizes 64, 128,
    // 256, 1024 give 1024. Sizes all below 512 give the largest of them. No sizes give 512.
    int getDefaultBufferSize() override
    {
        int best = 0;
        const auto sizes = getAvailableBufferSizes();
        for (int i = 0; best < 512 && i < sizes.size(); ++i)
            best = sizes.getUnchecked (i);
        return best == 0 ? 512 : best;
    }

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double sampleRate,
                       int bufferSizeSamples) override
    {
        stopInternal();
        // Remembered so handleAsyncUpdate can reopen with the same channels after a device change.
        requestedInputs = inputChannels;
        requestedOutputs = outputChannels;

        if (bufferSizeSamples <= 0)
            bufferSizeSamples = getDefaultBufferSize();
        if (sampleRate <= 0)
        {
            // A single device keeps its nominal rate.
            if (secondary == nullptr)
                sampleRate = primary->nominalSampleRate();
            else
                for (auto rate : getAvailableSampleRates())
                    if (sampleRate < 44100.0)
                        sampleRate = rate;
        }

        lastError = {};
        // Each device gets only the channel mask of the side it serves. The first error stops the
        // loop and is returned.
        for (auto* device : devices())
        {
            lastError = device->reopen (device->servesInput ? inputChannels : juce::BigInteger(),
                                        device->servesOutput ? outputChannels : juce::BigInteger(), sampleRate,
                                        bufferSizeSamples);
            if (lastError.isNotEmpty())
                break;
        }

        if (lastError.isEmpty() && secondary != nullptr)
        {
            // The input device's block is played by the output device a fixed time later on the
            // audio clock: the input's buffer and the output's, so the block was made at least one
            // input cycle before it is wanted. Frames never made read as silence; nothing piles up.
            combinerLatency = std::max (primary->bufferSize, 1) + std::max (secondary->bufferSize, 1);
            uint32_t frames = 1;
            // The ring is the smallest power of two at least the latency plus twice the larger
            // capacity. 768 plus 2 × 4096 gives 8960, so 16384 frames.
            while (frames < (uint32_t) (combinerLatency + 2 * std::max (primary->capacityInFrames(), secondary->capacityInFrames())))
                frames *= 2;
            combinedOutputs = secondary->activeOutputs.countNumberOfSetBits();
            // The ring and the scratch have one channel per active output of the output device,
            // and at least one.
            const int channels = std::max (1, combinedOutputs);
            ring = std::make_unique<pravel::hal::FrameRing> ((UInt32) channels, frames);
            // Sized by the input device, whose cycle fills it.
            scratch.setSize (channels, std::max (primary->capacityInFrames(), 1));
            scratchPointers.assign ((size_t) channels + 1, nullptr);
            for (int c = 0; c < channels; ++c)
                scratchPointers[(size_t) c] = scratch.getWritePointer (c);
        }

        opened = lastError.isEmpty();
        return lastError;
    }

    void close() override
    {
        stopInternal();
        opened = false;
    }

    bool isOpen() override { return opened; }

    // Does nothing when not open, when the callback is null, or when it is the one already
    // running.
    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (! opened || newCallback == nullptr || newCallback == callback.load())
            return;

        stopInternal();
        lastError = {};
        // Prepared before it is stored, so no IO cycle can call it before audioDeviceAboutToStart
        // returns.
        newCallback->audioDeviceAboutToStart (this);
        callback.store (newCallback);

        OSStatus status = kAudioHardwareNoError;
        if (secondary != nullptr)
        {
            // Clearing the clock markers keeps the last run's frames from being taken as stored or
            // read.
            for (auto* frame : { &storedUpTo, &readUpTo, &readShortSince })
                frame->store (noFrame);
            // The output device starts first, so the ring is already being read when the input
            // begins storing into it.
            status = secondary->start (outputClient);
            if (status == kAudioHardwareNoError)
                status = primary->start (inputClient);
        }
        else
        {
            status = primary->start (singleClient);
        }

        if (status != kAudioHardwareNoError)
        {
            // Both devices are stopped, even the one that started, and the error goes to the
            // callback that was refused.
            for (auto* device : devices())
                device->stop();
            callback.store (nullptr);
            lastError = hal_access::errorText (status);
            newCallback->audioDeviceError (lastError);
        }
    }

    void stop() override { stopInternal(); }

    bool isPlaying() override { return callback.load() != nullptr; }
    juce::String getLastError() override { return lastError; }
    // The current size and rate are the primary's. Latency and active outputs come from the output
    // side, which is the same object for a single device.
    int getCurrentBufferSizeSamples() override { return primary->bufferSize; }
    double getCurrentSampleRate() override { return primary->sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return outputSide().activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return primary->activeInputs; }
    int getOutputLatencyInSamples() override { return outputSide().outputLatency; }
    int getInputLatencyInSamples() override { return primary->inputLatency; }

    // The combiner's own misses plus each device's overruns and overloads.
    int getXRunCount() const noexcept override
    {
        int total = combinerXRuns.load();
        for (auto* device : devices())
            total += device->getXRunCount();
        return total;
    }

private:
    // Primary first, then the secondary, so loops over it reopen and stop the input device of a
    // combination before the output.
    std::vector<HalDeviceIO*> devices() const
    {
        std::vector<HalDeviceIO*> list { primary.get() };
        if (secondary != nullptr)
            list.push_back (secondary.get());
        return list;
    }

    HalDeviceIO& outputSide() const { return secondary != nullptr ? *secondary : *primary; }

    void stopInternal()
    {
        // The devices stop before the callback is taken. Once both procs are stopped no cycle can
        // call it, so audioDeviceStopped comes last. The exchange makes sure it is called once per
        // started callback.
        for (auto* device : devices())
            device->stop();
        if (auto* last = callback.exchange (nullptr))
            last->audioDeviceStopped();
    }

    // Property changes of the devices, or of the device list, arrive on the notification thread.
    static OSStatus deviceListener (AudioObjectID object, UInt32 count, const AudioObjectPropertyAddress* addresses, void* clientData)
    {
        // An overload is counted on the device whose ID matches. Any listed change posts one async
        // update and returns at once, and other selectors are ignored.
        for (UInt32 i = 0; i < count; ++i)
        {
            switch (addresses[i].mSelector)
            {
                case kAudioDeviceProcessorOverload:
                    // Counted as an underrun of the device that reported it.
                    for (auto* device : static_cast<CoreAudioIODevice*> (clientData)->devices())
                        if (device->id == object)
                            device->countOverload();
                    break;
                case kAudioDevicePropertyNominalSampleRate:
                case kAudioDevicePropertyBufferFrameSize:
                case kAudioDevicePropertyStreamConfiguration:
                case kAudioDevicePropertyDeviceIsAlive:
                case kAudioDevicePropertyDeviceHasChanged:
                case kAudioHardwarePropertyDevices:
                    static_cast<CoreAudioIODevice*> (clientData)->triggerAsyncUpdate();
                    return kAudioHardwareNoError;
                default: break;
            }
        }
        return kAudioHardwareNoError;
    }

    // On the message thread: a device that went away stops; one whose rate, size or channels
    // changed under a running callback restarts with them.
    void handleAsyncUpdate() override
    {
        // A device that is gone stops everything and marks the device closed, with no reopen.
        for (auto* device : devices())
            if (! device->isAlive())
            {
                stopInternal();
                opened = false;
                return;
            }

        bool changed = false;
        for (auto* device : devices())
            changed = changed || ! (device->currentConfiguration() == device->configuration());
        if (! changed)
            return;

        // Taken before stopInternal clears it, so the same callback can be started again.
        auto* running = callback.load();
        const bool wasOpen = opened;
        stopInternal();
        for (auto* device : devices())
            device->readDetails();
        if (wasOpen)
        {
            // Keeps the primary's rate, or takes the secondary's when the pair no longer shares
            // it.
            auto rate = primary->sampleRate;
            if (secondary != nullptr && ! getAvailableSampleRates().contains (rate))
                rate = secondary->sampleRate;
            open (requestedInputs, requestedOutputs, rate, primary->bufferSize);
            // Starts again only if the reopen succeeded and a callback was running before.
            if (opened && running != nullptr)
                start (running);
        }
    }

    // IO paths ----------------------------------------------------------------------------------
    struct SingleClient final : IOClient
    {
        explicit SingleClient (CoreAudioIODevice& o) : owner (o) {}
        // Passes the planar buffers straight through, and plays silence when no callback is set.
        void ioCycle (const float* const* in, int numIn, float* const* out, int numOut, int n,
                      const uint64_t* hostTimeNs) noexcept override
        {
            if (auto* cb = owner.callback.load())
                cb->audioDeviceIOCallbackWithContext (in, numIn, out, numOut, n, { hostTimeNs });
            else
                for (int c = 0; c < numOut; ++c)
                    std::fill (out[c], out[c] + n, 0.0f);
        }
        CoreAudioIODevice& owner;
    };

    // The input device's cycle runs the callback; its output goes into the ring, at its clock frame
    // plus the combination's latency.
    struct InputClient final : IOClient
    {
        explicit InputClient (CoreAudioIODevice& o) : owner (o) {}
        void ioCycle (const float* const* in, int numIn, float* const*, int, int n, const uint64_t* hostTimeNs) noexcept override
        {
            auto& d = owner;
            const int numOut = d.combinedOutputs;
            // A block larger than the scratch is not run, so the output later reads silence for
            // those frames.
            if (n > d.scratch.getNumSamples())
            {
                ++d.combinerXRuns;
                return;
            }
            // Cleared first, so channels the callback leaves untouched are stored as silence.
            for (int c = 0; c < numOut; ++c)
                std::fill (d.scratchPointers[(size_t) c], d.scratchPointers[(size_t) c] + n, 0.0f);
            if (auto* cb = d.callback.load())
                cb->audioDeviceIOCallbackWithContext (in, numIn, d.scratchPointers.data(), numOut, n, { hostTimeNs });

            const int64_t clock = d.primary->cycleClockFrame;
            if (clock < 0 || d.ring == nullptr)
            {
                ++d.combinerXRuns; // no audio clock told: nowhere to place the block
                return;
            }
            // Placed at the input clock frame plus the latency. With clock 10000, latency 768 and
            // n 256, the block covers frames 10768 to 11024.
            d.ring->storePlanar (clock + d.combinerLatency, (UInt32) n, d.scratchPointers.data(), (UInt32) numOut);
            d.storedLate (clock + d.combinerLatency, clock + d.combinerLatency + n);
        }
        CoreAudioIODevice& owner;
    };

    // The output device's cycle plays what the input device made for its clock frames.
    struct OutputClient final : IOClient
    {
        explicit OutputClient (CoreAudioIODevice& o) : owner (o) {}
        void ioCycle (const float* const*, int, float* const* out, int numOut, int n, const uint64_t*) noexcept override
        {
            auto& d = owner;
            // The output device's clock frame picks what it plays. A cycle with no clock plays
            // silence.
            const int64_t clock = d.secondary->cycleClockFrame;
            if (clock < 0 || d.ring == nullptr)
            {
                for (int c = 0; c < numOut; ++c)
                    std::fill (out[c], out[c] + n, 0.0f);
                return;
            }
            d.readUpTo.store (clock + n, std::memory_order_relaxed);
            std::atomic_thread_fence (std::memory_order_seq_cst); // told before the ring is read: see storedLate
            d.ring->readPlanar (clock, (UInt32) n, out, (UInt32) numOut);
            // A read past the stored end records JACK's frame of the first such read. The
            // compare-exchange from noFrame keeps that first one until storedLate clears it.
            if (clock + n > d.storedUpTo.load (std::memory_order_acquire))
            {
                int64_t now = 0, none = noFrame;
                if (pravel::hal::audioclock::JackClock::instance().latestFrame (now))
                    d.readShortSince.compare_exchange_strong (none, now);
            }
        }
        CoreAudioIODevice& owner;
    };

    // On the input device's IO thread, once its block [from, to) is in the ring: frames the output
    // read before they were there (the input's cycle ran late, or cycles of it were never run) were
    // played as silence. On JACK's clock they are recorded where JACK plays them, as the output
    // device's bridge places them, whose doing the input engine's cycle tells: the machine's when it
    // neither waited nor computed past the output's read, PRAVEL's own otherwise (the tests judge
    // those). Lock-free; allocates nothing.
    void storedLate (int64_t from, int64_t to) noexcept
    {
        namespace audioclock = pravel::hal::audioclock;
        // Only this thread writes storedUpTo, so a relaxed load returns its own last store.
        const int64_t before = storedUpTo.load (std::memory_order_relaxed); // this thread's own
        storedUpTo.store (to, std::memory_order_release);
        // Either the output told its read before this load, or its read comes after the block was stored.
        std::atomic_thread_fence (std::memory_order_seq_cst);
        const int64_t read = readUpTo.load (std::memory_order_relaxed);
        int64_t since = readShortSince.load (std::memory_order_acquire);
        // A block that reaches the output's read clears the marker, so the next shortfall records
        // a fresh frame.
        if (to >= read && since != noFrame) // caught up: the next time it falls behind is another
            readShortSince.compare_exchange_strong (since, noFrame);
        if (read == noFrame)
            return;
        // Frames in [from, lostTo) were read before they were stored. With from 10768, to 11024
        // and read 10900, frames 10768 to 10900 were lost.
        int64_t lostTo = std::min (read, to);
        // A gap since the last block widens the range back to where that block ended. With before
        // 10512 and from 10768, the range starts at 10512 and ends at least at 10768.
        if (before != noFrame && before < from)
        {
            // Frames between were never made (cycles of the input were not run): all read as silence.
            lostTo = std::max (lostTo, from);
            from = before;
        }
        if (lostTo <= from)
            return;

        auto& clock = audioclock::JackClock::instance();
        audioclock::JackCycle cycle;
        pravel::hal::IOCycle late;
        int64_t now = 0;
        // Each of these must hold: a late cycle from the IO engine, a JACK cycle with frames, a
        // rate within 0.5 Hz of JACK's, and a current JACK frame.
        if (! pravel::hal::IOEngine::lateSoFar (late) || ! clock.lastCycle (cycle) || cycle.frames == 0
            || std::abs (primary->sampleRate - clock.rate()) >= 0.5 || ! clock.latestFrame (now))
            return; // not on JACK's timeline
        // The output's first read that found the input behind, or one under way now.
        const int64_t readBy = since != noFrame ? since : now;
        const auto outputFrames = (UInt32) std::max (secondary->bufferSize, 1);
        using pravel::hal::JackBridge;
        // Both ends of the lost range go through firstToJack with the output buffer size and
        // JACK's cycle length, and the cause comes from the late cycle judged at readBy.
        JackBridge::recordReadEarly (JackBridge::firstToJack ((Float64) from, outputFrames, cycle.frames),
                                     JackBridge::firstToJack ((Float64) lostTo, outputFrames, cycle.frames),
                                     cycle.frames, late.whyLate ((Float64) readBy));
    }

    const int inputIndex, outputIndex;
    std::unique_ptr<HalDeviceIO> primary;   // the device, or the input device of a combination
    std::unique_ptr<HalDeviceIO> secondary; // the output device of a combination
    // Each client holds this device, and the IO procs reach the callback and the combiner state
    // through it.
    SingleClient singleClient { *this };
    InputClient inputClient { *this };
    OutputClient outputClient { *this };

    std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
    juce::BigInteger requestedInputs, requestedOutputs;
    juce::String lastError;
    bool opened = false;

    std::unique_ptr<pravel::hal::FrameRing> ring; // by the audio clock's frame; made by open()
    int64_t combinerLatency = 0;
    juce::AudioBuffer<float> scratch;
    std::vector<float*> scratchPointers;
    int combinedOutputs = 0;
    std::atomic<int> combinerXRuns { 0 };
    // Where the two sides are on the audio clock (set by start(), then by the IO threads).
    static constexpr int64_t noFrame = INT64_MIN;
    std::atomic<int64_t> storedUpTo { noFrame };     // the end of the input's last block in the ring
    std::atomic<int64_t> readUpTo { noFrame };       // the end of the output's last read, told before it reads
    std::atomic<int64_t> readShortSince { noFrame }; // JACK's frame at the output's first read past storedUpTo
};

//==================================================================================================
class CoreAudioIODeviceType final : public juce::AudioIODeviceType, private juce::AsyncUpdater
{
public:
    // Watches the device list from construction on, before any scan.
    CoreAudioIODeviceType() : juce::AudioIODeviceType ("CoreAudio")
    {
        AudioObjectAddPropertyListener (kAudioObjectSystemObject, &devicesAddress, listener, this);
    }

    ~CoreAudioIODeviceType() override
    {
        // All listeners go first, so none can post an update after cancelPendingUpdate.
        AudioObjectRemovePropertyListener (kAudioObjectSystemObject, &devicesAddress, listener, this);
        for (auto id : watched)
            AudioObjectRemovePropertyListener (id, &wildcardAddress, listener, this);
        cancelPendingUpdate();
    }

    void scanForDevices() override
    {
        hasScanned = true;
        inputNames.clear();
        outputNames.clear();
        inputIds.clear();
        outputIds.clear();

        // IDs the system lists are rebuilt from scratch on every scan.
        const auto ids = hal::getList<AudioObjectID> (kAudioObjectSystemObject, hal::address (kAudioHardwarePropertyDevices));
        for (auto id : ids)
        {
            const auto name = hal::getString (id, hal::address (kAudioObjectPropertyName));
            // A device without a readable name is left out of both lists.
            if (! name.has_value())
                continue;
            // A device with both input and output channels appears in both lists under the same
            // name. Names and IDs are added together, so an index in one is the same index in the
            // other.
            if (hal::channelCount (id, true) > 0)
            {
                inputNames.add (*name);
                inputIds.add (id);
            }
            if (hal::channelCount (id, false) > 0)
            {
                outputNames.add (*name);
                outputIds.add (id);
            }
        }
        // Duplicate names are numbered, so each name picks one ID in createDevice.
        inputNames.appendNumbersToDuplicates (false, true);
        outputNames.appendNumbersToDuplicates (false, true);
        watch (ids);
    }

    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        return wantInputNames ? inputNames : outputNames;
    }

    // The system default's index in the list, or 0 when there is no default or it is not listed.
    int getDefaultDeviceIndex (bool forInput) const override
    {
        const auto selector = forInput ? kAudioHardwarePropertyDefaultInputDevice : kAudioHardwarePropertyDefaultOutputDevice;
        if (auto id = hal::get<AudioObjectID> (kAudioObjectSystemObject, hal::address (selector)))
        {
            const auto index = (forInput ? inputIds : outputIds).indexOf (*id);
            if (index >= 0)
                return index;
        }
        return 0;
    }

    // -1 for a device this type did not create.
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        if (auto* d = dynamic_cast<CoreAudioIODevice*> (device))
            return d->getIndexOfDevice (asInput);
        return -1;
    }

    bool hasSeparateInputsAndOutputs() const override { return true; }

    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override
    {
        // Scans on first use, so devices can be created before any explicit scan.
        if (! hasScanned)
            scanForDevices();

        const auto inputIndex = inputNames.indexOf (inputDeviceName);
        const auto outputIndex = outputNames.indexOf (outputDeviceName);
        // An unknown name stands for no device on that side. Unknown names on both sides give no
        // device.
        const auto inputID = inputIndex >= 0 ? inputIds[inputIndex] : 0;
        const auto outputID = outputIndex >= 0 ? outputIds[outputIndex] : 0;
        if (inputID == 0 && outputID == 0)
            return nullptr;

        // Named after the output device, or after the input when there is no output name.
        const auto name = outputDeviceName.isEmpty() ? inputDeviceName : outputDeviceName;
        return new CoreAudioIODevice (name, inputID, inputID != 0 ? inputIndex : -1, outputID,
                                      outputID != 0 ? outputIndex : -1);
    }

private:
    static constexpr AudioObjectPropertyAddress devicesAddress { kAudioHardwarePropertyDevices,
                                                                 kAudioObjectPropertyScopeWildcard,
                                                                 kAudioObjectPropertyElementWildcard };

    // Names and channel counts of the listed devices can change without the list changing.
    void watch (const std::vector<AudioObjectID>& ids)
    {
        // Listeners are removed for devices that left and added for new ones, so each listed
        // device is watched exactly once.
        const std::set<AudioObjectID> now (ids.begin(), ids.end());
        for (auto id : watched)
            if (now.count (id) == 0)
                AudioObjectRemovePropertyListener (id, &wildcardAddress, listener, this);
        for (auto id : now)
            if (watched.count (id) == 0)
                AudioObjectAddPropertyListener (id, &wildcardAddress, listener, this);
        watched = now;
    }

    // A change of the list, a name, a stream layout or a device posts an async rescan. Other
    // selectors are ignored.
    static OSStatus listener (AudioObjectID, UInt32 count, const AudioObjectPropertyAddress* addresses, void* clientData)
    {
        for (UInt32 i = 0; i < count; ++i)
        {
            switch (addresses[i].mSelector)
            {
                case kAudioHardwarePropertyDevices:
                case kAudioObjectPropertyName:
                case kAudioDevicePropertyStreamConfiguration:
                case kAudioDevicePropertyDeviceHasChanged:
                    static_cast<CoreAudioIODeviceType*> (clientData)->triggerAsyncUpdate();
                    return kAudioHardwareNoError;
                default: break;
            }
        }
        return kAudioHardwareNoError;
    }

    // On the message thread: rescans, then tells the framework's listeners that the devices
    // changed.
    void handleAsyncUpdate() override
    {
        scanForDevices();
        callDeviceChangeListeners();
    }

    juce::StringArray inputNames, outputNames;
    juce::Array<AudioObjectID> inputIds, outputIds;
    std::set<AudioObjectID> watched;
    bool hasScanned = false;
};
} // namespace

std::unique_ptr<juce::AudioIODeviceType> createCoreAudioDeviceType()
{
    return std::make_unique<CoreAudioIODeviceType>();
}

bool isCoreAudioDevice (const juce::AudioIODevice* device)
{
    return dynamic_cast<const CoreAudioIODevice*> (device) != nullptr;
}

// A device of another type gets an empty workgroup.
AudioWorkgroup getWorkgroup (juce::AudioIODevice* device)
{
    if (auto* d = dynamic_cast<CoreAudioIODevice*> (device))
        return AudioWorkgroup (d->workgroup());
    return {};
}
} // namespace pravel::platform
