#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/InternalPlugins.h"

#include <functional>
#include <memory>

namespace enginetest
{
// A plug-in with a configurable main input, for what the session does with odd layouts.
class LayoutPlugin final : public juce::AudioPluginInstance
{
public:
    explicit LayoutPlugin (juce::AudioChannelSet mainInput)
        : AudioPluginInstance (BusesProperties()
                                   .withInput ("Input", mainInput, true)
                                   .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
    }

    const juce::String getName() const override { return "Layout Plugin"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    bool isBusesLayoutSupported (const BusesLayout& layout) const override
    {
        const auto in = layout.getMainInputChannelSet();
        return in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo()
            || in == juce::AudioChannelSet::create5point1();
    }

    void fillInPluginDescription (juce::PluginDescription& d) const override
    {
        d.name = getName();
        d.pluginFormatName = "Test";
    }
};

// A format "Test" that makes LayoutPlugins: "six" gives a 5.1 main input, "mono" a mono one.
class TestFormat final : public juce::AudioPluginFormat
{
public:
    juce::String getName() const override { return "Test"; }
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>&, const juce::String&) override {}
    bool fileMightContainThisPluginType (const juce::String&) override { return true; }
    juce::String getNameOfPluginFromIdentifier (const juce::String& id) override { return id; }
    bool pluginNeedsRescanning (const juce::PluginDescription&) override { return false; }
    bool doesPluginStillExist (const juce::PluginDescription&) override { return true; }
    bool canScanForPlugins() const override { return false; }
    bool isTrivialToScan() const override { return true; }
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override { return {}; }
    juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }

    static juce::PluginDescription describe (const juce::String& name)
    {
        juce::PluginDescription d;
        d.name = name;
        d.pluginFormatName = "Test";
        return d;
    }

private:
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }
    void createPluginInstance (const juce::PluginDescription& d, double, int, PluginCreationCallback callback) override
    {
        if (d.name == "six")
            callback (std::make_unique<LayoutPlugin> (juce::AudioChannelSet::create5point1()), {});
        else if (d.name == "mono")
            callback (std::make_unique<LayoutPlugin> (juce::AudioChannelSet::mono()), {});
        else
            callback (nullptr, "no such test plugin");
    }
};

// The description the internal format gives for a name.
inline juce::PluginDescription internalDescription (const juce::String& name)
{
    const InternalPluginFormat format;
    for (const auto& d : format.getAllDescriptions())
        if (d.name == name)
            return d;
    return {};
}

// The inner processor of a node made by the internal format, or null.
template <typename Processor>
Processor* innerOf (juce::AudioProcessor* processor)
{
    if (auto* internal = dynamic_cast<InternalPlugin*> (processor))
        return dynamic_cast<Processor*> (internal->getInnerProcessor());
    return nullptr;
}
} // namespace enginetest
