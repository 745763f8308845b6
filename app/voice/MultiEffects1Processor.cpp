/*
 * Declares the voice processor's automatable parameters and runs its effect chain over stereo
 * audio. ParameterReferences adds every parameter to a layout, group by group, and keeps
 * references to them; the value tree state then takes over the layout. Any property change in the
 * tree only raises parameterChangePending. processBlock checks that flag before each block and,
 * when it is set, calls update, which copies each parameter into its stage and sets the chain's
 * bypass flags. processBlock then cuts the buffer into pieces no longer than prepareToPlay's block
 * size, silences non-finite channels and hands each piece to processStages. processStages runs the
 * stages itself, with both band splitters sharing one pass of MultiBandProcessor's Linkwitz-Riley
 * filters, which run in float lanes.
 */
#include "voice/MultiEffects1Processor.h"

#include "base/FiniteSamples.h"
#include "juce/OutsideText.h"

namespace
{
using Refs = MultiEffects1Processor::ParameterReferences;
using Parameter = MultiEffects1Processor::Parameter;
using Group = juce::AudioProcessorParameterGroup;

// Every gain stage and every band gain moves to a new value over 50 ms instead of jumping.
constexpr double gainRampSeconds = 0.05;

Parameter& addNumeric (Group& group, const char* id, const char* name, float minimum, float maximum,
                       float skew, float defaultValue, const char* label)
{
    // The IDs, with version hint 0, are the keys by which the saved state and the host know each
    // parameter.
    return Refs::addToLayout<Parameter> (group, juce::ParameterID { id, 0 }, name,
                                         juce::NormalisableRange<float> (minimum, maximum, 0.0f, skew),
                                         defaultValue,
                                         juce::AudioProcessorValueTreeStateParameterAttributes()
                                             .withLabel (label)
                                             .withStringFromValueFunction ([] (float v, int) { return Refs::valueToTextFunction (v); })
                                             .withValueFromStringFunction (&Refs::textToValueFunction));
}

juce::AudioParameterBool& addSwitch (Group& group, const char* id, const char* name)
{
    // Switches start on.
    return Refs::addToLayout<juce::AudioParameterBool> (group, juce::ParameterID { id, 0 }, name, true);
}

Group& addGroup (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const char* id, const char* name)
{
    return Refs::addToLayout<Group> (layout, id, name, "|");
}

bool isOn (const juce::AudioParameterBool& parameter) noexcept
{
    return parameter.get();
}

float gainOf (const Parameter& decibels) noexcept
{
    // Example: the output's default of -3 dB gives ≈ 0.708.
    return juce::Decibels::decibelsToGain (decibels.get());
}
} // namespace

//==============================================================================
juce::String MultiEffects1Processor::ParameterReferences::valueToTextFunction (float value)
{
    return juce::String (value, 2);
}

float MultiEffects1Processor::ParameterReferences::textToValueFunction (const juce::String& text)
{
    // getFloatValue gives 0 for text with no leading number, so a typed word asks for 0 before the
    // range clamps it.
    return text.getFloatValue();
}

juce::String MultiEffects1Processor::ParameterReferences::valueToTextPanFunction (float value)
{
    // Example: -50 gives position 0.25, so the text is "50%L"; only exactly 0 shows as "center".
    const auto position = (value + 100.0f) / 200.0f;

    if (position == 0.5f)
        return "center";

    if (position < 0.5f)
        return juce::String (juce::roundToInt ((0.5f - position) * 200.0f)) + "%L";

    return juce::String (juce::roundToInt ((position - 0.5f) * 200.0f)) + "%R";
}

float MultiEffects1Processor::ParameterReferences::textToValuePanFunction (const juce::String& text)
{
    auto position = 0.5f;

    // "center" and "c" are compared before trimming. Any other text without "%L" or "%R" leaves
    // the position at 0.5, so typing "40" sets the pan to 0.
    if (! (text.equalsIgnoreCase ("center") || text.equalsIgnoreCase ("c")))
    {
        const auto trimmed = text.trim();
        // The number is whatever comes before the first '%'.
        const auto percent = trimmed.upToFirstOccurrenceOf ("%", false, false).getFloatValue();

        // Example: "30%L" gives position 0.35 and "30%R" gives 0.65, which the return line maps to
        // -30 and 30.
        if (trimmed.containsIgnoreCase ("%L"))
            position = (100.0f - percent) / 100.0f * 0.5f;
        else if (trimmed.containsIgnoreCase ("%R"))
            position = percent / 100.0f * 0.5f + 0.5f;
    }

    return position * 200.0f - 100.0f;
}

// The pan is added directly so it can carry the left/right text functions; it has no label.
MultiEffects1Processor::ParameterReferences::MainGroup::MainGroup (Group& group)
    : rate (addNumeric (group, "rate", "rate", 50.0f, 1000.0f, 1.0f, 100.0f, "%")),
      inputGain (addNumeric (group, "inputGain", "Input", -40.0f, 40.0f, 1.0f, 0.0f, "dB")),
      outputGain (addNumeric (group, "outputGain", "Output", -40.0f, 40.0f, 1.0f, -3.0f, "dB")),
      compMakeupGain (addNumeric (group, "compMakeupGain", "compMakeup", 0.0f, 40.0f, 1.0f, 4.0f, "dB")),
      noiseMakeupGain (addNumeric (group, "noiseMakeupGain", "noiseMakeup", 0.0f, 40.0f, 1.0f, 1.34f, "dB")),
      pan (addToLayout<Parameter> (group, juce::ParameterID { "pan", 0 }, "Panning",
                                   juce::NormalisableRange<float> (-100.0f, 100.0f, 0.0f, 1.0f), 0.0f,
                                   juce::AudioProcessorValueTreeStateParameterAttributes()
                                       .withStringFromValueFunction ([] (float v, int) { return valueToTextPanFunction (v); })
                                       .withValueFromStringFunction (&textToValuePanFunction)))
{
}

// The frequency range reaches 22000 Hz, which lies above Nyquist at low sample rates;
// setCutoffFrequency clamps it when the value is applied.
MultiEffects1Processor::ParameterReferences::MultiBand1Group::MultiBand1Group (Group& group)
    : multiBand1Enabled (addSwitch (group, "multiBand1Enabled", "Multi-band")),
      multiBand1Freq (addNumeric (group, "multiBand1Freq", "Sep. Freq.", 20.0f, 22000.0f, 0.25f, 180.0f, "Hz")),
      multiBand1LowVolume (addNumeric (group, "multiBand1LowVolume", "Bottom", -40.0f, 40.0f, 1.0f, 3.0f, "dB")),
      multiBand1HighVolume (addNumeric (group, "multiBand1HighVolume", "Aural Exciter", -40.0f, 40.0f, 1.0f, 0.0f, "dB"))
{
}

MultiEffects1Processor::ParameterReferences::MultiBand2Group::MultiBand2Group (Group& group)
    : multiBand2Enabled (addSwitch (group, "multiBand2Enabled", "Multi-band")),
      multiBand2Freq (addNumeric (group, "multiBand2Freq", "Sep. Freq.", 20.0f, 22000.0f, 0.25f, 2500.0f, "Hz")),
      multiBand2LowVolume (addNumeric (group, "multiBand2LowVolume", "Bottom", -40.0f, 40.0f, 1.0f, 0.0f, "dB")),
      multiBand2HighVolume (addNumeric (group, "multiBand2HighVolume", "Aural Exciter", -40.0f, 40.0f, 1.0f, 1.0f, "dB"))
{
}

// Threshold and ratio go to BlockCompressor unchanged; a ratio of 1 leaves the signal as it is.
MultiEffects1Processor::ParameterReferences::CompressorGroup::CompressorGroup (Group& group)
    : compressorEnabled (addSwitch (group, "compressorEnabled", "Comp.")),
      compressorThreshold (addNumeric (group, "compressorThreshold", "Threshold", -40.0f, -10.0f, 1.0f, -30.0f, "dB")),
      compressorRatio (addNumeric (group, "compressorRatio", "Ratio", 1.0f, 100.0f, 0.25f, 3.4f, ":1")),
      compressorAttack (addNumeric (group, "compressorAttack", "Attack", 0.01f, 1000.0f, 0.25f, 40.0f, "ms")),
      compressorRelease (addNumeric (group, "compressorRelease", "Release", 10.0f, 10000.0f, 0.25f, 25.0f, "ms"))
{
}

// The "Expander" switch bypasses the BlockNoiseGate stage, whose curve exponent is the ratio minus
// 1.
MultiEffects1Processor::ParameterReferences::NoiseGateGroup::NoiseGateGroup (Group& group)
    : noiseGateEnabled (addSwitch (group, "noiseGateEnabled", "Expander")),
      noiseGateThreshold (addNumeric (group, "noiseGateThreshold", "Threshold", -60.0f, -30.0f, 1.0f, -50.0f, "dB")),
      noiseGateRatio (addNumeric (group, "noiseGateRatio", "Ratio", 1.0f, 100.0f, 0.25f, 2.0f, ":1")),
      noiseGateAttack (addNumeric (group, "noiseGateAttack", "Attack", 0.01f, 1000.0f, 0.25f, 1.0f, "ms")),
      noiseGateRelease (addNumeric (group, "noiseGateRelease", "Release", 10.0f, 10000.0f, 0.25f, 100.0f, "ms"))
{
}

// The limiter's threshold also sets its make-up volume, so lowering the threshold raises the
// output level.
MultiEffects1Processor::ParameterReferences::LimiterGroup::LimiterGroup (Group& group)
    : limiterEnabled (addSwitch (group, "limiterEnabled", "Limiter")),
      limiterThreshold (addNumeric (group, "limiterThreshold", "Threshold", -40.0f, 0.0f, 1.0f, -3.0f, "dB")),
      limiterRelease (addNumeric (group, "limiterRelease", "Release", 10.0f, 10000.0f, 0.25f, 50.0f, "ms"))
{
}

// Each group adds its parameters to `layout`, which the processor's constructor then moves into
// its value tree state.
MultiEffects1Processor::ParameterReferences::ParameterReferences (juce::AudioProcessorValueTreeState::ParameterLayout& layout)
    : main (addGroup (layout, "main", "Main")),
      multiBand1 (addGroup (layout, "multiband1", "Multi Band1")),
      multiBand2 (addGroup (layout, "multiband2", "Multi Band2")),
      compressor (addGroup (layout, "compressor", "Compressor")),
      noiseGate (addGroup (layout, "noisegate", "Noise Gate")),
      limiter (addGroup (layout, "limiter", "Limiter"))
{
}

//==============================================================================
MultiEffects1Processor::MultiBandProcessor::MultiBandProcessor()
{
    // The band gains ramp like the chain's gain stages. The coefficients exist before prepare and
    // are computed at 44100 Hz while no rate is set.
    lowGain.setRampDurationSeconds (gainRampSeconds);
    highGain.setRampDurationSeconds (gainRampSeconds);
    updateCoefficients();
}

void MultiEffects1Processor::MultiBandProcessor::prepare (const juce::dsp::ProcessSpec& spec)
{
    // The rate is stored before the coefficients are recomputed, because g depends on it.
    sampleRate = spec.sampleRate;
    updateCoefficients();
    lowGain.prepare (spec);
    highGain.prepare (spec);
    reset();
}

void MultiEffects1Processor::MultiBandProcessor::reset()
{
    // Zeroes every filter state of both channels; the gains' reset sets each of them straight to
    // its target.
    states = {};
    lowGain.reset();
    highGain.reset();
}

void MultiEffects1Processor::MultiBandProcessor::setCutoffFrequency (float hz) noexcept
{
    // At low sample rates the top of the range lies above Nyquist, where the filters blow up.
    if (sampleRate > 0.0)
        hz = juce::jmin (hz, (float) (sampleRate * 0.499));

    // Example: at 32000 Hz a request for 22000 Hz becomes 15968 Hz.
    cutoff = hz;
    updateCoefficients();
}

void MultiEffects1Processor::MultiBandProcessor::updateCoefficients() noexcept
{
    // The framework's Linkwitz-Riley filter's coefficients, computed as it computes them.
    const auto rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    // g = tan(π · fc / fs) is the prewarped integrator gain; at 180 Hz and 48000 Hz, g ≈ 0.01178
    // and h ≈ 0.9835.
    g = (float) std::tan (juce::MathConstants<double>::pi * cutoff / rate);
    r2 = (float) std::sqrt (2.0);
    // h folds the feedback of both integrators into one factor, so no division is needed per
    // sample.
    h = (float) (1.0 / (1.0 + r2 * g + g * g));
}

void MultiEffects1Processor::MultiBandProcessor::setBandGains (float low, float high) noexcept
{
    // New gains ramp from the current ones over gainRampSeconds.
    lowGain.setGainLinear (low);
    highGain.setGainLinear (high);
}

template <int numSplitters>
void MultiEffects1Processor::MultiBandProcessor::split (MultiBandProcessor* const* splitters, float* const* samples,
                                                        int numChannels, const BandLevels* levels, int numSamples) noexcept
{
    using voice::Lanes, voice::unroll;
    // Each splitter's constants are broadcast into all four lanes, and its six states are copied
    // into locals for the chunk and back at the end. k is a compile-time index, so these arrays
    // can stay in registers.
    Lanes g[numSplitters], h[numSplitters], r2PlusG[numSplitters], s[numSplitters][6];

    unroll<numSplitters> ([&] (auto k)
    {
        const auto& splitter = *splitters[k];
        g[k] = Lanes {} + splitter.g;
        h[k] = Lanes {} + splitter.h;
        r2PlusG[k] = Lanes {} + (splitter.r2 + splitter.g);
        unroll<6> ([&] (auto state)
        {
            for (int ch = 0; ch < numChannels; ++ch)
                s[k][state][ch] = splitter.states[(size_t) state][(size_t) ch];
        });
    });

    for (int i = 0; i < numSamples; ++i)
    {
        // A one-channel call leaves lane 1 at 0, and that lane's states are never written back.
        Lanes x { samples[0][i], numChannels > 1 ? samples[1][i] : 0.0f, 0.0f, 0.0f };

        // The splitters run in series within each sample: the second splitter's input is the first
        // splitter's output x.
        unroll<numSplitters> ([&] (auto k)
        {
            auto* state = s[k];

            // The first section, shared by the low-pass and the high-pass.
            const auto yH = (x - r2PlusG[k] * state[0] - state[1]) * h[k];
            // Each section is a state-variable filter with yH, yB and yL as its high-pass,
            // band-pass and low-pass outputs; each integrator's new state is its output plus g
            // times its input.
            const auto yB = g[k] * yH + state[0];
            state[0] = g[k] * yH + yB;
            const auto yL = g[k] * yB + state[1];
            state[1] = g[k] * yB + yL;

            // The low band's second section takes the first's low-pass output...
            const auto lowH = (yL - r2PlusG[k] * state[2] - state[3]) * h[k];
            const auto lowB = g[k] * lowH + state[2];
            state[2] = g[k] * lowH + lowB;
            const auto low = g[k] * lowB + state[3];
            state[3] = g[k] * lowB + low;

            // ... and the high band's its high-pass output.
            const auto high = (yH - r2PlusG[k] * state[4] - state[5]) * h[k];
            const auto highB = g[k] * high + state[4];
            state[4] = g[k] * high + highB;
            const auto highL = g[k] * highB + state[5];
            state[5] = g[k] * highB + highL;

            // Each band is scaled by its gain for this sample; with both gains at 1 the two bands
            // sum back to an all-pass version of the input.
            x = low * levels[k].low[i] + high * levels[k].high[i];
        });

        samples[0][i] = x[0];
        if (numChannels > 1)
            samples[1][i] = x[1];
    }

    // Written back after the chunk, so the next chunk and the next block continue from the last
    // sample's states.
    unroll<numSplitters> ([&] (auto k)
    {
        unroll<6> ([&] (auto state)
        {
            for (int ch = 0; ch < numChannels; ++ch)
                splitters[k]->states[(size_t) state][(size_t) ch] = s[k][state][ch];
        });
    });
}

void MultiEffects1Processor::MultiBandProcessor::process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    // Alone, this splitter is the first of the series, and the missing second is passed as
    // bypassed.
    processInSeries (*this, context.isBypassed, nullptr, true, context);
}

void MultiEffects1Processor::MultiBandProcessor::processInSeries (MultiBandProcessor& first, bool firstBypassed,
                                                                  MultiBandProcessor* second, bool secondBypassed,
                                                                  const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    auto block = context.getOutputBlock();
    // Channels beyond maxChannels pass through untouched.
    const auto channels = juce::jmin ((size_t) maxChannels, block.getNumChannels());
    auto input = block.getSubsetChannelBlock (0, channels);

    MultiBandProcessor* active[2] {};
    int numActive = 0;

    // A null second splitter is skipped, and each bypassed splitter only advances its gain ramps.
    for (auto [splitter, bypassed] : { std::pair (&first, firstBypassed), std::pair (second, secondBypassed) })
    {
        if (splitter == nullptr)
            continue;

        if (bypassed)
        {
            // Bypassed, the filters keep their states and the band gains move along their ramps.
            juce::dsp::ProcessContextReplacing<float> skip (input);
            skip.isBypassed = true;
            splitter->lowGain.process (skip);
            splitter->highGain.process (skip);
        }
        else
        {
            // Active splitters keep their order, so the first still filters before the second.
            active[numActive++] = splitter;
        }
    }

    // With no active splitter or no channel, the block is left as it was.
    if (numActive == 0 || channels == 0)
        return;

    const auto numSamples = (int) input.getNumSamples();
    for (int start = 0; start < numSamples; start += voice::chunkSize)
    {
        const auto n = juce::jmin (voice::chunkSize, numSamples - start);
        // Level rows for up to two splitters; only the first numActive are filled.
        BandLevels levels[2];
        for (int k = 0; k < numActive; ++k)
        {
            // Each gain's ramp advances by n samples here, once per chunk, in step with the
            // samples that split will multiply.
            fillLevels (active[k]->lowGain, levels[k].low, n);
            fillLevels (active[k]->highGain, levels[k].high, n);
        }

        // With one channel the second pointer stays null; split reads it only when numChannels is
        // above 1.
        float* samples[maxChannels] = { input.getChannelPointer (0) + start,
                                        channels > 1 ? input.getChannelPointer (1) + start : nullptr };
        // The splitter count is a template argument, so split can unroll over it.
        if (numActive == 2)
            split<2> (active, samples, (int) channels, levels, n);
        else
            split<1> (active, samples, (int) channels, levels, n);
    }

    // As the framework's filters do after each block.
    for (int k = 0; k < numActive; ++k)
        for (auto& states : active[k]->states)
            for (auto& state : states)
                juce::dsp::util::snapToZero (state);
}

void MultiEffects1Processor::MultiBandProcessor::fillLevels (juce::dsp::Gain<float>& gain, float* levels, int numSamples) noexcept
{
    // A band gain's value for each sample, as the gain stage would multiply it in.
    if (! gain.isSmoothing())
    {
        std::fill_n (levels, numSamples, gain.getGainLinear());
        return;
    }

    // processSample(1.0f) returns the ramp's next value and advances it by one step, so levels[i]
    // is exactly the gain the stage would have applied at sample i.
    for (int i = 0; i < numSamples; ++i)
        levels[i] = gain.processSample (1.0f);
}

//==============================================================================
MultiEffects1Processor::MultiEffects1Processor()
    : MultiEffects1Processor (juce::AudioProcessorValueTreeState::ParameterLayout {})
{
}

// parameterRefs fills `layout` before the value tree state takes it by move, which relies on
// parameterRefs being constructed first.
MultiEffects1Processor::MultiEffects1Processor (juce::AudioProcessorValueTreeState::ParameterLayout layout)
    : AudioProcessor (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
      parameterRefs (layout),
      parameters (*this, nullptr, "state", std::move (layout))
{
    // The four gain stages ramp like the band gains.
    chain.get<noiseMakeupGainIndex>().setRampDurationSeconds (gainRampSeconds);
    chain.get<inputGainIndex>().setRampDurationSeconds (gainRampSeconds);
    chain.get<compMakeupGainIndex>().setRampDurationSeconds (gainRampSeconds);
    chain.get<outputGainIndex>().setRampDurationSeconds (gainRampSeconds);
    chain.get<pannerIndex>().setRule (juce::dsp::PannerRule::linear);

    // Every property change in the tree raises parameterChangePending; the destructor removes the
    // listener again.
    parameters.state.addListener (this);
}

MultiEffects1Processor::~MultiEffects1Processor()
{
    parameters.state.removeListener (this);
}

bool MultiEffects1Processor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Only a single stereo input bus and a single stereo output bus are accepted.
    return layouts.inputBuses.size() == 1 && layouts.outputBuses.size() == 1
           && layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo()
           && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void MultiEffects1Processor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    const auto channels = juce::jmax (getTotalNumInputChannels(), getTotalNumOutputChannels());

    // With no channels or no positive block size the chain stays unprepared, and processBlock
    // returns early while preparedBlockSize is 0.
    if (channels == 0 || maximumBlockSize <= 0)
        return;

    chain.prepare ({ sampleRate, (juce::uint32) maximumBlockSize, (juce::uint32) channels });
    // processBlock never hands the chain a piece longer than this.
    preparedBlockSize = maximumBlockSize;
    // reset clears the chain's states and then reads every parameter into the stages.
    reset();
}

void MultiEffects1Processor::reset()
{
    // chain.reset zeroes the filter and follower states; update then copies all parameters again
    // and clears the pending flag.
    chain.reset();
    update();
}

void MultiEffects1Processor::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    // Only the flag is set here; the stages change in update, which processBlock calls before the
    // next block.
    parameterChangePending.store (true);
}

void MultiEffects1Processor::update() noexcept
{
    // Cleared first, so a change flagged while the values are read reaches a later block.
    parameterChangePending.store (false);

    const auto& main = parameterRefs.main;
    // setGainLinear starts a ramp from the current gain; it does not jump.
    chain.get<inputGainIndex>().setGainLinear (gainOf (main.inputGain));
    chain.get<outputGainIndex>().setGainLinear (gainOf (main.outputGain));
    // Pan values from -100 to 100 become -1 to 1, clamped in case the stored value lies outside
    // that range.
    chain.get<pannerIndex>().setPan (juce::jlimit (-1.0f, 1.0f, main.pan.get() / 100.0f));
    chain.get<compMakeupGainIndex>().setGainLinear (gainOf (main.compMakeupGain));
    chain.get<noiseMakeupGainIndex>().setGainLinear (gainOf (main.noiseMakeupGain));

    const auto updateSplitter = [] (MultiBandProcessor& splitter, bool enabled, const Parameter& freq,
                                    const Parameter& lowVolume, const Parameter& highVolume)
    {
        splitter.setCutoffFrequency (freq.get());
        // A disabled splitter's band gains head to 1 while it is bypassed, because the bypassed
        // path still advances their ramps; when it is switched on again, they ramp from 1 to the
        // set levels.
        splitter.setBandGains (enabled ? gainOf (lowVolume) : 1.0f, enabled ? gainOf (highVolume) : 1.0f);
    };

    const auto& band1 = parameterRefs.multiBand1;
    const auto band1On = isOn (band1.multiBand1Enabled);
    updateSplitter (chain.get<multiBand1Index>(), band1On, band1.multiBand1Freq, band1.multiBand1LowVolume,
                    band1.multiBand1HighVolume);
    // processStages reads this bypass flag for the stage.
    chain.setBypassed<multiBand1Index> (! band1On);

    const auto& band2 = parameterRefs.multiBand2;
    const auto band2On = isOn (band2.multiBand2Enabled);
    updateSplitter (chain.get<multiBand2Index>(), band2On, band2.multiBand2Freq, band2.multiBand2LowVolume,
                    band2.multiBand2HighVolume);
    chain.setBypassed<multiBand2Index> (! band2On);

    const auto& comp = parameterRefs.compressor;
    auto& compressor = chain.get<compressorIndex>();
    // Each compressor setter recomputes its threshold, exponent and follower times.
    compressor.setThreshold (comp.compressorThreshold.get());
    compressor.setRatio (comp.compressorRatio.get());
    compressor.setAttack (comp.compressorAttack.get());
    compressor.setRelease (comp.compressorRelease.get());
    chain.setBypassed<compressorIndex> (! isOn (comp.compressorEnabled));

    const auto& gate = parameterRefs.noiseGate;
    auto& noiseGate = chain.get<noiseGateIndex>();
    noiseGate.setThreshold (gate.noiseGateThreshold.get());
    noiseGate.setRatio (gate.noiseGateRatio.get());
    noiseGate.setAttack (gate.noiseGateAttack.get());
    noiseGate.setRelease (gate.noiseGateRelease.get());
    chain.setBypassed<noiseGateIndex> (! isOn (gate.noiseGateEnabled));

    const auto& lim = parameterRefs.limiter;
    auto& limiter = chain.get<limiterIndex>();
    limiter.setThreshold (lim.limiterThreshold.get());
    limiter.setRelease (lim.limiterRelease.get());
    chain.setBypassed<limiterIndex> (! isOn (lim.limiterEnabled));
}

void MultiEffects1Processor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto channels = juce::jmax (getTotalNumInputChannels(), getTotalNumOutputChannels());

    // A block that arrives before a successful prepareToPlay is left as it came.
    if (channels == 0 || preparedBlockSize == 0)
        return;

    // Denormals are flushed to zero while the block runs.
    juce::ScopedNoDenormals noDenormals;

    // Parameter changes take effect at the start of a block, never in the middle of one.
    if (parameterChangePending.load())
        update();

    // A buffer with fewer channels than the buses has only its own channels processed.
    juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(),
                                        (size_t) juce::jmin (channels, buffer.getNumChannels()),
                                        (size_t) buffer.getNumSamples());

    // A host that breaks its promise of the block size gets its block in prepared-size pieces, as a
    // host that keeps it would.
    for (size_t start = 0; start < block.getNumSamples(); start += (size_t) preparedBlockSize)
    {
        // Example: a prepared size of 512 and a 1200-sample buffer give pieces of 512, 512 and
        // 176.
        auto piece = block.getSubBlock (start, juce::jmin ((size_t) preparedBlockSize, block.getNumSamples() - start));
        const auto numSamples = (int) piece.getNumSamples();

        // Input that is not a finite number is taken as silence: the filters and followers keep
        // every sample they see, and one NaN would stay in them for good.
        for (size_t channel = 0; channel < piece.getNumChannels(); ++channel)
            if (containsNonFinite (piece.getChannelPointer (channel), numSamples))
                piece.getSingleChannelBlock (channel).clear();

        processStages (juce::dsp::ProcessContextReplacing<float> (piece));
    }
}

bool MultiEffects1Processor::silenceIfNotFinite (const juce::dsp::AudioBlock<float>& piece) noexcept
{
    for (size_t channel = 0; channel < piece.getNumChannels(); ++channel)
        if (containsNonFinite (piece.getChannelPointer (channel), (int) piece.getNumSamples()))
        {
            // The whole piece is silenced and every stage is reset, since any stage's state may
            // hold the non-finite values.
            piece.clear();
            chain.reset();
            // True tells processStages to skip the remaining stages for this piece.
            return true;
        }
    return false;
}

void MultiEffects1Processor::processStages (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    // The chain's stages in their order, except that the two splitters share one pass.
    const auto run = [&context] (auto& stage, bool bypassed)
    {
        // Each stage gets its own copy of the context, bypassed if the piece is bypassed or the
        // chain marks that stage.
        auto stageContext = context;
        stageContext.isBypassed = context.isBypassed || bypassed;
        stage.process (stageContext);
    };

    // The order is: noise gate and its make-up, input gain, splitters, compressor and its make-up,
    // then limiter, output gain and panner.
    run (chain.get<noiseGateIndex>(), chain.isBypassed<noiseGateIndex>());
    run (chain.get<noiseMakeupGainIndex>(), chain.isBypassed<noiseMakeupGainIndex>());
    run (chain.get<inputGainIndex>(), chain.isBypassed<inputGainIndex>());
    // Each splitter's bypass state is passed separately; a bypassed splitter only advances its
    // band-gain ramps.
    MultiBandProcessor::processInSeries (chain.get<multiBand1Index>(), context.isBypassed || chain.isBypassed<multiBand1Index>(),
                                         &chain.get<multiBand2Index>(), context.isBypassed || chain.isBypassed<multiBand2Index>(),
                                         context);
    run (chain.get<compressorIndex>(), chain.isBypassed<compressorIndex>());
    run (chain.get<compMakeupGainIndex>(), chain.isBypassed<compMakeupGainIndex>());

    // Finite input far beyond full scale may overflow in a gain and leave infinities and NaNs in the
    // filters and followers after it. The limiter's clip would hide them (and go on giving a constant
    // for good), so they are looked for here, and again at the end for the stages after it.
    if (silenceIfNotFinite (context.getOutputBlock()))
        return;
    run (chain.get<limiterIndex>(), chain.isBypassed<limiterIndex>());
    run (chain.get<outputGainIndex>(), chain.isBypassed<outputGainIndex>());
    run (chain.get<pannerIndex>(), chain.isBypassed<pannerIndex>());
    // Here the return value is ignored, since no stage follows.
    silenceIfNotFinite (context.getOutputBlock());
}

//==============================================================================
void MultiEffects1Processor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = parameters.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void MultiEffects1Processor::setStateInformation (const void* data, int sizeInBytes)
{
    // stateBlockTaken is told whether the data parsed as XML before any state is replaced.
    const auto xml = pravel::platform::outside::xmlFromBinary (data, sizeInBytes);
    stateBlockTaken (data, sizeInBytes, xml != nullptr);

    // Data that does not parse as XML leaves the current state as it is.
    if (xml == nullptr)
        return;

    parameters.replaceState (juce::ValueTree::fromXml (*xml));
    // Restored values come from the tree itself, so the tree reports no property change for them.
    parameterChangePending.store (true);
}
