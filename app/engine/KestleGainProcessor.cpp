#include "engine/KestleGainProcessor.h"

#include "base/FiniteSamples.h"
#include "engine/StripRecorder.h"

#include <cmath>

namespace
{
// Raises an atomic to at least `value`; the audio thread is the only writer that raises, views
// only clear, so the loop ends at once in practice.
void storeMax (std::atomic<float>& target, float value) noexcept
{
    auto current = target.load (std::memory_order_relaxed);
    while (value > current && ! target.compare_exchange_weak (current, value, std::memory_order_relaxed))
    {
    }
}

juce::NormalisableRange<float> stepRange (float start, float end) { return { start, end, 0.01f }; }
} // namespace

KestleGainProcessor::KestleGainProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    panner.setRule (juce::dsp::PannerRule::linear);

    auto addFloat = [this] (const char* id, const char* name, juce::NormalisableRange<float> range, float def)
    {
        auto* p = new juce::AudioParameterFloat (juce::ParameterID { id, 0 }, name, range, def);
        addParameter (p);
        return p;
    };
    auto addBool = [this] (const char* id, const char* name)
    {
        auto* p = new juce::AudioParameterBool (juce::ParameterID { id, 0 }, name, false);
        addParameter (p);
        return p;
    };

    gain1 = addFloat ("gain1", "Gain1", stepRange (0.0f, 1.0f), 1.0f);
    gain2 = addFloat ("gain2", "Gain2", stepRange (0.0f, 1.0f), 1.0f);
    gain3 = addFloat ("gain3", "Gain3", stepRange (0.0f, 1.0f), 1.0f);
    dimVolume = addFloat ("dimVolume", "Dim Volume", stepRange (0.0f, 1.0f), 0.12f);
    isDimOn = addBool ("isDimOn", "Is Dim On");
    mainVolume = addFloat ("mainVolume", "Main Volume", stepRange (0.0f, 1.0f), 1.0f);
    isGlobalMuteOn = addBool ("isGlobalMuteOn", "Is Global Mute On");
    isMuteOn = addBool ("isMuteOn", "Mute");
    isMute2On = addBool ("isMute2On", "Is Mute 2 On");
    isMute3On = addBool ("isMute3On", "Is Mute 3 On");
    isMeterOn = addBool ("isMeterOn", "Is Meter On");
    isCueOn = addBool ("isCueOn", "Is Cue On");
    pan = addFloat ("pan", "Pan", stepRange (-100.0f, 100.0f), 0.0f);

    // The two volume factors are continuous.
    dimVolume->range.interval = 0.0f;
    mainVolume->range.interval = 0.0f;

    pan->addListener (this);
}

KestleGainProcessor::~KestleGainProcessor()
{
    pan->removeListener (this);
}

juce::AudioProcessorEditor* KestleGainProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

bool KestleGainProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    return layout.outputBuses.isEmpty() || layout.outputBuses.getReference (0).size() <= 4;
}

void KestleGainProcessor::parameterValueChanged (int parameterIndex, float newValue)
{
    // A position that is not a number would stay in the panner's glide.
    if (parameterIndex != panIndex || ! std::isfinite (newValue))
        return;

    // The strips announce the position itself (-1 left to 1 right); an editor moves the parameter
    // inside a change gesture and announces its normalised value, whose range is -100 to 100.
    const auto position = panGestureActive.load (std::memory_order_relaxed)
                              ? pan->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, newValue)) / 100.0f
                              : newValue;
    requestedPan.store (juce::jlimit (-1.0f, 1.0f, position), std::memory_order_relaxed);
}

void KestleGainProcessor::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    if (parameterIndex == panIndex)
        panGestureActive.store (gestureIsStarting, std::memory_order_relaxed);
}

void KestleGainProcessor::decideSend (GainStage& stage, float gain, bool muted, bool& lastMuted)
{
    stage.targetGain = gain;

    if (muted == lastMuted)
    {
        if (muted)
        {
            stage.targetGain = 0.0f;
            stage.constantPending = true;
        }
        else if (stage.previousGain != stage.targetGain)
        {
            stage.rampPending = true;
        }
        else if (stage.targetGain != 1.0f && ! stage.rampPending)
        {
            stage.constantPending = true;
        }
        return;
    }

    if (muted)
    {
        stage.previousGain = stage.targetGain;
        stage.targetGain = 0.0f;
    }
    else
    {
        stage.previousGain = 0.0f;
    }

    lastMuted = muted;
    stage.rampPending = true;
}

void KestleGainProcessor::applyStage (GainStage& stage, juce::AudioBuffer<float>& buffer, int firstChannel, int numSamples)
{
    const auto lastChannel = juce::jmin (firstChannel + 2, buffer.getNumChannels());
    if (lastChannel <= firstChannel)
        return;

    if (stage.constantPending)
    {
        for (int ch = firstChannel; ch < lastChannel; ++ch)
            buffer.applyGain (ch, 0, numSamples, stage.targetGain);

        stage.constantPending = false;
    }
    else if (stage.rampPending)
    {
        for (int ch = firstChannel; ch < lastChannel; ++ch)
            buffer.applyGainRamp (ch, 0, numSamples, stage.previousGain, stage.targetGain);

        stage.previousGain = stage.targetGain;
        stage.rampPending = false;
    }
}

void KestleGainProcessor::feedMeter (LevelMeter& meter, const juce::AudioBuffer<float>& buffer, int numSamples)
{
    // Only while a view holds the meter besides this processor.
    if (meter.getReferenceCount() <= 1)
        return;

    const auto firstChannel = meter.kind == 1 ? 1 : 0;
    const auto lastChannel = meter.kind == 2 ? 2 : firstChannel + 1;

    float blockPeak = 0.0f;
    for (int ch = firstChannel; ch < juce::jmin (lastChannel, buffer.getNumChannels()); ++ch)
        blockPeak = juce::jmax (blockPeak, buffer.getMagnitude (ch, 0, numSamples));

    storeMax (meter.peak, blockPeak);
    storeMax (meter.peakHold, meter.peak.load (std::memory_order_relaxed));
}

void KestleGainProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();

    // The strip's plug-ins end here. A block they left with a sample that is not a finite number (a
    // plug-in of another maker may write one) goes on as silence: to the sends, the mixes, the meters
    // and the recorder. The next clean block plays again; nothing below keeps a sample.
    if (containsNonFinite (buffer, juce::jmin (2, numChannels)))
        buffer.clear();

    // Step 1: bus 0.
    {
        const auto mainGain = mainVolume->get() * gain1->get();
        const auto dim = dimVolume->get();
        const bool dimOn = isDimOn->get();
        const bool globalMute = isGlobalMuteOn->get();
        const bool mute = isMuteOn->get();
        auto& stage = bus0Stage;

        const bool globalMuteChanged = globalMute != lastGlobalMuteOn;

        // A dim switched while the bus was muted, or in the very block that unmutes it, is taken
        // at once, so the bus comes back at the level the switches ask for and never passes
        // through the undimmed level on its way.
        const bool unmuting = ! (globalMute || mute) && (globalMuteChanged || lastMuteOn);
        if (unmuting && dimOn != lastDimOn)
        {
            dimFactor = dimOn ? dim : 1.0f;
            lastDimOn = dimOn;
            if (! globalMuteChanged)
                stage.previousGain = mainGain * dimFactor; // the plain mute restores without a fade
        }

        stage.targetGain = mainGain * dimFactor;

        if (globalMuteChanged)
        {
            if (globalMute || mute)
            {
                // A bus already silenced by the plain mute fades from silence, not from its gain.
                stage.previousGain = lastMuteOn ? 0.0f : stage.targetGain;
                stage.targetGain = 0.0f;
            }
            if (! globalMute)
                stage.previousGain = 0.0f;

            stage.rampPending = true;
            lastGlobalMuteOn = globalMute;
        }

        if (globalMute || mute)
        {
            if (! stage.rampPending)
            {
                stage.targetGain = 0.0f;
                stage.constantPending = true;
            }
        }
        else if (globalMuteChanged)
        {
            // The fade-in decided above stands; a dim change is taken up at the next block.
        }
        else if (dimOn != lastDimOn)
        {
            if (dimOn)
            {
                dimFactor = dim;
                stage.previousGain = mainGain;
            }
            else
            {
                stage.previousGain = mainGain * dimFactor;
                dimFactor = 1.0f;
            }

            stage.targetGain = mainGain * dimFactor;
            stage.rampPending = true;
            lastDimOn = dimOn;
        }
        else if (dimOn && dim != 1.0f)
        {
            stage.previousGain = mainGain * dimFactor;
            stage.targetGain = mainGain * dim;
            dimFactor = dim;
            stage.rampPending = true;
        }
        else if (dimOn)
        {
            stage.constantPending = true;
        }
        else if (stage.previousGain != stage.targetGain)
        {
            stage.rampPending = true;
        }
        else if (stage.targetGain != 1.0f && ! stage.rampPending)
        {
            stage.constantPending = true;
        }

        lastMuteOn = mute;
    }

    // Step 2: the two further sends.
    decideSend (bus1Stage, gain2->get(), isMute2On->get(), lastMute2On);
    decideSend (bus2Stage, gain3->get(), isMute3On->get(), lastMute3On);

    // Step 3: pan the input in place.
    const auto wantedPan = requestedPan.load (std::memory_order_relaxed);
    if (wantedPan != appliedPan)
    {
        panner.setPan (wantedPan);
        appliedPan = wantedPan;
    }

    if (numChannels >= 2)
    {
        juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), 2, (size_t) numSamples);
        panner.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    // Step 4: the sends start from the panned input.
    if (numChannels >= 4)
    {
        for (int ch = 2; ch < juce::jmin (6, numChannels); ++ch)
            buffer.copyFrom (ch, 0, buffer, ch % 2, 0, numSamples);

        applyStage (bus1Stage, buffer, 2, numSamples);
        applyStage (bus2Stage, buffer, 4, numSamples);
    }

    // Step 5: the main send.
    applyStage (bus0Stage, buffer, 0, numSamples);

    // Step 6: meters see bus 0 as it leaves.
    if (isMeterOn->get())
    {
        feedMeter (*levelMeterLeft, buffer, numSamples);
        feedMeter (*levelMeterRight, buffer, numSamples);
    }

    // Step 7: the strip's stem after its plug-ins.
    if (auto* recorder = audioRecorder.load (std::memory_order_acquire))
        recorder->writeTrackBlock (buffer, static_cast<eDevicesClients> (recorderClient.load (std::memory_order_relaxed)));
}
