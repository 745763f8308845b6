/*
 * Runs the framework's reverb over each audio block in place: prepareToPlay passes the host's
 * sample rate on, reset clears the reverb's memory, and processBlock chooses mono or stereo
 * processing by channel count.
 */
#include "engine/ReverbPlugin.h"

ReverbPlugin::ReverbPlugin()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo())
                          .withOutput ("Output", juce::AudioChannelSet::stereo()))
{
}

void ReverbPlugin::prepareToPlay (double sampleRate, int)
{
    reverb.setSampleRate (sampleRate);
}

void ReverbPlugin::reset()
{
    reverb.reset();
}

void ReverbPlugin::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();

    // Every layout is accepted, including one without channels: then there is nothing to do.
    if (numChannels == 0)
        return;

    if (numChannels == 1)
    {
        reverb.processMono (buffer.getWritePointer (0), numSamples);
        return;
    }

    // Channels 0 and 1 are processed as one stereo pair; every channel after the second is
    // silenced, not passed through unprocessed.
    reverb.processStereo (buffer.getWritePointer (0), buffer.getWritePointer (1), numSamples);

    for (int channel = 2; channel < numChannels; ++channel)
        buffer.clear (channel, 0, numSamples);
}
