#include "voice/MultiEffects1Processor.h"

MultiEffects1Processor::MultiEffects1Processor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
}
