#include "sampler/SamplerAudioProcessor.h"

SamplerAudioProcessor::SamplerAudioProcessor()
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
}
