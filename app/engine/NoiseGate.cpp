#include "engine/NoiseGate.h"

NoiseGate::NoiseGate()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo())
                          .withOutput ("Output", juce::AudioChannelSet::stereo())
                          .withInput ("Sidechain", juce::AudioChannelSet::stereo()))
{
    auto thresholdParameter = std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "threshold", 1 }, "Threshold",
                                                                           juce::NormalisableRange<float> (0.0f, 1.0f), 0.5f);
    auto alphaParameter = std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "alpha", 1 }, "Alpha",
                                                                       juce::NormalisableRange<float> (0.0f, 1.0f), 0.8f);
    threshold = thresholdParameter.get();
    alpha = alphaParameter.get();
    addParameter (thresholdParameter.release());
    addParameter (alphaParameter.release());
}

void NoiseGate::prepareToPlay (double, int)
{
    lowPassCoeff = 0.0f;
    sampleCountDown = 0;
}

void NoiseGate::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto numSamples = buffer.getNumSamples();
    const auto bufferChannels = buffer.getNumChannels();

    // The main bus is the first input bus; the side chain follows it in the buffer. The wrapper
    // may have dropped the side-chain bus altogether, and the buffer may be narrower than the
    // layout: only channels that really exist are read or written.
    const auto mainChannels = juce::jmin (getChannelCountOfBus (true, 0), bufferChannels);
    const auto sideChainFirst = getBusCount (true) > 1 ? getChannelIndexInProcessBlockBuffer (true, 1, 0) : bufferChannels;
    const auto sideChainChannels = getBusCount (true) > 1
                                       ? juce::jlimit (0, juce::jmax (0, bufferChannels - sideChainFirst), getChannelCountOfBus (true, 1))
                                       : 0;

    const auto alphaCopy = alpha->get();
    const auto thresholdCopy = threshold->get();
    const auto openSamples = (int) getSampleRate();

    for (int j = 0; j < numSamples; ++j)
    {
        // Without side-chain channels the key is silence (mean 0): the gate then opens only
        // for a threshold of 0, instead of following a 0 / 0.
        auto mixedSamples = 0.0f;

        for (int i = 0; i < sideChainChannels; ++i)
            mixedSamples += buffer.getSample (sideChainFirst + i, j);

        if (sideChainChannels > 0)
            mixedSamples /= static_cast<float> (sideChainChannels);

        lowPassCoeff = (alphaCopy * lowPassCoeff) + ((1.0f - alphaCopy) * mixedSamples);

        if (lowPassCoeff >= thresholdCopy)
            sampleCountDown = openSamples;

        if (sampleCountDown <= 0)
            for (int i = 0; i < mainChannels; ++i)
                buffer.setSample (i, j, 0.0f);

        if (sampleCountDown > 0)
            --sampleCountDown;
    }
}

juce::AudioProcessorEditor* NoiseGate::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

void NoiseGate::getStateInformation (juce::MemoryBlock& destData)
{
    juce::MemoryOutputStream stream (destData, false);
    stream.writeFloat (*threshold);
    stream.writeFloat (*alpha);
}

void NoiseGate::setStateInformation (const void* data, int sizeInBytes)
{
    // A short state reads its missing values as 0.
    juce::MemoryInputStream stream (data, (size_t) juce::jmax (0, sizeInBytes), false);
    threshold->setValueNotifyingHost (stream.readFloat());
    alpha->setValueNotifyingHost (stream.readFloat());
}

bool NoiseGate::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // The side chain may be anything, even disabled.
    const auto mainInput = layouts.getMainInputChannelSet();
    return mainInput == layouts.getMainOutputChannelSet() && ! mainInput.isDisabled();
}
