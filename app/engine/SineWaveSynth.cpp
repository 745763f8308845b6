#include "engine/SineWaveSynth.h"

SineWaveSynth::SineWaveSynth()
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo()))
{
    for (int i = 0; i < 8; ++i)
        synth.addVoice (new SineWaveVoice());

    synth.addSound (new SineWaveSound());
}

void SineWaveSynth::prepareToPlay (double sampleRate, int)
{
    synth.setCurrentPlaybackSampleRate (sampleRate);
}

void SineWaveSynth::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const auto numSamples = buffer.getNumSamples();

    buffer.clear();
    // The MIDI stays in the buffer, so it carries on to whatever follows this node.
    synth.renderNextBlock (buffer, midi, 0, numSamples);
    buffer.applyGain (0.8f);
}
