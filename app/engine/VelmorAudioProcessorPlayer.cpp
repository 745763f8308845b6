/*
 * Runs one AudioProcessor per audio-device block. audioDeviceAboutToStart allocates the working
 * buffers on the calling thread, swaps them in under playerLock and prepares the processor again.
 * Each callback, under that lock, copies the device inputs into processingBuffer, applies the
 * input-strip gains, runs the processor, applies the main mute and copies the result to the
 * outputs. It then feeds nine reference-counted meters, whose channelTable slots name device
 * channels or -1. The gains and mute flags arrive as atomics written on other threads, and they
 * turn into ramps or constant gains inside the callback.
 */
#include "engine/VelmorAudioProcessorPlayer.h"

#include "base/FiniteSamples.h"

#include <optional>

namespace
{
// compare_exchange_weak reloads current when it fails, so the loop ends once the stored value is
// at least value or the store succeeds, and a peak is never lowered.
void storeMax (std::atomic<float>& target, float value) noexcept
{
    auto current = target.load (std::memory_order_relaxed);
    while (value > current && ! target.compare_exchange_weak (current, value, std::memory_order_relaxed))
    {
    }
}

// The peak magnitude comes from the block's extremes: min -0.7 and max 0.5 give 0.7. A null
// channel or an empty block gives 0.
float peakOf (const float* channel, int numSamples) noexcept
{
    if (channel == nullptr || numSamples <= 0)
        return 0.0f;

    const auto range = juce::FloatVectorOperations::findMinAndMax (channel, numSamples);
    return juce::jmax (-range.getStart(), range.getEnd());
}

// Where a buffer is needed for a peak search over several channels.
float peakOfChannels (float* const* channels, int first, int step, int count, int numSamples) noexcept
{
    // This visits channels first, first + step, and so on below count. With first 1, step 2 and
    // count 5 it checks channels 1 and 3.
    float peak = 0.0f;
    for (int ch = first; ch < count; ch += step)
        peak = juce::jmax (peak, peakOf (channels[ch], numSamples));
    return peak;
}
} // namespace

//==============================================================================
VelmorAudioProcessorPlayer::LevelMeter::LevelMeter (int meterKind) : kind (meterKind)
{
    // -1 marks an unmapped slot, and every channel lookup in the callback skips negative entries.
    for (auto& entry : channelTable)
        entry.store (-1);
}

VelmorAudioProcessorPlayer::MicInLevelMeter::MicInLevelMeter() : LevelMeter (5)
{
    for (auto& p : peaks) p.store (0.0f);
    for (auto& p : peakHolds) p.store (0.0f);
}

VelmorAudioProcessorPlayer::ApplicationLevelMeter::ApplicationLevelMeter (int meterKind) : LevelMeter (meterKind)
{
    for (auto& p : peaks) p.store (0.0f);
    for (auto& p : peakHolds) p.store (0.0f);
}

VelmorAudioProcessorPlayer::MonitorLevelMeter::MonitorLevelMeter() : LevelMeter (8)
{
    for (auto& p : peaks) p.store (0.0f);
}

//==============================================================================
VelmorAudioProcessorPlayer::VelmorAudioProcessorPlayer (bool doublePrecisionProcessing)
    : doublePrecision (doublePrecisionProcessing)
{
    // Faders start at unity, so the input-gain decision finds nothing to ramp until one moves.
    for (auto& gain : inputGains)
        gain.store (1.0f);

    // Kinds 0 to 4 are plain meters, and kinds 5 to 8 are the subclasses that the typed getters
    // static_cast to, which relies on this layout.
    for (int kind = 0; kind < 5; ++kind)
        meters[(size_t) kind] = new LevelMeter (kind);

    meters[5] = new MicInLevelMeter();
    meters[6] = new ApplicationLevelMeter (6);
    meters[7] = new ApplicationLevelMeter (7);
    meters[8] = new MonitorLevelMeter();
}

VelmorAudioProcessorPlayer::~VelmorAudioProcessorPlayer()
{
    setProcessor (nullptr);
}

VelmorAudioProcessorPlayer::LevelMeter* VelmorAudioProcessorPlayer::getLevelMeter (int kind) const noexcept
{
    // An out-of-range kind gives null rather than indexing past the array.
    return juce::isPositiveAndBelow (kind, numMeters) ? meters[(size_t) kind].get() : nullptr;
}

VelmorAudioProcessorPlayer::MicInLevelMeter& VelmorAudioProcessorPlayer::getMicInLevelMeter() const noexcept
{
    return static_cast<MicInLevelMeter&> (*meters[5]);
}

VelmorAudioProcessorPlayer::ApplicationLevelMeter& VelmorAudioProcessorPlayer::getApplicationLevelMeter (int kind) const noexcept
{
    // Any kind other than 7 gives meter 6.
    return static_cast<ApplicationLevelMeter&> (*meters[kind == 7 ? 7u : 6u]);
}

VelmorAudioProcessorPlayer::MonitorLevelMeter& VelmorAudioProcessorPlayer::getMonitorLevelMeter() const noexcept
{
    return static_cast<MonitorLevelMeter&> (*meters[8]);
}

//==============================================================================
void VelmorAudioProcessorPlayer::setProcessor (juce::AudioProcessor* newProcessor)
{
    // Passing the current processor again does nothing, which is why audioDeviceAboutToStart
    // passes null first to force a fresh prepare.
    if (newProcessor == processor)
        return;

    // The processor is prepared only once a device has given a rate and block size. Otherwise it
    // is installed unprepared, and prepared stays false, so it is never released later.
    const bool canPrepare = newProcessor != nullptr && sampleRate > 0.0 && blockSize > 0;

    if (canPrepare)
    {
        // Preparing happens before the lock is taken, so the audio thread is not held up by
        // prepareToPlay.
        newProcessor->setPlayConfigDetails (numInputChannels, numOutputChannels, sampleRate, blockSize);
        const bool useDouble = doublePrecision && newProcessor->supportsDoublePrecisionProcessing();
        newProcessor->setProcessingPrecision (useDouble ? juce::AudioProcessor::doublePrecision
                                                        : juce::AudioProcessor::singlePrecision);
        newProcessor->prepareToPlay (sampleRate, blockSize);
    }

    juce::AudioProcessor* oldProcessor = nullptr;
    {
        const juce::ScopedLock lock (playerLock);
        // Only a processor that was prepared gets releaseResources. The release happens after the
        // swap and outside the lock, when the callback can no longer reach it.
        oldProcessor = prepared ? processor : nullptr;
        processor = newProcessor;
        prepared = canPrepare;
    }

    if (oldProcessor != nullptr)
        oldProcessor->releaseResources();
}

void VelmorAudioProcessorPlayer::setChainedCallback (juce::AudioIODeviceCallback* callback)
{
    const juce::ScopedLock lock (playerLock);
    chainedCallback = callback;
}

void VelmorAudioProcessorPlayer::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    const auto newRate = device->getCurrentSampleRate();
    const auto newBlockSize = device->getCurrentBufferSizeSamples();
    const auto numIns = device->getActiveInputChannels().countNumberOfSetBits();
    const auto numOuts = device->getActiveOutputChannels().countNumberOfSetBits();

    // Allocated here, on the message thread, and swapped in under the lock.
    const auto channels = juce::jmax (numIns, numOuts, 1);
    // At least one channel and one sample, so a device reporting zero still gets usable buffers.
    const auto samples = juce::jmax (newBlockSize, 1);
    juce::AudioBuffer<float> newBuffer (channels, samples);
    juce::AudioBuffer<double> newDoubleBuffer (doublePrecision ? channels : 1, doublePrecision ? samples : 1);
    juce::MidiBuffer newMidiBuffer;
    // Room is reserved in advance so events added to the MIDI buffer during a block need not
    // allocate on the audio thread.
    newMidiBuffer.ensureSize (4096);

    {
        const juce::ScopedLock lock (playerLock);
        sampleRate = newRate;
        blockSize = newBlockSize;
        numInputChannels = numIns;
        numOutputChannels = numOuts;
        // After the swaps the old buffers sit in the locals and are freed when this method
        // returns, not while the lock is held.
        std::swap (processingBuffer, newBuffer);
        std::swap (doubleBuffer, newDoubleBuffer);
        midiBuffer.swapWith (newMidiBuffer);
        // These limits tell the callback which block shapes fit without reallocating.
        capacityChannels = channels;
        capacitySamples = samples;
    }

    // Prepare the processor again for the new configuration.
    if (auto* current = processor)
    {
        // The null step releases the prepared processor, and the second call prepares it for the
        // new rate, block size and channel counts.
        setProcessor (nullptr);
        setProcessor (current);
    }
}

void VelmorAudioProcessorPlayer::audioDeviceStopped()
{
    const juce::ScopedLock lock (playerLock);

    if (processor != nullptr && prepared)
        processor->releaseResources();

    sampleRate = 0.0;
    blockSize = 0;
    prepared = false;
    // With capacity set to 1 × 1, the callback refuses any larger block until the next start and
    // outputs silence instead.
    processingBuffer.setSize (1, 1);
    doubleBuffer.setSize (1, 1);
    capacityChannels = 1;
    capacitySamples = 1;
}

//==============================================================================
template <typename Sample>
void VelmorAudioProcessorPlayer::applyGainsAndProcess (juce::AudioBuffer<Sample>& block)
{
    // Called with the float or the double buffer, depending on the processor's precision.
    const auto numSamples = block.getNumSamples();
    auto& micMeter = getMicInLevelMeter();

    // The input strips' faders on their device channels.
    for (size_t i = 0; i < (size_t) numInputGains; ++i)
    {
        // The mic meter's channelTable maps each input-gain slot to its device input channel.
        const auto channel = micMeter.channelTable[i].load (std::memory_order_relaxed);
        if (channel < 0 || channel >= block.getNumChannels())
            continue; // keeps its pending flags for a later block

        auto& stage = inputGainStages[i];
        const auto target = stage.targetGain.load (std::memory_order_relaxed);

        if (stage.rampPending.load (std::memory_order_relaxed))
        {
            // The whole block ramps from the last applied gain to the target, for example 1.0 to
            // 0.5 across 512 samples. Later blocks hold the target through constantPending.
            block.applyGainRamp (channel, 0, numSamples, (Sample) stage.previousGain.load (std::memory_order_relaxed), (Sample) target);
            stage.previousGain.store (target, std::memory_order_relaxed);
            stage.rampPending.store (false, std::memory_order_relaxed);
        }
        else if (stage.constantPending.load (std::memory_order_relaxed))
        {
            block.applyGain (channel, 0, numSamples, (Sample) target);
            stage.constantPending.store (false, std::memory_order_relaxed);
        }
    }

    // The caller runs this only when running is true, so processor is non-null here.
    processor->processBlock (block, midiBuffer);

    // The main mute on everything the graph produced.
    if (mainRampPending)
    {
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            block.applyGainRamp (ch, 0, numSamples, (Sample) mainPreviousGain, (Sample) mainTargetGain);

        mainPreviousGain = mainTargetGain;
        mainRampPending = false;
    }
    else if (mainConstantPending)
    {
        block.applyGain ((Sample) mainTargetGain);
        mainConstantPending = false;
    }
}

void VelmorAudioProcessorPlayer::audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numIns,
                                                                   float* const* outputChannelData, int numOuts,
                                                                   int numSamples,
                                                                   const juce::AudioIODeviceCallbackContext& context)
{
    // The lock is held for the whole block, so setProcessor, a device start or stop, and
    // setChainedCallback wait for the block to finish.
    const juce::ScopedLock lock (playerLock);

    // The suspend flag is written under the processor's callback lock, so it is read under it:
    // once suspendProcessing has returned, no block runs the processor until it resumes.
    std::optional<juce::ScopedLock> callbackLock;
    if (processor != nullptr)
        callbackLock.emplace (processor->getCallbackLock());

    auto clearOutputs = [&]
    {
        for (int ch = 0; ch < numOuts; ++ch)
            if (outputChannelData[ch] != nullptr)
                juce::FloatVectorOperations::clear (outputChannelData[ch], numSamples);
    };

    const bool running = processor != nullptr && ! processor->isSuspended();

    // Microphone meter from the raw device inputs.
    auto& micMeter = getMicInLevelMeter();
    // A reference count of 1 means only the player holds the meter, so no one reads it and the
    // peak search is skipped.
    if (running && micMeter.getReferenceCount() > 1)
    {
        for (size_t i = 0; i < micMeter.peaks.size(); ++i)
        {
            const auto channel = micMeter.channelTable[i].load (std::memory_order_relaxed);
            if (channel >= 0 && channel < numIns)
            {
                const auto blockPeak = peakOf (inputChannelData[channel], numSamples);
                storeMax (micMeter.peaks[i], blockPeak);
                storeMax (micMeter.peakHolds[i], blockPeak);
            }
        }
    }

    // Application meters: only with the capture device's channels present.
    if (numIns > 17)
    {
        // Kinds 6 and 7 interleave in channelTable from slot 12. Kind 6 uses 12, 14, 16 and so on,
        // and kind 7 uses 13, 15, 17, so slot k of kind 7 is 13 + 2k.
        for (int kind : { 6, 7 })
        {
            auto& meter = getApplicationLevelMeter (kind);
            if (meter.getReferenceCount() <= 1)
                continue;

            for (size_t k = 0; k < meter.peaks.size(); ++k)
            {
                const auto channel = meter.channelTable[12 + 2 * k + (kind == 7 ? 1 : 0)].load (std::memory_order_relaxed);
                if (channel >= 0 && channel < numIns)
                {
                    const auto blockPeak = peakOf (inputChannelData[channel], numSamples);
                    storeMax (meter.peaks[k], blockPeak);
                    storeMax (meter.peakHolds[k], blockPeak);
                }
            }
        }
    }

    // Input-gain decisions.
    const auto factor = inputGainFactor.load (std::memory_order_relaxed);
    for (size_t i = 0; i < (size_t) numInputGains; ++i)
    {
        auto& stage = inputGainStages[i];
        // A fader at 0.5 with a factor of 2 gives a target of 1.0. A changed target sets a ramp; a
        // steady target other than unity reapplies as a constant every block; steady unity does
        // nothing.
        const auto target = inputGains[i].load (std::memory_order_relaxed) * factor;
        stage.targetGain.store (target, std::memory_order_relaxed);

        if (stage.previousGain.load (std::memory_order_relaxed) != target)
            stage.rampPending.store (true, std::memory_order_relaxed);
        else if (target != 1.0f && ! stage.rampPending.load (std::memory_order_relaxed))
            stage.constantPending.store (true, std::memory_order_relaxed);
    }

    // Main-mute decision.
    mainTargetGain = 1.0f;
    // exchange consumes each one-shot flag. Starting ramps 1 to 0 within this block, ending ramps
    // 0 to 1, and a held mute reapplies 0 every block.
    if (mainMuteStarting.exchange (false))
    {
        mainTargetGain = 0.0f;
        mainPreviousGain = 1.0f;
        mainRampPending = true;
    }
    else if (mainMuteEnding.exchange (false))
    {
        mainPreviousGain = 0.0f;
        mainRampPending = true;
    }
    else if (mainMuteOn.load (std::memory_order_relaxed))
    {
        mainTargetGain = 0.0f;
        mainConstantPending = true;
    }
    else if (mainPreviousGain != mainTargetGain)
    {
        // A previous gain left below 1.0 ramps back up to unity.
        mainRampPending = true;
    }
    else if (mainTargetGain != 1.0f && ! mainRampPending)
    {
        mainConstantPending = true;
    }

    // A block larger than the device announced cannot be taken without allocating here.
    const auto blockChannels = juce::jmax (numIns, numOuts);
    // A refused block outputs silence, but the pending ramp flags stay set, so the next accepted
    // block still ramps from the last applied gain.
    if (! running || blockChannels > capacityChannels || numSamples > capacitySamples)
    {
        clearOutputs();
        return;
    }

    // The block: a copy of every device input, and cleared channels for outputs beyond them.
    processingBuffer.setSize (blockChannels, numSamples, false, false, true);
    for (int ch = 0; ch < blockChannels; ++ch)
    {
        if (ch < numIns && inputChannelData[ch] != nullptr)
            processingBuffer.copyFrom (ch, 0, inputChannelData[ch], numSamples);
        else
            processingBuffer.clear (ch, 0, numSamples);
    }

    // No device MIDI: the graph starts every block without events, so its own MIDI output never
    // comes back as its next input.
    midiBuffer.clear();

    if (processor->isUsingDoublePrecision())
    {
        // doubleBuffer only has full size when double precision was requested, and setProcessor
        // only selects double processing in that case.
        doubleBuffer.makeCopyOf (processingBuffer, true);
        applyGainsAndProcess (doubleBuffer);
        processingBuffer.makeCopyOf (doubleBuffer, true);
    }
    else
    {
        applyGainsAndProcess (processingBuffer);
    }

    for (int ch = 0; ch < numOuts; ++ch)
        if (outputChannelData[ch] != nullptr)
        {
            // The strips' Kestle gains pass only finite samples, but a direct output taps a strip's
            // last plug-in before them: a device channel that would carry a non-finite sample is
            // silent for the block.
            if (containsNonFinite (processingBuffer.getReadPointer (ch), numSamples))
                juce::FloatVectorOperations::clear (outputChannelData[ch], numSamples);
            else
                juce::FloatVectorOperations::copy (outputChannelData[ch], processingBuffer.getReadPointer (ch), numSamples);
        }

    // Output meters from the finished device outputs.
    for (int kind : { 2, 3 })
    {
        auto& meter = *meters[(size_t) kind];
        if (meter.getReferenceCount() > 1)
        {
            // Meter 2 takes the even device outputs and meter 3 the odd ones. The hold is raised
            // to the accumulated peak, not just this block's value.
            const auto blockPeak = peakOfChannels (outputChannelData, kind == 2 ? 0 : 1, 2, numOuts, numSamples);
            storeMax (meter.peak, blockPeak);
            storeMax (meter.peakHold, meter.peak.load (std::memory_order_relaxed));
        }
    }

    auto& monitorMeter = getMonitorLevelMeter();
    if (monitorMeter.getReferenceCount() > 1)
    {
        for (size_t j = 0; j < monitorMeter.peaks.size(); ++j)
        {
            // The monitor meter's slots start at 28 in channelTable and name device output
            // channels.
            const auto channel = monitorMeter.channelTable[28 + j].load (std::memory_order_relaxed);
            if (channel >= 0 && channel < numOuts)
                storeMax (monitorMeter.peaks[j], peakOf (outputChannelData[channel], numSamples));
        }
    }

    // The chained callback sees the finished outputs and runs inside the same lock, so it cannot
    // be swapped mid-block.
    if (chainedCallback != nullptr)
        chainedCallback->audioDeviceIOCallbackWithContext (inputChannelData, numIns, outputChannelData, numOuts,
                                                           numSamples, context);
}
