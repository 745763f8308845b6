#pragma once

// The fixed-latency buffer between the IO engines and JACK. A device that JACK sees (a host device,
// a virtual device of the driver) has one bridge: a ring per direction, indexed by the frame of the
// audio clock, which is JACK's 64-bit frame time while the server is joined. Writers put frames at
// the clock frame they belong to and a reader takes them at a fixed distance behind, so engines of
// any buffer size and JACK's period meet without drift and with a latency that never changes:
//
// - JACK to a device: the process callback of cycle F stores the frames of its input ports at
//   [F, F + period). An engine reads the block of a cycle whose clock time is C (its input block
//   [C - B, C)) at [C - B - period, C - period): the cycle that wrote them has ended by then.
// - A device to JACK: an engine puts its output block [C + B, C + 2B) at those frames (a buffer B
//   shorter than the period: [C + period, C + period + B)); the process callback of cycle F reads
//   [F - period, F). An engine's cycle starts on the first period at or after C; one that ends
//   within a period of that start has written them before they are read.
//
// Frames never written (a device not running, an engine late) read as silence; an engine's block
// written after JACK read it is recorded (audioclock::HeldFrames), as the machine's doing or the
// engine's own (it waited, or computed past that read). Nothing here
// allocates after construction or takes a lock another kind of thread holds: both sides run on
// real-time threads.

#include "hal/IOEngine.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace pravel::hal
{
// Interleaved frames by clock frame. Each slot remembers which frame it holds.
//
// A slot has a tag (the frame it holds) and a sequence count that is odd while a writer changes it.
// A reader keeps what it read only when the count was even, the same before and after, and the tag
// was the frame: a frame is never heard half written or half summed, even when a second writer of
// the same frame puts the same tag back (which a tag alone cannot tell). Writers of one ring take
// turns (a short spin); readers never wait.
class FrameRing
{
public:
    FrameRing (UInt32 channels, UInt32 capacityFrames); // capacity: a power of two

    const UInt32 channels;

    // JACK side: one buffer per channel (ports). `store` replaces; `read` fills (silence for frames
    // not held). Non-finite samples are stored as silence: other programs' samples are not trusted.
    void storePlanar (int64_t frame, UInt32 frames, const float* const* planes, UInt32 planeCount);
    void readPlanar (int64_t frame, UInt32 frames, float* const* planes, UInt32 planeCount) const;

    // Engine side: the device's interleaved streams, channels numbered across them in order. `mix`
    // adds to frames already written at the same clock frame (several writers of one device sum);
    // `read` adds what the ring holds into the streams (a null stream is skipped).
    void mixStreams (int64_t frame, UInt32 frames, const float* const* streams, const UInt32* streamChannels,
                     size_t streamCount);
    // `gains` (when given) scales channel c by gains[c] for c < gainCount.
    void addIntoStreams (int64_t frame, UInt32 frames, float* const* streams, const UInt32* streamChannels,
                         size_t streamCount, const float* gains = nullptr, UInt32 gainCount = 0) const;

    // Frames a reader wanted that were not there while their writer was writing (a reader past the
    // last written frame by more than a second finds a writer that stopped: not counted).
    uint64_t missedFrames() const { return missed.load (std::memory_order_relaxed); }

private:
    size_t slot (int64_t frame) const { return (size_t) ((uint64_t) frame & mask); }
    std::atomic<float>* at (int64_t frame) { return &samples[slot (frame) * channels]; }
    const std::atomic<float>* at (int64_t frame) const { return &samples[slot (frame) * channels]; }
    // Writer side of one frame: taken, then published.
    void take (int64_t frame);
    void publish (int64_t frame);
    // Reader side: whether the frame was there before reading (noting the slot's count in `seq`) and
    // whether no writer touched it while reading.
    bool heldBefore (int64_t frame, uint32_t& seq) const;
    bool heldAfter (int64_t frame, uint32_t seq) const;
    void countMissed (int64_t frame, uint64_t absent) const;
    void lockWriters();
    void unlockWriters();

    const uint64_t mask;
    const int64_t writerActiveFrames;
    std::unique_ptr<std::atomic<float>[]> samples;
    std::unique_ptr<std::atomic<int64_t>[]> tags;
    std::unique_ptr<std::atomic<uint32_t>[]> seqs;
    std::atomic<int64_t> writtenUpTo { INT64_MIN / 2 }; // the end of the latest block written: none yet
    std::atomic_flag writing = ATOMIC_FLAG_INIT;
    mutable std::atomic<uint64_t> missed { 0 };
};

class JackBridge
{
public:
    // `toJackChannels`: what the device plays out (JACK's output ports); `fromJackChannels`: what JACK
    // plays into the device (JACK's input ports).
    JackBridge (UInt32 fromJackChannels, UInt32 toJackChannels, Float64 sampleRate, UInt32 period);

    const Float64 rate;
    const UInt32 period;

    // Engine side, in a cycle of the device. Cycles of an engine at another rate than JACK's carry
    // nothing either way.
    void addFromJack (const IOCycle& cycle, float* const* streams, const std::vector<UInt32>& streamChannels,
                      const float* gains = nullptr, UInt32 gainCount = 0) const;
    void putToJack (const IOCycle& cycle, const float* const* streams, const std::vector<UInt32>& streamChannels);

    // Where an engine's cycle at clock time `clockTime` of `frames` frames puts its output block in
    // the ring to JACK (its first frame; JACK plays a frame of the ring a period later).
    static int64_t firstToJack (Float64 clockTime, UInt32 frames, UInt32 period);
    // Records frames [from, to) of the ring to JACK that JACK read before they were written, as JACK
    // plays them (audioclock::HeldFrames, with a period to spare on either side).
    static void recordReadEarly (int64_t from, int64_t to, UInt32 period, audioclock::HeldFrames::Why why);

    // JACK side, in the process callback of the cycle that starts at `frame` (64-bit clock frame).
    void process (int64_t frame, UInt32 frames, const float* const* inputs, float* const* outputs);

    UInt32 fromJackChannels() const { return fromJack.channels; }
    UInt32 toJackChannels() const { return toJack.channels; }
    uint64_t missedFrames() const { return fromJack.missedFrames() + toJack.missedFrames(); }
    uint64_t missedFromJack() const { return fromJack.missedFrames(); } // by the engines
    uint64_t missedToJack() const { return toJack.missedFrames(); }     // by JACK's process callback

    // Whether JACK's input ports are also heard on its output ports (a virtual device: they are played
    // into it, so what records the device hears them). Non-finite samples pass as silence.
    bool passThrough = false;

private:
    bool sameRate (const IOCycle& cycle) const;

    FrameRing fromJack, toJack;
};
} // namespace pravel::hal
