/*
 * Removes noise with the rnnoise functions, which are reached through a table that another set can
 * replace. Each block is raised to the 16-bit scale and queued per channel. Full 480-sample frames
 * are run through one of six states chosen by the model parameter and the channel, then returned
 * through an output queue. Output lags input, with silence until a full frame has gathered. The
 * parameters are saved and restored as XML.
 */
#include "voice/rnnoiseProcessor.h"

#include "voice/rnnoiseProcessorEditor.h"

#include "base/FiniteSamples.h"
#include "juce/OutsideText.h"

#include <algorithm>

const RnnoiseFunctions& RnnoiseFunctions::library()
{
    // Built once, on first use, from the linked library's entry points.
    static const RnnoiseFunctions functions { rnnoise_create, rnnoise_destroy, rnnoise_set_param, rnnoise_process_frame, rnnoise_reset,
                                              rnnoise_frames_in_full };
    return functions;
}

// Positions wrap by masking; a run that crosses the end of the array is copied in two pieces.
int rnnoiseProcessor::SampleFifo::write (const float* source, int count) noexcept
{
    // A count below zero becomes 0, and anything past the free space is left out; the caller
    // learns from the return value how many samples were taken.
    count = std::max (0, std::min (count, capacity - stored()));
    const int start = (int) (writeCount & mask);
    // With capacity 8, start 6 and count 5, two samples go to slots 6 and 7 and three go to slots
    // 0 to 2.
    const int first = std::min (count, capacity - start);
    std::copy (source, source + first, samples + start);
    std::copy (source + first, source + count, samples);
    writeCount += (std::uint64_t) count;
    return count;
}

int rnnoiseProcessor::SampleFifo::read (float* destination, int count) noexcept
{
    count = std::max (0, std::min (count, stored()));
    const int start = (int) (readCount & mask);
    const int first = std::min (count, capacity - start);
    std::copy (samples + start, samples + start + first, destination);
    std::copy (samples, samples + (count - first), destination + first);
    readCount += (std::uint64_t) count;
    return count;
}

rnnoiseProcessor::rnnoiseProcessor() : rnnoiseProcessor (RnnoiseFunctions::library()) {}

rnnoiseProcessor::rnnoiseProcessor (const RnnoiseFunctions& functions)
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      rnnoise (functions),
      parameters (*this, nullptr, "VocalLumace", createParameterLayout())
{
    // This must stay equal to the size of the frame array in processBlock.
    frameSize = 480;
    // Each model has two states, one per channel, found at index 2 * model + (1 - channel).
    const RNNModel* models[] = { &model_orig, &model_orig, &model_cb, &model_cb, &model_lq, &model_lq };
    for (size_t i = 0; i < denoiseStates.size(); ++i)
        denoiseStates[i] = std::shared_ptr<DenoiseState> (rnnoise.create (models[i]), rnnoise.destroy);
    modelsValue = parameters.getRawParameterValue ("models");
    attenuationValue = parameters.getRawParameterValue ("attenuation");
}

rnnoiseProcessor::~rnnoiseProcessor()
{
    // The states go first, in index order, while the parameters still stand.
    for (auto& state : denoiseStates)
        state.reset();
}

long long rnnoiseProcessor::getFramesInFull() const
{
    // The total over all six states, or zero when the table has no such function.
    long long frames = 0;
    if (rnnoise.framesInFull != nullptr)
        for (const auto& state : denoiseStates)
            frames += rnnoise.framesInFull (state.get());
    return frames;
}

juce::AudioProcessorValueTreeState::ParameterLayout rnnoiseProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "rate", 0 }, "rate",
                                                             juce::NormalisableRange<float> (50.0f, 1000.0f), 100.0f));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "attenuation", 0 }, "attenuation",
                                                             juce::NormalisableRange<float> (0.000001f, 1.0f), 0.1f));
    // The choice index 0 to 2 is stored as a float raw value, which processBlock reads back.
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "models", 0 }, "models",
                                                              juce::StringArray { "orig", "cb", "lq" }, 0));
    return layout;
}

void rnnoiseProcessor::prepareToPlay (double sampleRate, int)
{
    // The library reads the rate once, at a state's first frame; later calls change nothing.
    for (auto& state : denoiseStates)
        rnnoise.setParam (state.get(), RNNOISE_PARAM_SAMPLE_RATE, (float) sampleRate);
}

void rnnoiseProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    // With no channels the block is left as it is, unscaled.
    if (numChannels <= 0)
        return;

    // The suppressor works at the 16-bit scale.
    buffer.applyGain (32767.0f);

    // FIFOs and states exist for two channels; the layouts offered never have more.
    for (int c = 0; c < std::min (numChannels, 2); ++c)
    {
        float* channel = buffer.getWritePointer (c);
        auto& input = inputFifos[c];
        auto& output = outputFifos[c];
        // Input that is not a finite number is taken as silence: the suppressor's history never
        // sees it (one sample would stay in it for good).
        if (containsNonFinite (channel, numSamples))
            std::fill (channel, channel + numSamples, 0.0f);
        // The block joins the channel's input queue and is then replaced in place by processed
        // output.
        input.write (channel, numSamples);

        int written = 0;
        while (written < numSamples)
        {
            // Output left over from the previous frame goes out first, which keeps the samples in
            // order.
            if (output.stored() > 0)
            {
                written += output.read (channel + written, numSamples - written);
                if (written >= numSamples)
                    break;
            }
            // The rest of the block is silence until a full frame has gathered. With 256-sample
            // blocks, the first block plays silence and the second plays the start of the first
            // frame.
            if (input.stored() < frameSize)
            {
                std::fill (channel + written, channel + numSamples, 0.0f);
                break;
            }

            float frame[480];
            input.read (frame, frameSize);
            const float modelValue = modelsValue->load (std::memory_order_relaxed);
            // The raw choice value is clamped into 0 to 2, and zero or negative values give 0.
            const int model = modelValue > 0.0f ? (int) std::min (modelValue, 2.0f) : 0;
            // For model 1, channel 0 uses state 3 and channel 1 uses state 2, so each channel
            // keeps its own history.
            DenoiseState* state = denoiseStates[(size_t) (2 * model + (1 - c))].get();
            // This is set on each frame, so a change to the attenuation applies from the next
            // frame.
            rnnoise.setParam (state, RNNOISE_PARAM_MAX_ATTENUATION, attenuationValue->load (std::memory_order_relaxed));
            rnnoise.processFrame (state, frame, frame);
            // Finite samples far beyond full scale may still overflow inside: that frame is silence and
            // the state starts again, so the next frame plays.
            if (containsNonFinite (frame, frameSize))
            {
                std::fill (frame, frame + frameSize, 0.0f);
                rnnoise.reset (state);
            }

            // The part of the frame that fits in the block is copied in; the remainder waits in
            // the output queue for the next block.
            const int fits = std::min (frameSize, numSamples - written);
            std::copy (frame, frame + fits, channel + written);
            output.write (frame + fits, frameSize - fits);
            written += fits;
        }
    }

    // A cleared buffer is all zeros, so scaling it back to ±1 would change nothing.
    if (! buffer.hasBeenCleared())
        buffer.applyGain (1.0f / 32767.0f);
}

juce::AudioProcessorEditor* rnnoiseProcessor::createEditor()
{
    return new rnnoiseProcessorEditor (*this, parameters);
}

void rnnoiseProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = parameters.copyState();
    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void rnnoiseProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = pravel::platform::outside::xmlFromBinary (data, sizeInBytes);
    // The block is taken only when its root tag matches the value tree's type, compared without
    // regard to case.
    const auto ours = xml != nullptr && xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString());
    // stateBlockTaken is told about every block, whether it was taken or not.
    stateBlockTaken (data, sizeInBytes, ours);
    if (ours)
        parameters.replaceState (juce::ValueTree::fromXml (*xml));
}

bool rnnoiseProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Mono or stereo only: there are FIFOs and states for two channels.
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    // Input and output must match, and processBlock handles at most two channels.
    return in == out && (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
}
