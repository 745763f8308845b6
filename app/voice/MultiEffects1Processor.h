#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "base/StateBlockRefusal.h"
#include "voice/BlockDynamics.h"

#include <array>
#include <atomic>

// "Voice Tressel": a fixed voice chain on a stereo signal (expander, noise make-up, input gain, two
// two-band splitters, compressor, compressor make-up, limiter, output gain, panner). The parameters
// live in a value-tree state; the audio thread reads their atomic values after the tree reports a
// change, so it never takes a lock.
class MultiEffects1Processor : public juce::AudioProcessor,
                               public StateBlockRefusal,
                               private juce::ValueTree::Listener
{
public:
    using Parameter = juce::AudioProcessorValueTreeState::Parameter;

    // The 27 parameters, in the host's order and in their six groups.
    struct ParameterReferences
    {
        // Makes one parameter (or group), adds it to its group (or the layout) and returns it.
        template <typename Object, typename Parent, typename... Args>
        static Object& addToLayout (Parent& parent, Args&&... args)
        {
            auto object = std::make_unique<Object> (std::forward<Args> (args)...);
            auto& reference = *object;
            addTo (parent, std::move (object));
            return reference;
        }

        static juce::String valueToTextFunction (float value);
        static float textToValueFunction (const juce::String& text);
        static juce::String valueToTextPanFunction (float value);
        static float textToValuePanFunction (const juce::String& text);

        struct MainGroup
        {
            explicit MainGroup (juce::AudioProcessorParameterGroup&);
            Parameter& rate;
            Parameter& inputGain;
            Parameter& outputGain;
            Parameter& compMakeupGain;
            Parameter& noiseMakeupGain;
            Parameter& pan;
        };

        struct MultiBand1Group
        {
            explicit MultiBand1Group (juce::AudioProcessorParameterGroup&);
            juce::AudioParameterBool& multiBand1Enabled;
            Parameter& multiBand1Freq;
            Parameter& multiBand1LowVolume;
            Parameter& multiBand1HighVolume;
        };

        struct MultiBand2Group
        {
            explicit MultiBand2Group (juce::AudioProcessorParameterGroup&);
            juce::AudioParameterBool& multiBand2Enabled;
            Parameter& multiBand2Freq;
            Parameter& multiBand2LowVolume;
            Parameter& multiBand2HighVolume;
        };

        struct CompressorGroup
        {
            explicit CompressorGroup (juce::AudioProcessorParameterGroup&);
            juce::AudioParameterBool& compressorEnabled;
            Parameter& compressorThreshold;
            Parameter& compressorRatio;
            Parameter& compressorAttack;
            Parameter& compressorRelease;
        };

        struct NoiseGateGroup
        {
            explicit NoiseGateGroup (juce::AudioProcessorParameterGroup&);
            juce::AudioParameterBool& noiseGateEnabled;
            Parameter& noiseGateThreshold;
            Parameter& noiseGateRatio;
            Parameter& noiseGateAttack;
            Parameter& noiseGateRelease;
        };

        struct LimiterGroup
        {
            explicit LimiterGroup (juce::AudioProcessorParameterGroup&);
            juce::AudioParameterBool& limiterEnabled;
            Parameter& limiterThreshold;
            Parameter& limiterRelease;
        };

        explicit ParameterReferences (juce::AudioProcessorValueTreeState::ParameterLayout& layout);

        MainGroup main;
        MultiBand1Group multiBand1;
        MultiBand2Group multiBand2;
        CompressorGroup compressor;
        NoiseGateGroup noiseGate;
        LimiterGroup limiter;

    private:
        static void addTo (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                           std::unique_ptr<juce::AudioProcessorParameterGroup> group)
        {
            layout.add (std::move (group));
        }

        template <typename Object>
        static void addTo (juce::AudioProcessorParameterGroup& group, std::unique_ptr<Object> object)
        {
            group.addChild (std::move (object));
        }
    };

    // Two Linkwitz-Riley bands with a gain each; with equal gains the bands sum to an all-pass. The
    // framework's filter pair in one pass over both channels: the low-pass and the high-pass share
    // their first section, whose low and high outputs feed one second section each.
    class MultiBandProcessor
    {
    public:
        MultiBandProcessor();

        void prepare (const juce::dsp::ProcessSpec& spec);
        void reset();
        void process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept;

        void setCutoffFrequency (float hz) noexcept;
        void setBandGains (float lowGain, float highGain) noexcept;

        // Runs the second splitter (if any) right behind the first on the same block in one pass, so
        // the four recursions of both channels overlap; a bypassed one is skipped as `process` would.
        static void processInSeries (MultiBandProcessor& first, bool firstBypassed, MultiBandProcessor* second,
                                     bool secondBypassed,
                                     const juce::dsp::ProcessContextReplacing<float>& context) noexcept;

    private:
        static constexpr int maxChannels = 2;
        struct BandLevels
        {
            float low[voice::chunkSize], high[voice::chunkSize];
        };

        void updateCoefficients() noexcept;
        static void fillLevels (juce::dsp::Gain<float>& gain, float* levels, int numSamples) noexcept;
        template <int numSplitters>
        static void split (MultiBandProcessor* const* splitters, float* const* samples, int numChannels,
                           const BandLevels* levels, int numSamples) noexcept;

        float g = 0.0f, h = 0.0f, r2 = 0.0f, cutoff = 2000.0f;
        // Per channel: the shared first section, the low band's second section, the high band's.
        std::array<std::array<float, maxChannels>, 6> states {};
        juce::dsp::Gain<float> lowGain, highGain;
        double sampleRate = 0.0;
    };

    MultiEffects1Processor();
    ~MultiEffects1Processor() override;

    const juce::String getName() const override { return "Voice Tressel"; }
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    void reset() override;
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "None"; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout&) const override;

    ParameterReferences parameterRefs;

    juce::AudioProcessorValueTreeState& getParameterState() noexcept { return parameters; }

private:
    explicit MultiEffects1Processor (juce::AudioProcessorValueTreeState::ParameterLayout layout);

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void update() noexcept;
    void processStages (const juce::dsp::ProcessContextReplacing<float>& context) noexcept;
    // A piece that holds a sample that is not finite becomes silence and every stage starts again
    // from its settings; true when that happened.
    bool silenceIfNotFinite (const juce::dsp::AudioBlock<float>& piece) noexcept;

    enum Stage
    {
        noiseGateIndex,
        noiseMakeupGainIndex,
        inputGainIndex,
        multiBand1Index,
        multiBand2Index,
        compressorIndex,
        compMakeupGainIndex,
        limiterIndex,
        outputGainIndex,
        pannerIndex
    };

    juce::AudioProcessorValueTreeState parameters;
    juce::dsp::ProcessorChain<voice::BlockNoiseGate, voice::BlockGain, voice::BlockGain, MultiBandProcessor,
                              MultiBandProcessor, voice::BlockCompressor, voice::BlockGain, voice::BlockLimiter,
                              voice::BlockGain, juce::dsp::Panner<float>>
        chain;
    std::atomic<bool> parameterChangePending { true };
    int preparedBlockSize = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiEffects1Processor)
};

// The voice chain the internal format creates: the processor with its editor.
class MultiEffects1ProcessorAudioProcessor : public MultiEffects1Processor
{
public:
    MultiEffects1ProcessorAudioProcessor() = default;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
};
