#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/InternalPlugins.h"
#include "PluginFixtures.h"
#include "StubPlugins.h"

#include <functional>
#include <memory>

namespace enginetest
{
// A plug-in with a configurable main input, for what the session does with odd layouts.
class LayoutPlugin final : public pravel::test::StubProcessor<>
{
public:
    explicit LayoutPlugin (juce::AudioChannelSet mainInput)
        : StubProcessor (BusesProperties()
                             .withInput ("Input", mainInput, true)
                             .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
    }

    const juce::String getName() const override { return "Layout Plugin"; }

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
class TestFormat final : public pravel::test::StubPluginFormat
{
public:
    static juce::PluginDescription describe (const juce::String& name)
    {
        juce::PluginDescription d;
        d.name = name;
        d.pluginFormatName = "Test";
        return d;
    }

    // How many creations every test format has been asked for so far.
    static int attempts() { return numAttempts; }

private:
    inline static int numAttempts = 0;

    void createPluginInstance (const juce::PluginDescription& d, double, int, PluginCreationCallback callback) override
    {
        ++numAttempts;
        if (d.name == "six")
            callback (std::make_unique<LayoutPlugin> (juce::AudioChannelSet::create5point1()), {});
        else if (d.name == "mono")
            callback (std::make_unique<LayoutPlugin> (juce::AudioChannelSet::mono()), {});
        else
            callback (nullptr, "no such test plugin");
    }
};

using pravel::test::internalDescription;

// The inner processor of a node made by the internal format, or null.
template <typename Processor>
Processor* innerOf (juce::AudioProcessor* processor)
{
    if (auto* internal = dynamic_cast<InternalPlugin*> (processor))
        return dynamic_cast<Processor*> (internal->getInnerProcessor());
    return nullptr;
}
} // namespace enginetest
