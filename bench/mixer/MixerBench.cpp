// One device callback of the mixer's session as the document wires it: 19 strips (8 application, 6 input,
// the soundboard, 4 monitors) on the simulated audio server with the real driver bundle, launched as the
// application launches it, with audio through every strip (the device's inputs carry noise, every input
// strip is on a device, the soundboard loops a pad); the four monitors measure loudness. Measured at
// 48 kHz / 256 frames, first as launched, then with two of the system's own voice processors in front of
// every source strip's Kestle gain. Reported as a fraction of the block's real-time budget, and against
// the sum of its parts measured alone in the same run: the graph without chains, and the fifteen strips'
// voice processors processing their blocks outside the graph. Also: how many suppressor frames took the
// full path, a figure with every noise suppressor bypassed, and the allocations of the measured callbacks.
#include <benchmark/benchmark.h>

#include "MixerSession.h"

#include <algorithm>
#include <vector>

namespace
{
using mixersession::MixerSession;
constexpr double sampleRate = mixersession::sampleRate;
constexpr int blockSize = mixersession::blockSize;

// The source strips' voice processors on their own: for each strip the noise suppressor and the voice
// chain, made as a slot's menu makes them, processing a stereo block of the session's kind of input in
// the chain's order. No graph, no other node.
class VoiceProcessorsAlone
{
public:
    explicit VoiceProcessorsAlone (int strips)
    {
        InternalPluginFormat format;
        for (int i = 0; i < strips; ++i)
            for (const auto* name : { "Voice Lumace", "Voice Tressel" })
            {
                juce::PluginDescription description;
                description.name = name;
                description.pluginFormatName = "Internal";
                juce::String error;
                auto processor = format.createInstanceFromDescription (description, sampleRate, blockSize, error);
                if (processor == nullptr)
                    return;
                processor->setPlayConfigDetails (2, 2, sampleRate, blockSize);
                processor->prepareToPlay (sampleRate, blockSize);
                processors.push_back (std::move (processor));
            }

        juce::Random random (1);
        for (int ch = 0; ch < input.getNumChannels(); ++ch)
            for (int i = 0; i < blockSize; ++i)
                input.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);
        ready = true;
    }

    // The calling thread's processor time per block of every strip's pair.
    double measure (int blocks)
    {
        for (int i = 0; i < 200; ++i)
            step();
        const auto start = MixerSession::threadSeconds();
        for (int i = 0; i < blocks; ++i)
            step();
        return (MixerSession::threadSeconds() - start) / blocks;
    }

    bool ready = false;

private:
    void step()
    {
        for (size_t i = 0; i + 1 < processors.size(); i += 2)
        {
            block.makeCopyOf (input, true);
            processors[i]->processBlock (block, midi);
            processors[i + 1]->processBlock (block, midi);
        }
    }

    std::vector<std::unique_ptr<juce::AudioPluginInstance>> processors;
    juce::AudioBuffer<float> input { 2, blockSize }, block { 2, blockSize };
    juce::MidiBuffer midi;
};

long long totalOf (const std::vector<std::pair<juce::String, long long>>& frames)
{
    long long total = 0;
    for (const auto& entry : frames)
        total += juce::jmax (0ll, entry.second);
    return total;
}

// Both sessions in one run: the same launched mixer, measured before and after the chains go in, and
// the parts alone between them.
void MixerCallback19Strips (benchmark::State& state)
{
    MixerSession session;
    if (! session.ready || ! session.graphRuns())
    {
        state.SkipWithError ("the mixer did not launch with a running graph");
        return;
    }
    const auto nodesWithout = session.nodes();
    const int blocks = 2000;
    const auto without = session.measure (blocks);

    if (! session.addVoiceChains() || ! session.graphRuns())
    {
        state.SkipWithError ("the voice processors could not be added to every source strip");
        return;
    }
    const int sourceStrips = (int) session.suppressorFramesInFull().size();
    VoiceProcessorsAlone alone (sourceStrips);
    if (! alone.ready)
    {
        state.SkipWithError ("the voice processors could not be made");
        return;
    }

    // The session and its processors alone are measured in turns, so both see the load of the same
    // moments; the ratio is the median of the turns', the other figures the last turn's.
    MixerSession::Timing with;
    double aloneCpu = 0.0;
    long long framesMeasured = 0;
    std::vector<double> ratios;
    int stripsInFull = 0;
    // A suppressor frame is 480 samples of one channel: a stereo strip carrying audio throughout a
    // measurement (its warm-up included) takes 2 x 256 / 480 of them per callback.
    const auto framesPerStrip = 2.0 * blockSize / 480.0 * (blocks + MixerSession::warmUpBlocks);
    for (auto _ : state)
    {
        const auto framesStart = session.suppressorFramesInFull();
        with = session.measure (blocks);
        const auto framesEnd = session.suppressorFramesInFull();
        framesMeasured = totalOf (framesEnd) - totalOf (framesStart);
        stripsInFull = 0;
        for (size_t i = 0; i < framesEnd.size(); ++i)
            stripsInFull += (double) (framesEnd[i].second - framesStart[i].second) >= 0.99 * framesPerStrip ? 1 : 0;
        aloneCpu = alone.measure (blocks);
        ratios.push_back (with.cpu / (without.cpu + aloneCpu));
    }
    std::sort (ratios.begin(), ratios.end());
    session.bypassNoiseSuppressors (true);
    const auto withoutSuppressors = session.measure (blocks);
    session.bypassNoiseSuppressors (false);

    const double budget = blockSize / sampleRate;
    state.counters["budget_fraction"] = with.cpu / budget;
    state.counters["budget_fraction_without_chains"] = without.cpu / budget;
    state.counters["budget_fraction_processors_alone"] = aloneCpu / budget;
    state.counters["ratio_to_sum_of_parts"] = ratios[ratios.size() / 2];
    state.counters["ratio_to_without_chains"] = with.cpu / without.cpu;
    state.counters["us_per_callback"] = with.cpu * 1e6;
    state.counters["budget_fraction_suppressors_bypassed"] = withoutSuppressors.cpu / budget;
    state.counters["wall_budget_fraction"] = with.wall / budget;
    state.counters["wall_budget_fraction_without_chains"] = without.wall / budget;
    // Every source strip carries audio: its suppressor takes the full path, not the one for silence.
    state.counters["suppressor_frames_full_path"] = (double) framesMeasured;
    state.counters["suppressor_frames_full_path_fraction"] = (double) framesMeasured / (framesPerStrip * sourceStrips);
    state.counters["source_strips_full_path"] = stripsInFull;
    state.counters["source_strips"] = sourceStrips;
    // The audio thread allocates nothing.
    state.counters["allocations"] = (double) (with.allocations + without.allocations + withoutSuppressors.allocations);
    state.counters["nodes"] = session.nodes();
    state.counters["nodes_without_chains"] = nodesWithout;
    state.counters["loudness_measuring"] = session.measuringLoudness();
    state.counters["device_ins"] = session.numInputs;
    state.counters["device_outs"] = session.numOutputs;
    // A silent output would mean the graph did not run.
    state.counters["output_peak"] = session.outputPeak();
}
} // namespace

BENCHMARK (MixerCallback19Strips)->Unit (benchmark::kMillisecond)->Iterations (5);
