// One device callback of the mixer's session as the document wires it: 19 strips (8 application, 6 input,
// the soundboard, 4 monitors) on the simulated audio server with the real driver bundle, launched as the
// application launches it; the four monitors measure loudness. Measured at 48 kHz / 256 frames, first
// as launched, then with two of the system's own voice processors in front of every source strip's
// Kestle gain. Reported as a fraction of the block's real-time budget, and the ratio of the two; a third
// figure has every noise suppressor bypassed, and the allocations the measured callbacks made.
#include <benchmark/benchmark.h>

#include "MixerSession.h"

namespace
{
using mixersession::MixerSession;
constexpr double sampleRate = mixersession::sampleRate;
constexpr int blockSize = mixersession::blockSize;

// Both sessions in one run: the same launched mixer, measured before and after the chains go in.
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

    MixerSession::Timing with;
    for (auto _ : state)
        with = session.measure (blocks);
    session.bypassNoiseSuppressors (true);
    const auto withoutSuppressors = session.measure (blocks);
    session.bypassNoiseSuppressors (false);

    const double budget = blockSize / sampleRate;
    state.counters["budget_fraction"] = with.cpu / budget;
    state.counters["budget_fraction_without_chains"] = without.cpu / budget;
    state.counters["ratio_to_without_chains"] = with.cpu / without.cpu;
    state.counters["us_per_callback"] = with.cpu * 1e6;
    state.counters["budget_fraction_suppressors_bypassed"] = withoutSuppressors.cpu / budget;
    state.counters["wall_budget_fraction"] = with.wall / budget;
    state.counters["wall_budget_fraction_without_chains"] = without.wall / budget;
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

BENCHMARK (MixerCallback19Strips)->Unit (benchmark::kMillisecond)->Iterations (3);
