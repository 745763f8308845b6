// The "Internal" plug-in format: its creation list, descriptions and creation by exact name.
#include <gtest/gtest.h>

#include <cmath>

#include "EngineTestSupport.h"
#include "TestSupport.h"
#include "engine/InternalPlugins.h"
#include "engine/KestleGainProcessor.h"
#include "loudness/LUFSProcessor.h"
#include "sampler/SamplerAudioProcessor.h"
#include "voice/MultiEffects1Processor.h"
#include "voice/rnnoiseProcessor.h"

using enginetest::innerOf;

namespace
{
// Collects what the creation callback delivered. calls counts the invocations, so a test can
// insist on exactly one, including on failure.
struct Created
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String error;
    int calls = 0;
};

// Creates the plug-in at 48 kHz with 256-sample blocks and waits on the message loop for the
// callback. The callback writes into result by reference, so the wait must finish before result is
// returned. If the wait gives up, result comes back with calls still 0.
Created createSync (InternalPluginFormat& format, const juce::PluginDescription& description)
{
    Created result;
    format.createPluginInstanceAsync (description, 48000.0, 256,
                                      [&result] (std::unique_ptr<juce::AudioPluginInstance> i, const juce::String& e)
                                      {
                                          result.instance = std::move (i);
                                          result.error = e;
                                          ++result.calls;
                                      });
    // The asynchronous creation arrives on a later turn of the message loop.
    pravel::test::runMessageLoopUntil ([&result] { return result.calls > 0; });
    return result;
}
} // namespace

// Each description is checked against its row in order, so the order of getAllDescriptions is part
// of what the test holds fixed.
TEST (InternalPluginFormat, CreationListDescriptions)
{
    InternalPluginFormat format;
    EXPECT_EQ (format.getName(), "Internal");
    EXPECT_FALSE (format.canScanForPlugins());

    struct Row
    {
        const char* name;
        const char* category;
        int inputs, outputs;
        bool instrument;
        int uniqueId;
    };
    // The I/O processors describe themselves; their channel counts follow the graph they join.
    const Row rows[] = {
        { "Audio Input", "I/O devices", -1, -1, false, 610272960 },
        { "MIDI Input", "I/O devices", -1, -1, false, -1444611605 },
        { "Audio Output", "I/O devices", -1, -1, false, 1916946635 },
        { "MIDI Output", "I/O devices", -1, -1, false, -1654932736 },
        { "Sine Wave Synth", "Synth", 0, 2, true, 385709736 },
        { "Reverb", "Effect", 2, 2, false, -1850485262 },
        { "Kestle Gain PlugIn", "Effect", 2, 6, false, 1219752200 },
        { "AudioPluginDemo", "Effect", 2, 2, false, 1291906060 },
        { "MIDI Logger", "Synth", 0, 0, true, -1746757745 },
        { "NoiseGate", "Effect", 4, 2, false, -1277629723 },
        { "SamplerPlugin", "Synth", 0, 2, true, 708093243 },
        { "Voice Lumace", "Effect", 2, 2, false, -832597779 },
        { "LUFS Meter PlugIn", "Effect", 2, 2, false, 567204820 },
        { "Voice Tressel", "Effect", 2, 2, false, -1623356416 },
    };

    const auto& all = format.getAllDescriptions();
    // A missing or extra description stops the test here, before the row-by-row loop could index
    // past the table.
    ASSERT_EQ (all.size(), std::size (rows));
    for (size_t i = 0; i < all.size(); ++i)
    {
        const auto& d = all[i];
        SCOPED_TRACE (rows[i].name);
        EXPECT_EQ (d.name, rows[i].name);
        EXPECT_EQ (d.category, rows[i].category);
        EXPECT_EQ (d.pluginFormatName, "Internal");
        EXPECT_EQ (d.manufacturerName, "JUCE");
        // The ID must equal the name's hash and also the literal in the table, so a change to
        // either the name or the hashing breaks the test.
        EXPECT_EQ (d.uniqueId, d.name.hashCode());
        EXPECT_EQ (d.uniqueId, rows[i].uniqueId); // session files name the plug-ins by these
        EXPECT_EQ (d.isInstrument, rows[i].instrument);
        if (rows[i].inputs >= 0)
        {
            EXPECT_EQ (d.numInputChannels, rows[i].inputs);
            EXPECT_EQ (d.numOutputChannels, rows[i].outputs);
            EXPECT_EQ (d.descriptiveName, d.name);
            EXPECT_EQ (d.fileOrIdentifier, d.name);
            EXPECT_EQ (d.version, "2.3.7");
            EXPECT_EQ (d.deprecatedUid, 0);
        }
    }

    const auto& menu = format.getMenuDescriptions();
    // The menu offers only the two voice effects. Its first entry yields the same identifier
    // string as a description built by name.
    ASSERT_EQ (menu.size(), 2u);
    EXPECT_EQ (menu[0].name, "Voice Lumace");
    EXPECT_EQ (menu[1].name, "Voice Tressel");
    EXPECT_EQ (menu[0].createIdentifierString(), enginetest::internalDescription ("Voice Lumace").createIdentifierString());
}

TEST (InternalPluginFormat, IoUniqueIdsAreTheHashesOfTheirNames)
{
    // The session reader skips the graph's own I/O nodes by these ids.
    EXPECT_EQ (InternalPluginFormat::getAudioInputUniqueId(), 610272960);
    EXPECT_EQ (InternalPluginFormat::getAudioOutputUniqueId(), 1916946635);

    const InternalPluginFormat format;
    // Entries 0 and 2 of the creation list are the audio input and the audio output, matching the
    // static IDs.
    EXPECT_EQ (format.getAllDescriptions()[0].uniqueId, InternalPluginFormat::getAudioInputUniqueId());
    EXPECT_EQ (format.getAllDescriptions()[2].uniqueId, InternalPluginFormat::getAudioOutputUniqueId());

    // Two descriptions built from the same name always agree.
    const InternalPluginFormat other;
    // Two separately built formats give identical IDs at every position, which holds because each
    // ID is derived only from its name.
    for (size_t i = 0; i < format.getAllDescriptions().size(); ++i)
        EXPECT_EQ (format.getAllDescriptions()[i].uniqueId, other.getAllDescriptions()[i].uniqueId);
}

TEST (InternalPluginFormat, CreatesByExactNameOnly)
{
    InternalPluginFormat format;

    // Only the name matters.
    juce::PluginDescription odd;
    // Category, manufacturer, version and ID are all unrelated to the real plug-in. Creation still
    // succeeds because only the name is consulted.
    odd.name = "Kestle Gain PlugIn";
    odd.category = "Nonsense";
    odd.manufacturerName = "Somebody";
    odd.version = "9";
    odd.uniqueId = 42;
    auto kestle = createSync (format, odd);
    EXPECT_EQ (kestle.calls, 1);
    EXPECT_TRUE (kestle.error.isEmpty());
    EXPECT_NE (innerOf<KestleGainProcessor> (kestle.instance.get()), nullptr);

    // The match is case-sensitive and exact: different case, a trailing space, an empty name and
    // an unknown name all fail. Each failure calls back once, with a null instance and the same
    // error text.
    for (const char* bad : { "kestle gain plugin", "Kestle Gain PlugIn ", "", "Nothing" })
    {
        juce::PluginDescription d;
        d.name = bad;
        auto failed = createSync (format, d);
        EXPECT_EQ (failed.calls, 1) << bad;
        EXPECT_EQ (failed.instance, nullptr) << bad;
        EXPECT_EQ (failed.error, "Invalid internal plugin name") << bad;
    }
}

TEST (InternalPluginFormat, EachNameMakesItsProcessor)
{
    InternalPluginFormat format;
    using IO = juce::AudioProcessorGraph::AudioGraphIOProcessor;

    // The four I/O names yield the graph's own I/O processors unwrapped, not InternalPlugin
    // wrappers. The lambda returns -1 when the instance is not an I/O processor, so a wrong type
    // shows up as a mismatched value.
    auto ioType = [&] (const char* name)
    {
        auto created = createSync (format, enginetest::internalDescription (name));
        EXPECT_EQ (dynamic_cast<InternalPlugin*> (created.instance.get()), nullptr) << name;
        auto* io = dynamic_cast<IO*> (created.instance.get());
        return io != nullptr ? (int) io->getType() : -1;
    };
    EXPECT_EQ (ioType ("Audio Input"), IO::audioInputNode);
    EXPECT_EQ (ioType ("MIDI Input"), IO::midiInputNode);
    EXPECT_EQ (ioType ("Audio Output"), IO::audioOutputNode);
    EXPECT_EQ (ioType ("MIDI Output"), IO::midiOutputNode);

    // Every other name is wrapped in InternalPlugin, and innerOf unwraps it to check the processor
    // type behind it.
    EXPECT_NE (innerOf<SamplerAudioProcessor> (createSync (format, enginetest::internalDescription ("SamplerPlugin")).instance.get()), nullptr);
    EXPECT_NE (innerOf<rnnoiseProcessor> (createSync (format, enginetest::internalDescription ("Voice Lumace")).instance.get()), nullptr);
    EXPECT_NE (innerOf<LufsApplication::LUFSProcessor> (createSync (format, enginetest::internalDescription ("LUFS Meter PlugIn")).instance.get()), nullptr);

    // The menu's description goes through the creation list.
    auto tressel = createSync (format, format.getMenuDescriptions()[1]);
    EXPECT_NE (innerOf<MultiEffects1ProcessorAudioProcessor> (tressel.instance.get()), nullptr);
}

TEST (InternalPlugin, MirrorsBusesAndHandsItsLayoutToTheInnerProcessorWhenPrepared)
{
    // The wrapper mirrors the inner processor's buses: one stereo input and three stereo outputs,
    // so 2 in and 6 out. The wrapper exposes no parameters; the inner processor's 13 stay on the
    // inner processor.
    InternalPlugin kestle (std::make_unique<KestleGainProcessor>());
    EXPECT_EQ (kestle.getBusCount (true), 1);
    EXPECT_EQ (kestle.getBusCount (false), 3);
    EXPECT_EQ (kestle.getTotalNumInputChannels(), 2);
    EXPECT_EQ (kestle.getTotalNumOutputChannels(), 6);
    EXPECT_EQ (kestle.getParameters().size(), 0);
    EXPECT_EQ (kestle.getInnerProcessor()->getParameters().size(), 13);

    InternalPlugin sampler (std::make_unique<SamplerAudioProcessor>());
    EXPECT_EQ (sampler.getBusCount (true), 0);
    EXPECT_EQ (sampler.getBusCount (false), 1);

    // A layout the inner processor refuses, or one with other bus counts, is refused.
    auto layout = kestle.getBusesLayout();
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::create5point1();
    EXPECT_FALSE (kestle.checkBusesLayoutSupported (layout));
    auto fewer = kestle.getBusesLayout();
    fewer.outputBuses.removeLast();
    EXPECT_FALSE (kestle.checkBusesLayoutSupported (fewer));

    // An accepted layout reaches the inner processor at the next prepare.
    ASSERT_TRUE (kestle.setChannelLayoutOfBus (false, 0, juce::AudioChannelSet::mono()));
    EXPECT_EQ (kestle.getInnerProcessor()->getChannelLayoutOfBus (false, 0), juce::AudioChannelSet::stereo());
    kestle.prepareToPlay (48000.0, 128);
    EXPECT_EQ (kestle.getInnerProcessor()->getChannelLayoutOfBus (false, 0), juce::AudioChannelSet::mono());
    EXPECT_EQ (kestle.getInnerProcessor()->getSampleRate(), 48000.0);
    EXPECT_EQ (kestle.getInnerProcessor()->getBlockSize(), 128);
}

TEST (InternalPlugin, ForwardsProcessing)
{
    // Gain2 at 0 silences bus 1, which is channels 2 and 3.
    InternalPlugin wrapper (std::make_unique<KestleGainProcessor>());
    wrapper.getInnerProcessor()->getParameters()[KestleGainProcessor::gain2Index]->setValue (0.0f);
    wrapper.prepareToPlay (48000.0, 32);

    juce::AudioBuffer<float> buffer (6, 32);
    juce::MidiBuffer midi;
    // Two blocks are run so that the first block's gain ramp is over. Sample 31 of the second
    // block then shows the settled values: bus 0 and bus 2 carry the input, and bus 1 is silent.
    for (int n = 0; n < 2; ++n)
    {
        for (int i = 0; i < 32; ++i)
        {
            buffer.setSample (0, i, 0.5f);
            buffer.setSample (1, i, 0.5f);
        }
        wrapper.processBlock (buffer, midi);
    }
    EXPECT_EQ (buffer.getSample (0, 31), 0.5f);
    EXPECT_EQ (buffer.getSample (2, 31), 0.0f);
    EXPECT_EQ (buffer.getSample (4, 31), 0.5f);
}

TEST (InternalPlugin, DoubleBlocksRunASinglePrecisionProcessorAsFloatBlocksDo)
{
    // The same strip processor, fed the same blocks once in single and once in double precision.
    InternalPlugin single (std::make_unique<KestleGainProcessor>()), twin (std::make_unique<KestleGainProcessor>());
    ASSERT_FALSE (twin.getInnerProcessor()->supportsDoublePrecisionProcessing());
    EXPECT_TRUE (twin.supportsDoublePrecisionProcessing());
    for (auto* wrapper : { &single, &twin })
    {
        wrapper->getInnerProcessor()->getParameters()[KestleGainProcessor::gain1Index]->setValue (0.5f);
        wrapper->getInnerProcessor()->getParameters()[KestleGainProcessor::isMute3OnIndex]->setValue (1.0f);
        wrapper->prepareToPlay (48000.0, 32);
    }

    juce::MidiBuffer midi;
    for (int n = 0; n < 3; ++n)
    {
        // The 20-sample block is shorter than the 32 samples prepared for, which exercises partial
        // blocks in both paths.
        const int numSamples = n == 1 ? 20 : 32; // a shorter block too
        juce::AudioBuffer<float> floats (6, numSamples);
        juce::AudioBuffer<double> doubles (6, numSamples);
        for (int ch = 0; ch < 6; ++ch)
            for (int i = 0; i < numSamples; ++i)
            {
                // Channels 0 and 1 get a sine that differs per block. The send channels get 9,
                // which the processor is expected to overwrite.
                const auto value = ch < 2 ? std::sin (0.3 * (i + 7 * ch + 40 * n)) : 9.0;
                floats.setSample (ch, i, (float) value);
                // The double input is rounded through float, so both processors receive exactly
                // the same sample values.
                doubles.setSample (ch, i, (double) (float) value);
            }

        single.processBlock (floats, midi);
        twin.processBlock (doubles, midi);

        for (int ch = 0; ch < 6; ++ch)
            for (int i = 0; i < numSamples; ++i)
                ASSERT_EQ ((float) doubles.getSample (ch, i), floats.getSample (ch, i)) << "block " << n << ", channel " << ch << ", sample " << i;
    }
}
