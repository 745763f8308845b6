/*
 * Runs an eight-voice sine synthesiser followed by a feedback delay and an output gain, and keeps
 * the state that the editor shows and saves. The constructor builds the parameter tree, including
 * a "uiState" child that holds the editor size, and adds the voices. prepareToPlay gives full
 * delay storage only to the buffer of the precision the host uses. Each processBlock overload
 * hands its buffer to the templated process, which clears the spare outputs, merges the keyboard
 * MIDI, renders the synth, runs the delay, applies the gain and then stores the play-head position
 * under a spin lock for the editor to read. Track properties are copied under a lock, and the
 * editor hears of them later on the message thread.
 */
#include "engine/JuceDemoPluginAudioProcessor.h"

#include "engine/JuceDemoPluginAudioProcessorEditor.h"
#include "juce/OutsideText.h"

JuceDemoPluginAudioProcessor::JuceDemoPluginAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo())
                          .withOutput ("Output", juce::AudioChannelSet::stereo())),
      state (*this, nullptr, "state", createParameterLayout())
{
    // The ids must match the ones in createParameterLayout, because process dereferences these
    // pointers without a check.
    gainParameter = state.getParameter ("gain");
    delayParameter = state.getParameter ("delay");

    // The editor's size lives in the saved state.
    state.state.addChild ({ "uiState", { { "width", 400 }, { "height", 200 } }, {} }, -1, nullptr);

    // Eight voices set how many notes can sound at once.
    for (int i = 0; i < 8; ++i)
        synth.addVoice (new SineWaveVoice());

    // The one sound claims every note and every channel, so any free voice can play any note.
    synth.addSound (new SineWaveSound());

    // Make the weak-reference anchor now, so the host's thread never races to create it.
    juce::WeakReference<JuceDemoPluginAudioProcessor> anchor (this);
}

JuceDemoPluginAudioProcessor::~JuceDemoPluginAudioProcessor() = default;

// Both parameters run from 0 to 1, so each normalised value equals its real value. Gain defaults
// to 0.9 and delay feedback to 0.5.
juce::AudioProcessorValueTreeState::ParameterLayout JuceDemoPluginAudioProcessor::createParameterLayout()
{
    return { std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "gain", 1 }, "Gain",
                                                          juce::NormalisableRange<float> (0.0f, 1.0f), 0.9f),
             std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "delay", 1 }, "Delay Feedback",
                                                          juce::NormalisableRange<float> (0.0f, 1.0f), 0.5f) };
}

// Accepts a layout only when the input is disabled or matches the output exactly, and the output
// has at most two channels. For example, mono in with stereo out is refused, while a disabled
// input with mono out is accepted.
bool JuceDemoPluginAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& mainOutput = layouts.getMainOutputChannelSet();
    const auto& mainInput = layouts.getMainInputChannelSet();

    if (! mainInput.isDisabled() && mainInput != mainOutput)
        return false;

    return mainOutput.size() <= 2;
}

// Only the buffer for the active precision gets two channels of delayLength samples. The other one
// shrinks to one sample on one channel, and applyDelay still runs correctly on that size.
void JuceDemoPluginAudioProcessor::prepareToPlay (double sampleRate, int)
{
    synth.setCurrentPlaybackSampleRate (sampleRate);
    keyboardState.reset();

    if (isUsingDoublePrecision())
    {
        delayBufferDouble.setSize (2, delayLength);
        delayBufferFloat.setSize (1, 1);
    }
    else
    {
        delayBufferFloat.setSize (2, delayLength);
        delayBufferDouble.setSize (1, 1);
    }

    // Clears both buffers so the delay starts from silence after every prepare.
    reset();
}

void JuceDemoPluginAudioProcessor::releaseResources()
{
    // Only the keyboard state is reset here; the delay buffers keep their size.
    keyboardState.reset();
}

// Clears the sample contents without resizing, so the next block's echoes start from silence.
void JuceDemoPluginAudioProcessor::reset()
{
    delayBufferFloat.clear();
    delayBufferDouble.clear();
}

void JuceDemoPluginAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    process (buffer, midi, delayBufferFloat);
}

void JuceDemoPluginAudioProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    process (buffer, midi, delayBufferDouble);
}

template <typename FloatType>
void JuceDemoPluginAudioProcessor::process (juce::AudioBuffer<FloatType>& buffer, juce::MidiBuffer& midi,
                                            juce::AudioBuffer<FloatType>& delayBuffer)
{
    const auto numSamples = buffer.getNumSamples();
    // getValue is normalised, and with the 0 to 1 ranges above it is also the real gain and
    // feedback.
    const auto gain = gainParameter->getValue();
    const auto feedback = delayParameter->getValue();
    // Caps the loops at the channels the buffer really has, in case the host passes fewer than the
    // bus count.
    const auto numOutputs = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());

    // Output channels that carry no input would hold garbage.
    for (auto i = getTotalNumInputChannels(); i < numOutputs; ++i)
        buffer.clear (i, 0, numSamples);

    // Notes played on the on-screen keyboard join the block's MIDI.
    keyboardState.processNextMidiBuffer (midi, 0, numSamples, true);
    // Runs after the keyboard notes are merged, so a key pressed on screen sounds in the same
    // block.
    synth.renderNextBlock (buffer, midi, 0, numSamples);

    // The delay runs before the gain, so the gain scales dry signal and echoes together, while the
    // line itself stores pre-gain samples.
    applyDelay (buffer, delayBuffer, feedback);

    for (int channel = 0; channel < numOutputs; ++channel)
        buffer.applyGain (channel, 0, numSamples, (FloatType) gain);

    updateCurrentTimeInfoFromHost();
}

// A circular delay line of `length` samples per channel. For feedback 0.5 and a single impulse of
// 1, the impulse is written into the line as 0.5 and comes back 12000 samples later as 0.5, then
// as 0.25, and so on.
template <typename FloatType>
void JuceDemoPluginAudioProcessor::applyDelay (juce::AudioBuffer<FloatType>& buffer, juce::AudioBuffer<FloatType>& delayBuffer,
                                               float feedback)
{
    const auto numSamples = buffer.getNumSamples();
    const auto numOutputs = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());
    const auto length = delayBuffer.getNumSamples();
    const auto delayChannels = delayBuffer.getNumChannels();

    // With no outputs, nothing is written and the line's read point goes back to its start.
    if (numOutputs == 0)
    {
        delayPosition = 0;
        return;
    }

    // Not prepared for this precision: no delay line to run.
    if (length == 0 || delayChannels == 0)
        return;

    // A position from a longer line (the other precision's) starts again at 0.
    const auto start = (delayPosition >= 0 && delayPosition < length) ? delayPosition : 0;
    auto position = start;

    for (int channel = 0; channel < numOutputs; ++channel)
    {
        auto* channelData = buffer.getWritePointer (channel);
        // Output channels beyond the delay's channel count share its last channel. With at most
        // two outputs and two delay channels, each output has its own line.
        auto* delayData = delayBuffer.getWritePointer (juce::jmin (channel, delayChannels - 1));
        // Every channel starts from the same point, so all channels read the same window. After
        // the loop, `position` is start + numSamples wrapped by length.
        position = start;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto in = channelData[i];
            channelData[i] += delayData[position];
            // Stores the echo plus the dry input, times the feedback, so each trip round the line
            // scales the signal by feedback. A feedback of 0 empties the line after one pass.
            delayData[position] = (delayData[position] + in) * (FloatType) feedback;

            if (++position >= length)
                position = 0;
        }
    }

    // Saved once for all channels, so the next block continues where this one ended.
    delayPosition = position;
}

void JuceDemoPluginAudioProcessor::updateCurrentTimeInfoFromHost()
{
    // Stays default-constructed when there is no play head or it reports no position.
    juce::AudioPlayHead::PositionInfo newPosition;

    if (auto* playHead = getPlayHead())
        if (auto position = playHead->getPosition())
            newPosition = *position;

    // Never wait on the audio thread: if the editor is reading, this block's store is skipped.
    const juce::SpinLock::ScopedTryLockType lock (lastPositionLock);

    // A skipped store leaves the previous position in place, so the editor shows it one more time.
    if (lock.isLocked())
        lastPosition = newPosition;
}

juce::AudioPlayHead::PositionInfo JuceDemoPluginAudioProcessor::getLastPosition() const
{
    // Waits for the lock, which the audio thread holds only long enough to copy one struct.
    const juce::SpinLock::ScopedLockType lock (lastPositionLock);
    return lastPosition;
}

juce::AudioProcessorEditor* JuceDemoPluginAudioProcessor::createEditor()
{
    return new JuceDemoPluginAudioProcessorEditor (*this);
}

void JuceDemoPluginAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The copied tree includes the "uiState" child, so the editor size is saved with the
    // parameters. Nothing is written if the XML can't be made.
    if (auto xml = state.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void JuceDemoPluginAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A blob that is not XML leaves the parameters and the editor size as they were.
    const auto xml = pravel::platform::outside::xmlFromBinary (data, sizeInBytes);
    // StateBlockRefusal is told whether the blob parsed before any state is replaced.
    stateBlockTaken (data, sizeInBytes, xml != nullptr);
    // replaceState swaps the whole tree: parameters and uiState together.
    if (xml != nullptr)
        state.replaceState (juce::ValueTree::fromXml (*xml));
}

void JuceDemoPluginAudioProcessor::updateTrackProperties (const TrackProperties& properties)
{
    {
        const juce::ScopedLock lock (trackPropertiesLock);
        // Copied under the lock because getTrackProperties reads it from the message thread.
        trackProperties = properties;
    }

    // The posted call must not reach a processor that has gone in the meantime.
    juce::MessageManager::callAsync ([weakThis = juce::WeakReference<JuceDemoPluginAudioProcessor> (this)]
    {
        // The active editor may be absent or of another type; dynamic_cast then gives null and
        // nothing is updated.
        if (auto* processor = weakThis.get())
            if (auto* editor = dynamic_cast<JuceDemoPluginAudioProcessorEditor*> (processor->getActiveEditor()))
                editor->updateTrackProperties();
    });
}

juce::AudioProcessor::TrackProperties JuceDemoPluginAudioProcessor::getTrackProperties() const
{
    // Returns a copy made under the lock, so the caller never sees a half-written struct.
    const juce::ScopedLock lock (trackPropertiesLock);
    return trackProperties;
}
