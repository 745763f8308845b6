#include "loudness/LUFSProcessor.h"

namespace LufsApplication
{
LUFSProcessor::LUFSProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
}
} // namespace LufsApplication
