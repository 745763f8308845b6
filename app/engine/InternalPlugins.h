#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

// A plug-in instance around one of the system's own processors, so the graph, the editor windows
// and the session code treat it like any hosted plug-in. Reach the processor through
// getInnerProcessor(); the wrapper has no parameters of its own.
class InternalPlugin final : public juce::AudioPluginInstance
{
public:
    explicit InternalPlugin (std::unique_ptr<juce::AudioProcessor> innerProcessor);

    juce::AudioProcessor* getInnerProcessor() const noexcept { return inner.get(); }

    const juce::String getName() const override;
    juce::StringArray getAlternateDisplayNames() const override;
    void prepareToPlay (double sampleRate, int blockSize) override;
    void releaseResources() override;
    void memoryWarningReceived() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;
    bool canAddBus (bool) const override { return true; }
    bool canRemoveBus (bool) const override { return true; }
    bool supportsDoublePrecisionProcessing() const override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool supportsMPE() const override;
    bool isMidiEffect() const override;
    void reset() override;
    void setNonRealtime (bool) noexcept override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    void refreshParameterList() override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;
    void getStateInformation (juce::MemoryBlock&) override;
    void getCurrentProgramStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void*, int) override;
    void setCurrentProgramStateInformation (const void*, int) override;
    void numChannelsChanged() override;
    void numBusesChanged() override;
    void processorLayoutsChanged() override;
    void setPlayHead (juce::AudioPlayHead*) override;
    void updateTrackProperties (const TrackProperties&) override;
    bool isBusesLayoutSupported (const BusesLayout&) const override;
    void fillInPluginDescription (juce::PluginDescription&) const override;

private:
    void matchBusCount (bool isInput);

    template <typename Process>
    void processConverted (juce::AudioBuffer<double>&, Process&&);

    std::unique_ptr<juce::AudioProcessor> inner;
    juce::AudioBuffer<float> conversionBuffer;
    int conversionChannels = 0, conversionSamples = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InternalPlugin)
};

// The plug-in format "Internal": creates the graph's I/O processors and the system's own
// processors by the exact name of their description.
class InternalPluginFormat final : public juce::AudioPluginFormat
{
public:
    using Creator = std::function<std::unique_ptr<juce::AudioPluginInstance>()>;

    // Creators and, in the same order, the description of what each creates. Building one
    // creates and destroys every processor once to take its description.
    class InternalPluginFactory
    {
    public:
        explicit InternalPluginFactory (std::vector<Creator> creatorList);

        const std::vector<Creator> creators;
        const std::vector<juce::PluginDescription> descriptions;
    };

    InternalPluginFormat();

    static constexpr const char* formatName = "Internal";
    static constexpr const char* invalidNameError = "Invalid internal plugin name";

    // The unique ids of the graph's I/O descriptions: the framework's hash of their names.
    static int getUniqueIdForName (const juce::String& name) { return name.hashCode(); }
    static int getAudioInputUniqueId() { return getUniqueIdForName ("Audio Input"); }
    static int getAudioOutputUniqueId() { return getUniqueIdForName ("Audio Output"); }

    const std::vector<juce::PluginDescription>& getAllDescriptions() const { return factory.descriptions; }
    const std::vector<juce::PluginDescription>& getMenuDescriptions() const { return menuFactory.descriptions; }

    juce::String getName() const override { return formatName; }
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>&, const juce::String&) override {}
    bool fileMightContainThisPluginType (const juce::String&) override { return true; }
    juce::String getNameOfPluginFromIdentifier (const juce::String& identifier) override { return identifier; }
    bool pluginNeedsRescanning (const juce::PluginDescription&) override { return false; }
    bool doesPluginStillExist (const juce::PluginDescription&) override { return true; }
    bool canScanForPlugins() const override { return false; }
    bool isTrivialToScan() const override { return true; }
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override { return {}; }
    juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }

private:
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }
    void createPluginInstance (const juce::PluginDescription&, double initialSampleRate, int initialBufferSize,
                               PluginCreationCallback) override;

    // Destroyed in reverse order: the menu list first.
    const InternalPluginFactory factory;
    const InternalPluginFactory menuFactory;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InternalPluginFormat)
};
