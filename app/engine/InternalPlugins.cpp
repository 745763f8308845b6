/*
 * Wraps the application's own processors as plug-in instances and serves them, with the graph's
 * I/O processors, through the "Internal" format. InternalPlugin copies the inner processor's bus
 * count and layout when it is built and forwards almost every call to it. It always reports
 * double-precision support, and converts double blocks through a float buffer sized in
 * prepareToPlay when the inner processor works in single precision. InternalPluginFormat builds
 * two factories from fixed creator lists, each creating every processor once to take its
 * description. createPluginInstance matches a request to a creator of the main list by exact name.
 */
#include "engine/InternalPlugins.h"

#include "base/ApplicationIdentity.h"
#include "engine/JuceDemoPluginAudioProcessor.h"
#include "engine/KestleGainProcessor.h"
#include "engine/MidiLoggerPluginDemoProcessor.h"
#include "engine/NoiseGate.h"
#include "engine/ReverbPlugin.h"
#include "engine/SineWaveSynth.h"
#include "loudness/LUFSProcessor.h"
#include "sampler/SamplerAudioProcessor.h"
#include "voice/MultiEffects1Processor.h"
#include "voice/rnnoiseProcessor.h"

//==============================================================================
InternalPlugin::InternalPlugin (std::unique_ptr<juce::AudioProcessor> innerProcessor)
    : inner (std::move (innerProcessor))
{
    // Precondition: every forwarding member dereferences inner without a check.
    jassert (inner != nullptr);

    // The counts must agree first, so that the layout applied next has as many buses as the
    // wrapper.
    for (auto isInput : { true, false })
        matchBusCount (isInput);

    // Copies the inner processor's channel set for each bus now that the counts match.
    setBusesLayout (inner->getBusesLayout());
}

void InternalPlugin::matchBusCount (bool isInput)
{
    // The wrapper starts with no buses of its own, so an inner processor with two output buses
    // means two addBus calls here.
    const auto wanted = inner->getBusCount (isInput);

    while (getBusCount (isInput) < wanted)
        if (! addBus (isInput))
            break;

    while (getBusCount (isInput) > wanted)
        if (! removeBus (isInput))
            break;
}

const juce::String InternalPlugin::getName() const { return inner->getName(); }
juce::StringArray InternalPlugin::getAlternateDisplayNames() const { return inner->getAlternateDisplayNames(); }

void InternalPlugin::prepareToPlay (double sampleRate, int blockSize)
{
    // A layout applied to the wrapper reaches the wrapped processor here.
    inner->setBusesLayout (getBusesLayout());
    // Set before prepareToPlay so the inner processor already sees the rate and block size while
    // it prepares.
    inner->setRateAndBufferSizeDetails (sampleRate, blockSize);
    inner->prepareToPlay (sampleRate, blockSize);

    // A double-precision block for a single-precision processor is converted here, in a buffer
    // sized now, so the audio thread never allocates one.
    if (! inner->supportsDoublePrecisionProcessing())
    {
        // Sized for the larger side, with at least one channel and one sample: stereo in, six out
        // and 512-sample blocks give 6 × 512.
        conversionChannels = juce::jmax (1, getTotalNumInputChannels(), getTotalNumOutputChannels());
        conversionSamples = juce::jmax (1, blockSize);
        conversionBuffer.setSize (conversionChannels, conversionSamples);
    }
}

template <typename Process>
void InternalPlugin::processConverted (juce::AudioBuffer<double>& block, Process&& process)
{
    // The block may be smaller than the buffer that was prepared, in channels or in samples.
    const auto numChannels = block.getNumChannels(), numSamples = block.getNumSamples();

    // More than prepared for (never from the graph, which splits longer blocks): left as it came.
    if (numChannels > conversionChannels || numSamples > conversionSamples)
        return;

    // Within the storage sized when prepared: no allocation.
    conversionBuffer.setSize (numChannels, numSamples, false, false, true);
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto* from = block.getReadPointer (ch);
        auto* to = conversionBuffer.getWritePointer (ch);
        for (int i = 0; i < numSamples; ++i)
            to[i] = (float) from[i];
    }

    // The processor sees only the block's channel count, not the count prepared for.
    process (conversionBuffer);

    // Every channel is copied back, so a channel the processor leaves alone comes back as its
    // input rounded to float.
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto* from = conversionBuffer.getReadPointer (ch);
        auto* to = block.getWritePointer (ch);
        for (int i = 0; i < numSamples; ++i)
            to[i] = (double) from[i];
    }
}

void InternalPlugin::releaseResources() { inner->releaseResources(); }
void InternalPlugin::memoryWarningReceived() { inner->memoryWarningReceived(); }
// A float block needs no conversion and goes straight to the inner processor.
void InternalPlugin::processBlock (juce::AudioBuffer<float>& b, juce::MidiBuffer& m) { inner->processBlock (b, m); }
void InternalPlugin::processBlock (juce::AudioBuffer<double>& b, juce::MidiBuffer& m)
{
    // Checked on every block, so the path follows what the inner processor reports at that moment.
    if (inner->supportsDoublePrecisionProcessing())
        inner->processBlock (b, m);
    else
        processConverted (b, [&] (juce::AudioBuffer<float>& f) { inner->processBlock (f, m); });
}

void InternalPlugin::processBlockBypassed (juce::AudioBuffer<float>& b, juce::MidiBuffer& m) { inner->processBlockBypassed (b, m); }
void InternalPlugin::processBlockBypassed (juce::AudioBuffer<double>& b, juce::MidiBuffer& m)
{
    if (inner->supportsDoublePrecisionProcessing())
        inner->processBlockBypassed (b, m);
    else
        processConverted (b, [&] (juce::AudioBuffer<float>& f) { inner->processBlockBypassed (f, m); });
}

// Every one of the system's processors runs in a double-precision graph, converted here when it
// works in single precision (the framework's own conversion would allocate on the audio thread).
bool InternalPlugin::supportsDoublePrecisionProcessing() const { return true; }
double InternalPlugin::getTailLengthSeconds() const { return inner->getTailLengthSeconds(); }
bool InternalPlugin::acceptsMidi() const { return inner->acceptsMidi(); }
bool InternalPlugin::producesMidi() const { return inner->producesMidi(); }
bool InternalPlugin::supportsMPE() const { return inner->supportsMPE(); }
bool InternalPlugin::isMidiEffect() const { return inner->isMidiEffect(); }
void InternalPlugin::reset() { inner->reset(); }
void InternalPlugin::setNonRealtime (bool b) noexcept { inner->setNonRealtime (b); }
// The editor is made by the inner processor and edits it, not the wrapper.
juce::AudioProcessorEditor* InternalPlugin::createEditor() { return inner->createEditor(); }
bool InternalPlugin::hasEditor() const { return inner->hasEditor(); }
void InternalPlugin::refreshParameterList() { inner->refreshParameterList(); }
int InternalPlugin::getNumPrograms() { return inner->getNumPrograms(); }
int InternalPlugin::getCurrentProgram() { return inner->getCurrentProgram(); }
void InternalPlugin::setCurrentProgram (int i) { inner->setCurrentProgram (i); }
const juce::String InternalPlugin::getProgramName (int i) { return inner->getProgramName (i); }
void InternalPlugin::changeProgramName (int i, const juce::String& n) { inner->changeProgramName (i, n); }
// The state is exactly the inner processor's, with nothing from the wrapper added.
void InternalPlugin::getStateInformation (juce::MemoryBlock& b) { inner->getStateInformation (b); }
void InternalPlugin::getCurrentProgramStateInformation (juce::MemoryBlock& b) { inner->getCurrentProgramStateInformation (b); }
void InternalPlugin::setStateInformation (const void* d, int s) { inner->setStateInformation (d, s); }
void InternalPlugin::setCurrentProgramStateInformation (const void* d, int s) { inner->setCurrentProgramStateInformation (d, s); }
void InternalPlugin::numChannelsChanged() { inner->numChannelsChanged(); }
void InternalPlugin::numBusesChanged() { inner->numBusesChanged(); }
void InternalPlugin::processorLayoutsChanged() { inner->processorLayoutsChanged(); }
void InternalPlugin::setPlayHead (juce::AudioPlayHead* p) { inner->setPlayHead (p); }
void InternalPlugin::updateTrackProperties (const TrackProperties& p) { inner->updateTrackProperties (p); }

bool InternalPlugin::isBusesLayoutSupported (const BusesLayout& layout) const
{
    // The bus counts are fixed to the inner processor's: for an inner processor with one input
    // bus, a layout with two input buses is refused without asking it.
    return layout.inputBuses.size() == inner->getBusCount (true)
        && layout.outputBuses.size() == inner->getBusCount (false)
        && inner->checkBusesLayoutSupported (layout);
}

void InternalPlugin::fillInPluginDescription (juce::PluginDescription& description) const
{
    const auto name = inner->getName();
    const auto numInputs = inner->getTotalNumInputChannels();

    // Reset first, so no field the caller passed in survives.
    description = {};
    description.name = name;
    description.descriptiveName = name;
    description.pluginFormatName = InternalPluginFormat::formatName;
    // A processor with inputs is an Effect; without inputs, one accepting MIDI is a Synth (and an
    // instrument) and one without MIDI is a Generator.
    description.category = numInputs > 0 ? "Effect" : (inner->acceptsMidi() ? "Synth" : "Generator");
    description.manufacturerName = "JUCE";
    description.version = ApplicationIdentity::version;
    // The name doubles as the identifier, which getNameOfPluginFromIdentifier returns unchanged.
    description.fileOrIdentifier = name;
    // Same name-hash scheme as the I/O ids, so two processors with equal names get equal ids.
    description.uniqueId = InternalPluginFormat::getUniqueIdForName (name);
    description.deprecatedUid = 0;
    description.isInstrument = inner->acceptsMidi() && numInputs == 0;
    description.numInputChannels = numInputs;
    description.numOutputChannels = inner->getTotalNumOutputChannels();
    // No file stands behind an internal plug-in, so both times stay at their zero value.
    description.lastFileModTime = juce::Time();
    description.lastInfoUpdateTime = juce::Time();
    description.hasSharedContainer = false;
    description.hasARAExtension = false;
}

//==============================================================================
namespace
{
std::vector<juce::PluginDescription> describeAll (const std::vector<InternalPluginFormat::Creator>& creators)
{
    std::vector<juce::PluginDescription> result;
    result.reserve (creators.size());

    for (const auto& create : creators)
    {
        juce::PluginDescription description;
        // A creator that returns null still leaves a default description in its slot, keeping
        // creators and descriptions aligned by index.
        if (auto instance = create())
            instance->fillInPluginDescription (description);
        result.push_back (description);
    }

    return result;
}

InternalPluginFormat::Creator graphIO (juce::AudioProcessorGraph::AudioGraphIOProcessor::IODeviceType type)
{
    // The type is captured by value, so each call makes a new I/O processor of that type.
    return [type] { return std::make_unique<juce::AudioProcessorGraph::AudioGraphIOProcessor> (type); };
}

template <typename Processor>
InternalPluginFormat::Creator wrapped()
{
    // Every call makes a new processor and a new wrapper owning it.
    return [] { return std::make_unique<InternalPlugin> (std::make_unique<Processor>()); };
}

using IO = juce::AudioProcessorGraph::AudioGraphIOProcessor;

// The creation list, in its fixed order. A new session takes "Audio Input" and "Audio Output"
// from positions 0 and 2.
std::vector<InternalPluginFormat::Creator> creationList()
{
    // Creators and descriptions are matched by index, so an entry inserted before position 2 moves
    // "Audio Output".
    return {
        graphIO (IO::audioInputNode),
        graphIO (IO::midiInputNode),
        graphIO (IO::audioOutputNode),
        graphIO (IO::midiOutputNode),
        wrapped<SineWaveSynth>(),
        wrapped<ReverbPlugin>(),
        wrapped<KestleGainProcessor>(),
        wrapped<JuceDemoPluginAudioProcessor>(),
        wrapped<MidiLoggerPluginDemoProcessor>(),
        wrapped<NoiseGate>(),
        wrapped<SamplerAudioProcessor>(),
        wrapped<rnnoiseProcessor>(),
        wrapped<LufsApplication::LUFSProcessor>(),
        wrapped<MultiEffects1ProcessorAudioProcessor>(),
    };
}

// What every slot menu offers besides the known plug-ins.
std::vector<InternalPluginFormat::Creator> menuList()
{
    // Both processors are also in the creation list, which lets a menu description be created
    // through the main factory by its name.
    return {
        wrapped<rnnoiseProcessor>(),
        wrapped<MultiEffects1ProcessorAudioProcessor>(),
    };
}
} // namespace

// creators is declared before descriptions, so it is already filled when describeAll reads it.
InternalPluginFormat::InternalPluginFactory::InternalPluginFactory (std::vector<Creator> creatorList)
    : creators (std::move (creatorList)),
      descriptions (describeAll (creators))
{
}

// Building both factories creates and destroys each listed processor once, so the two in the menu
// list are built twice.
InternalPluginFormat::InternalPluginFormat()
    : factory (creationList()),
      menuFactory (menuList())
{
}

void InternalPluginFormat::createPluginInstance (const juce::PluginDescription& description, double, int,
                                                 PluginCreationCallback callback)
{
    // Only the name counts, compared exactly.
    for (size_t i = 0; i < factory.descriptions.size(); ++i)
    {
        // The first exact match wins, so with a duplicate name the earlier entry is used.
        if (factory.descriptions[i].name == description.name)
        {
            if (auto instance = factory.creators[i]())
            {
                callback (std::move (instance), {});
                return;
            }
            // A creator that returns null ends the search with the error; later entries with the
            // same name are not tried.
            break;
        }
    }

    // The rate and block size are not used here; the instance receives them in prepareToPlay.
    callback (nullptr, invalidNameError);
}
