/*
 * Measures loudness and peaks of a strip's audio with libebur128 without doing the measuring on
 * the audio thread. processBlock copies up to two channels into per-channel rings, and the
 * "MeterThread" run loop, woken by the audio thread or by a time-out, drains whole blocks,
 * interleaves them and adds them to the state. LevelMeter getters read that state from other
 * threads under readerBusy, the measuring thread uses it under writerBusy, and resetEBUR128 holds
 * both while it rebuilds. Nothing is measured until prepareToPlay has given a rate and block size,
 * numChannels is set and some listener asks for a mode.
 */
#include "loudness/LUFSProcessor.h"
#include "loudness/LUFSProcessorEditor.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

namespace LufsApplication
{
namespace
{
// The level every peak getter reports for no signal or a failed read; it matches the lower bound
// of the two dB parameters.
constexpr double peakFloor = -64.0;

// Linear amplitude to dB, clamped at the floor: 0.5 gives about -6.02, 0.0001 gives -80 and so
// -64, and zero or a negative value gives -64.
double peakToDecibels (double linear)
{
    if (! (linear > 0.0)) // also NaN
        return peakFloor;
    return std::max (peakFloor, 20.0 * std::log10 (linear));
}

// Write and read are ever-growing counters, so their difference is the fill even across the wrap:
// write 70000 and read 10000 leave 65536 - 60000 = 5536 free. The acquire on read makes sure the
// consumer has finished with the slots it freed before they are overwritten.
uint64_t spaceIn (const LUFSProcessor::SampleRing& ring) noexcept
{
    return LUFSProcessor::SampleRing::size - (ring.write.load (std::memory_order_relaxed) - ring.read.load (std::memory_order_acquire));
}

// The caller must already have limited n to spaceIn. With start 65530 and n 10, six samples go to
// the end and four to the front; without a wrap the second copy is of zero bytes. The release
// store publishes the samples before the new write count.
void copyIntoRing (LUFSProcessor::SampleRing& ring, const float* source, uint64_t n) noexcept
{
    const auto write = ring.write.load (std::memory_order_relaxed);
    const auto start = write & LUFSProcessor::SampleRing::mask;
    const auto first = std::min (n, LUFSProcessor::SampleRing::size - start);
    std::memcpy (ring.samples.data() + start, source, first * sizeof (float));
    std::memcpy (ring.samples.data(), source + first, (n - first) * sizeof (float));
    ring.write.store (write + n, std::memory_order_release);
}

// Takes numSamples from the ring straight into one channel of an interleaved block (no copy
// through a channel buffer first).
void interleaveFromRing (LUFSProcessor::SampleRing& ring, float* interleaved, int stride, int channel, int numSamples) noexcept
{
    // The caller must have checked available() against numSamples. Sample k lands at
    // interleaved[channel + k * stride], with the same wrap split as copyIntoRing, and the release
    // store hands the slots back to the producer.
    const auto read = ring.read.load (std::memory_order_relaxed);
    const auto n = (uint64_t) numSamples;
    const auto start = read & LUFSProcessor::SampleRing::mask;
    const auto first = std::min (n, LUFSProcessor::SampleRing::size - start);
    const auto* samples = ring.samples.data();
    auto* out = interleaved + channel;
    for (uint64_t k = 0; k < first; ++k)
        out[k * (uint64_t) stride] = samples[start + k];
    for (uint64_t k = first; k < n; ++k)
        out[k * (uint64_t) stride] = samples[k - first];
    ring.read.store (read + n, std::memory_order_release);
}
} // namespace

// Fields follow PlatformData: minIntegrated, maxIntegrated, maxTruePeak, maxShortTerm, name.
// setPlatform applies only maxIntegrated and maxTruePeak, and the default platform's row matches
// the two float parameters' defaults.
const std::map<LUFSProcessor::lufsPlatform, LUFSProcessor::PlatformData> LUFSProcessor::platformDataMap {
    { spotify, { 0.0f, -14.0f, -1.0f, 0.0f, "Spotify" } },
    { youTube, { 0.0f, -14.0f, -1.0f, 0.0f, "YouTube" } },
    { tidal, { 0.0f, -14.0f, -1.0f, 0.0f, "Tidal" } },
    { appleMusic, { 0.0f, -16.0f, -1.0f, 0.0f, "Apple Music" } },
    { ebuR128, { 0.0f, -23.0f, -1.0f, 0.0f, "EBUR128" } },
    { ebuR128Advertising, { 0.0f, -23.0f, -1.0f, -18.0f, "EBUR128 S1 (Advertising)" } },
    { netflix, { 0.0f, -27.0f, -2.0f, 0.0f, "Netflix" } },
    { aesStreaming, { -20.0f, -16.0f, -1.0f, 0.0f, "AES Streaming" } },
    { spotifyLoud, { 0.0f, -11.0f, -2.0f, 0.0f, "Spotify Loud" } },
    { applePodcast, { 0.0f, -16.0f, -1.0f, 0.0f, "Apple Podcast" } },
    { amazonMusic, { 0.0f, -14.0f, -2.0f, 0.0f, "Amazon Music" } },
    { amazonAlexa, { 0.0f, -14.0f, -2.0f, 0.0f, "Amazon Alexa" } },
    { deezer, { 0.0f, -15.0f, -1.0f, 0.0f, "Deezer" } },
    { hbo, { 0.0f, -27.0f, -2.0f, 0.0f, "HBO" } },
    { sony, { 0.0f, -24.0f, -1.0f, 0.0f, "Sony" } },
    { disney, { 0.0f, -27.0f, -2.0f, 0.0f, "Disney" } },
    { atscA85, { 0.0f, -24.0f, -2.0f, 0.0f, "ATSC A/85" } },
};

//==============================================================================
LUFSProcessor::LUFSProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      Thread ("MeterThread")
{
    // The raw pointers are kept before ownership passes to the processor through addParameter, so
    // they stay valid for the processor's life.
    auto platform = std::make_unique<juce::AudioParameterInt> (juce::ParameterID { "platform", 1 }, "Platfrom", -1, 2000, defaultPlatform);
    auto integrated = std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "maxIntegrated", 1 }, "maxIntegrated",
                                                                   juce::NormalisableRange<float> (-64.0f, 0.0f), -14.0f);
    auto truePeak = std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "maxTruePeak", 1 }, "maxTruePeak",
                                                                 juce::NormalisableRange<float> (-64.0f, 0.0f), -1.0f);
    platformParameter = platform.get();
    maxIntegratedParameter = integrated.get();
    maxTruePeakParameter = truePeak.get();
    addParameter (platform.release());
    addParameter (integrated.release());
    addParameter (truePeak.release());

    levelMeter->processor = this;
    // Registered so the exit signal from stopThread posts measureWake and the thread stops without
    // waiting for its time-out.
    Thread::addListener (&exitWaker);
}

LUFSProcessor::~LUFSProcessor()
{
    // Listeners are told from a copy while the processor is still whole, before the thread stops
    // and the state goes.
    const auto listenersToTell = listeners.getListeners();
    for (auto* listener : listenersToTell)
        listener->resetProcessor();

    // Waits without limit for run to return; the state must not be destroyed while the thread may
    // still add frames to it.
    stopThread (-1);
    Thread::removeListener (&exitWaker);

    // A meter still held by a view now fails every read instead of reaching this processor.
    levelMeter->processor = nullptr;
    if (auto* state = ebur128State.exchange (nullptr))
        ebur128_destroy (&state);
    onEditorCreated = nullptr;
    listeners.clear();
    feeding = false;
    interleavedBuffer.reset();
    channelBuffer.reset();
    levelMeter = nullptr;
}

juce::AudioProcessorEditor* LUFSProcessor::createEditor()
{
    auto* editor = new LUFSProcessorEditor (*this);
    editor->addBadge();
    if (onEditorCreated)
    {
        // Posted so the callback runs after the editor has been returned; the weak reference drops
        // it if the processor is gone by then.
        juce::MessageManager::callAsync ([processor = juce::WeakReference<LUFSProcessor> (this)]
        {
            if (processor != nullptr && processor->onEditorCreated)
                processor->onEditorCreated();
        });
    }
    return editor;
}

bool LUFSProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const auto input = layout.getMainInputChannelSet();
    // Any matching, enabled layout passes: stereo to stereo or mono to mono, but not stereo to
    // mono.
    return input == layout.getMainOutputChannelSet() && ! input.isDisabled();
}

void LUFSProcessor::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    // The rate is truncated to whole hertz and negatives become 0: 88199.9 gives 88199, and a zero
    // rate makes resetEBUR128 build nothing.
    const auto wholeRate = (uint64_t) std::max (0.0, newSampleRate);
    // Only an existing state with the same rate and block size counts as unchanged; anything else
    // rebuilds, which also empties the rings.
    const bool unchanged = ebur128State.load() != nullptr && wholeRate == sampleRate && samplesPerBlock == blockSize;
    sampleRate = wholeRate;
    blockSize = samplesPerBlock;
    if (! unchanged)
        resetEBUR128();
    else if (blockSize > 0)
        // The device runs again unchanged (the mixer stopped the meter threads before reopening it):
        // the measurement goes on, and so must the thread that feeds it, or the rings fill and every
        // reading stops.
        startMeasuringThread();
}

//==============================================================================
void LUFSProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Until resetEBUR128 sets feeding, nothing is copied; the buffer is never written, so audio
    // passes through either way.
    if (! feeding.load (std::memory_order_acquire) || buffer.getNumChannels() < 1)
        return;

    // Both rings take the same count, so a full ring drops the same samples of both channels
    // and they stay in step.
    const bool second = numChannels.load (std::memory_order_relaxed) > 1 && buffer.getNumChannels() > 1;
    // A block of 512 with 300 free slots copies 300 samples and drops the other 212.
    auto n = std::min<uint64_t> ((uint64_t) buffer.getNumSamples(), spaceIn (sampleRings[0]));
    if (second)
        n = std::min (n, spaceIn (sampleRings[1]));

    copyIntoRing (sampleRings[0], buffer.getReadPointer (0), n);
    if (second)
        copyIntoRing (sampleRings[1], buffer.getReadPointer (1), n);

    // A wake per few blocks: the thread measures every waiting block in the order it came, so the
    // readings are those of a wake per block.
    if (sampleRings[0].available() >= wakeFill.load (std::memory_order_relaxed))
        wakeMeasuringThread();
}

// Rounds wakeSamples up to whole blocks: 512 frames give 8 blocks or 4096 samples, 480 give 9
// blocks or 4320, and 8192 give one block. A non-positive block wakes on any sample.
uint64_t LUFSProcessor::fillToWake (int blockFrames) noexcept
{
    if (blockFrames <= 0)
        return 1;
    const auto frames = (uint64_t) blockFrames;
    return std::max<uint64_t> (1, (wakeSamples + frames - 1) / frames) * frames;
}

//==============================================================================
void LUFSProcessor::run()
{
    // Joins the workgroup chosen in startMeasuringThread for the whole loop; resetting the token
    // leaves it on exit.
    pravel::platform::WorkgroupToken token;
    threadWorkgroup.join (token);

    while (! threadShouldExit())
    {
        // Blocks that stay below the wake's fill (the audio stopped) are measured at the time-out.
        if (! measureWake.waitFor (drainMilliseconds))
            measuringTimeOuts.fetch_add (1, std::memory_order_relaxed);
        // Notifications coalesce: drain every whole block that is waiting.
        while (! threadShouldExit() && measureOneBlock())
        {
        }
        measuringPasses.fetch_add (1, std::memory_order_release);
    }

    token.reset();
}

bool LUFSProcessor::measureOneBlock()
{
    // The unguarded null check saves taking the flag; the exchange fails while a rebuild holds
    // writerBusy, and the state is loaded again afterwards because a rebuild may have swapped it
    // in between.
    if (ebur128State.load (std::memory_order_acquire) == nullptr || writerBusy.exchange (true))
        return false;

    auto* state = ebur128State.load (std::memory_order_acquire);
    // Read under the flag because they change only while both flags are held.
    const int frames = measuredBlockSize;
    const int stride = measuredChannels;
    if (state == nullptr || interleavedBuffer == nullptr || channelBuffer == nullptr || frames <= 0)
    {
        writerBusy = false;
        return false;
    }

    // Channels the strip asks for now, never more than the state was built for.
    const int channels = juce::jlimit (0, stride, numChannels.load (std::memory_order_relaxed));
    // Ring 0 paces the measurement even when no channel is measured (blocks of silence then).
    const int pacingRings = std::max (1, channels);
    // Each add gets exactly one whole block; a partial block waits for the next pass or the
    // time-out.
    for (int ring = 0; ring < pacingRings; ++ring)
    {
        if (sampleRings[(size_t) ring].available() < (uint64_t) frames)
        {
            writerBusy = false;
            return false;
        }
    }

    auto* interleaved = interleavedBuffer->getWritePointer (0);
    // Slots of channels not fed this time must be silence, not the samples of an earlier block.
    if (channels < stride)
        std::fill (interleaved, interleaved + frames * stride, 0.0f);
    for (int ring = 0; ring < pacingRings; ++ring)
    {
        if (ring < channels)
            interleaveFromRing (sampleRings[(size_t) ring], interleaved, stride, ring, frames);
        else
            sampleRings[(size_t) ring].read.fetch_add ((uint64_t) frames, std::memory_order_release);
    }

    // One add of frames frames, each of stride samples, matching the channel count the state was
    // built with.
    ebur128_add_frames_float (state, interleaved, (size_t) frames);
    writerBusy = false;
    return true;
}

//==============================================================================
void LUFSProcessor::takeFlag (std::atomic<bool>& flag) noexcept
{
    // Spins, yielding, until this call is the one that turns the flag from false to true; the
    // caller must clear it.
    while (flag.exchange (true))
        std::this_thread::yield();
}

int LUFSProcessor::resetEBUR128()
{
    // The rings carry two channels at most, so a larger layout measures two.
    const int channels = std::min (2, numChannels.load());
    // Returns without touching anything, so an existing state stays as it was.
    if (sampleRate == 0 || channels <= 0)
        return 0;

    // Both flags are held even without a state: the work buffers then change under no reader or writer.
    takeFlag (readerBusy);
    takeFlag (writerBusy);

    if (auto* old = ebur128State.exchange (nullptr))
        ebur128_destroy (&old);

    // With no listener, or none needing anything, mode stays 0: the old state is destroyed, none
    // is built, feeding stops and 0 is returned.
    int mode = 0;
    const auto listenersToAsk = listeners.getListeners();
    for (auto* listener : listenersToAsk)
        mode |= listener->getRequiredMeterMode();

    int result = 0;
    ebur128_state* fresh = nullptr;
    if (mode != 0)
    {
        // The histogram keeps memory and the integrated and range readings constant over long runs.
        fresh = ebur128_init ((unsigned) channels, (unsigned long) sampleRate, mode | EBUR128_MODE_HISTOGRAM);
        if (fresh == nullptr)
        {
            // The old state is already gone, so the flags are released with no state in place.
            writerBusy = false;
            readerBusy = false;
            return 0;
        }
        // EBUR128_SUCCESS is 0, so a result of 0 means every channel was mapped.
        result = ebur128_set_channel (fresh, 0, EBUR128_LEFT);
        if (channels >= 2)
            result += ebur128_set_channel (fresh, 1, EBUR128_RIGHT);
    }

    // Feeding stops first, then the rings are emptied by moving read up to write, so samples taken
    // at an old rate or layout are never measured.
    feeding = false;
    interleavedBuffer.reset();
    channelBuffer.reset();
    for (auto& ring : sampleRings)
        ring.read.store (ring.write.load (std::memory_order_acquire), std::memory_order_release);

    if (fresh != nullptr)
    {
        const int frames = std::max (0, blockSize);
        // For a block of 512 and two channels, one channel of 1024 interleaved floats.
        interleavedBuffer = std::make_unique<juce::AudioBuffer<float>> (1, frames * channels);
        channelBuffer = std::make_unique<juce::AudioBuffer<float>> (channels, frames);
        measuredChannels = channels;
        measuredBlockSize = frames;
        // The wake fill and buffers are in place before the release store publishes the state and
        // feeding restarts.
        wakeFill.store (fillToWake (frames), std::memory_order_relaxed);
        ebur128State.store (fresh, std::memory_order_release);
        feeding = true;
        // Without a positive block size there are no whole blocks to measure, so no thread is
        // started.
        if (blockSize > 0)
            startMeasuringThread();
    }

    // Released in the reverse order they were taken.
    writerBusy = false;
    readerBusy = false;
    return result;
}

void LUFSProcessor::startMeasuringThread()
{
    // A running thread already drains the new state, so it is not restarted.
    if (isThreadRunning())
        return;

    // The device manager is read here, on the message thread that replaces it, never by the thread.
    auto* manager = deviceManager.load();
    if (manager == nullptr)
        return;

    // Cleared first, so a manager without a current device leaves no workgroup from an earlier
    // device.
    threadWorkgroup = {};
    if (auto* device = manager->getCurrentAudioDevice())
        threadWorkgroup = pravel::platform::getWorkgroup (device);

    juce::Thread::RealtimeOptions options;
    options.priority = 5;
    // Without real-time rights the thread still has to measure.
    if (! startRealtimeThread (options))
        startThread();
}

//==============================================================================
void LUFSProcessor::assignParameter (juce::AudioParameterFloat& parameter, float value)
{
    // Values count as equal within the smallest normal float or a relative epsilon: -14 against
    // -14.000001 differ by about 9.5e-7, under 14 × 1.19e-7 ≈ 1.67e-6, so the host hears nothing.
    // Non-finite values compare exactly; otherwise the value is normalised, -14 in -64..0 giving
    // 0.78125.
    const float current = parameter.get();
    const float difference = std::abs (current - value);
    const bool approximatelyEqual = (std::isfinite (current) && std::isfinite (value))
                                        ? (difference <= std::numeric_limits<float>::min()
                                           || difference <= std::max (std::abs (current), std::abs (value)) * std::numeric_limits<float>::epsilon())
                                        : current == value;
    if (! approximatelyEqual)
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
}

void LUFSProcessor::setPlatform (lufsPlatform platform)
{
    const auto row = platformDataMap.find (platform);
    if (row == platformDataMap.end())
        return;

    // Converted to the parameter's 0..1 range, -1..2000, before notifying the host.
    if (platformParameter->get() != (int) platform)
        platformParameter->setValueNotifyingHost (platformParameter->convertTo0to1 ((float) platform));
    assignParameter (*maxIntegratedParameter, row->second.maxIntegrated);
    assignParameter (*maxTruePeakParameter, row->second.maxTruePeak);
    // Listeners hear of the change only after all three parameters hold the row.
    callListeners (&LufsMeterEnablementsListener::lufsPlatformChanged);
}

void LUFSProcessor::callListeners (void (LufsMeterEnablementsListener::*call)())
{
    const auto snapshot = listeners.getListeners();
    // Iterating a copy backwards lets a listener remove itself or others; those removed are
    // skipped by the contains check.
    for (int i = snapshot.size(); --i >= 0;)
        if (listeners.contains (snapshot.getUnchecked (i)))
            (snapshot.getUnchecked (i)->*call)();
}

//==============================================================================
template <typename Call>
bool LUFSProcessor::LevelMeter::read (Call&& call) const
{
    // The processor holds one reference, so a read needs a second holder. It fails rather than
    // waits when the flag is busy, during a rebuild or another read.
    if (getReferenceCount() < 2 || processor == nullptr || processor->ebur128State.load (std::memory_order_acquire) == nullptr)
        return false;
    if (processor->readerBusy.exchange (true))
        return false;
    auto* state = processor->ebur128State.load (std::memory_order_acquire);
    const bool ok = state != nullptr && call (state);
    processor->readerBusy = false;
    return ok;
}

float LUFSProcessor::LevelMeter::getCurrentMomentaryLevel()
{
    double value = minusInfinity;
    if (! read ([&value] (ebur128_state* s) { return ebur128_loudness_momentary (s, &value) == EBUR128_SUCCESS; }) || std::isnan (value))
    {
        // Any failed read restarts the held momentary maximum; a success can only raise it.
        momentaryMax = minusInfinity;
        return -std::numeric_limits<float>::infinity();
    }
    momentaryMax = std::max (momentaryMax, value);
    return (float) value;
}

double LUFSProcessor::LevelMeter::getCurrentShortTerm()
{
    double value = minusInfinity;
    if (! read ([&value] (ebur128_state* s) { return ebur128_loudness_shortterm (s, &value) == EBUR128_SUCCESS; }) || std::isnan (value))
    {
        // The held short-term maximum restarts the same way.
        shortTermMax = minusInfinity;
        return minusInfinity;
    }
    shortTermMax = std::max (shortTermMax, value);
    return value;
}

double LUFSProcessor::LevelMeter::getCurrentIntegrated() const
{
    double value = minusInfinity;
    // No maximum is held for integrated loudness; a failure or NaN reads as minusInfinity.
    if (! read ([&value] (ebur128_state* s) { return ebur128_loudness_global (s, &value) == EBUR128_SUCCESS; }) || std::isnan (value))
        return minusInfinity;
    return value;
}

double LUFSProcessor::LevelMeter::getCurrentRange() const
{
    double value = 0.0;
    // A failed or NaN range reads as 0.
    if (! read ([&value] (ebur128_state* s) { return ebur128_loudness_range (s, &value) == EBUR128_SUCCESS; }) || std::isnan (value))
        return 0.0;
    return value;
}

double LUFSProcessor::LevelMeter::louderPeak (PeakReader reader) const
{
    double louder = 0.0;
    const bool ok = read ([reader, &louder] (ebur128_state* s)
    {
        // With a mono state the right peak stays 0, so the left one wins; left 0.5 and right 0.25
        // give about -6.02 dB.
        double left = 0.0, right = 0.0;
        int status = reader (s, 0, &left);
        if (s->channels == 2)
            status += reader (s, 1, &right);
        louder = std::max (left, right);
        // Library error codes are positive, so the summed status is zero only when every read
        // succeeded.
        return status == EBUR128_SUCCESS;
    });
    return ok ? peakToDecibels (louder) : peakFloor;
}

double LUFSProcessor::LevelMeter::channelPeak (PeakReader reader, unsigned channel) const
{
    double value = 0.0;
    // Any failing status, a channel the state lacks included, reports the floor.
    const bool ok = read ([reader, channel, &value] (ebur128_state* s) { return reader (s, channel, &value) == EBUR128_SUCCESS; });
    return ok ? peakToDecibels (value) : peakFloor;
}

// The plain library readers give peaks over the whole run since the last rebuild, and the prev_
// readers those of the latest block added.
double LUFSProcessor::LevelMeter::getCurrentTruePeak() const { return louderPeak (ebur128_true_peak); }
double LUFSProcessor::LevelMeter::getCurrentPeak() const { return louderPeak (ebur128_sample_peak); }
double LUFSProcessor::LevelMeter::getCurrentMomentaryTruePeak() const { return louderPeak (ebur128_prev_true_peak); }
double LUFSProcessor::LevelMeter::getCurrentMomentaryPeak() const { return louderPeak (ebur128_prev_sample_peak); }

double LUFSProcessor::LevelMeter::getCurrentChannelTruePeak (unsigned channel) const { return channelPeak (ebur128_true_peak, channel); }
double LUFSProcessor::LevelMeter::getCurrentMomentaryChannelTruePeak (unsigned channel) const { return channelPeak (ebur128_prev_true_peak, channel); }
double LUFSProcessor::LevelMeter::getCurrentChannelPeak (unsigned channel) const { return channelPeak (ebur128_sample_peak, channel); }
double LUFSProcessor::LevelMeter::getCurrentMomentaryChannelPeak (unsigned channel) const { return channelPeak (ebur128_prev_sample_peak, channel); }
} // namespace LufsApplication
