#include "engine/MidiLoggerPluginDemoProcessor.h"

#include "engine/MidiLoggerEditor.h"
#include "juce/OutsideText.h"

MidiLoggerPluginDemoProcessor::MidiLoggerPluginDemoProcessor()
    : AudioProcessor (getDefaultProperties())
{
    startTimerHz (60);
}

MidiLoggerPluginDemoProcessor::~MidiLoggerPluginDemoProcessor()
{
    stopTimer();
}

juce::AudioProcessor::BusesProperties MidiLoggerPluginDemoProcessor::getDefaultProperties()
{
    // Some hosts only send MIDI to a node that has an audio output.
    return juce::PluginHostType().isAbletonLive()
               ? BusesProperties().withOutput ("out", juce::AudioChannelSet::stereo())
               : BusesProperties();
}

void MidiLoggerPluginDemoProcessor::timerCallback()
{
    std::vector<juce::MidiMessage> messages;
    queue.pop (std::back_inserter (messages));
    model.addMessages (messages.begin(), messages.end());
}

juce::AudioProcessorEditor* MidiLoggerPluginDemoProcessor::createEditor()
{
    return new Editor (*this);
}

void MidiLoggerPluginDemoProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void MidiLoggerPluginDemoProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A blob that is not XML leaves the state as it was; any XML replaces the whole tree.
    const auto xml = pravel::platform::outside::xmlFromBinary (data, sizeInBytes);
    stateBlockTaken (data, sizeInBytes, xml != nullptr);
    if (xml != nullptr)
        state = juce::ValueTree::fromXml (*xml);
}
