// The strip pools, built once, and showing a hidden strip.
#include "mixer/GraphDocumentComponent.h"

#include "engine/PluginGraph.h"
#include "mixer/TracksOptionsComponent.h"
#include "recorder/AudioRecorder.h"
#include "recorder/AudioRecorderComponent.h"
#include "tracks/SamplerTrack.h"
#include "shell/ToolbarComponent.h"
#include "tracks/ApplicationTrack.h"
#include "tracks/InputTrack.h"
#include "tracks/MonitorTrack.h"

// Builds every strip pool and the panels around them. It dereferences graph, both containers and
// deviceSettingsPanel without checks, so all must exist first; the assertion covers only three of
// them, and only in debug builds.
void GraphDocumentComponent::initOrbrookPravelParameters()
{
    jassert (graph != nullptr && topComponent != nullptr && dynamicTracksComponent != nullptr);

    for (int k = 0; k < numMonitorTracks; ++k)
    {
        // Client ids are offset from eDevicesClientsMonitorTrack0 by the index, so the monitor
        // clients must stay consecutive in that enum; k = 2 gives MonitorTrack0 + 2 and the name
        // Monitor2.
        auto* strip = monitorTracks.add (new MonitorTrack ("Monitor" + juce::String (k), (eDevicesClients) (eDevicesClientsMonitorTrack0 + k), k, *this,
                                                             *deviceSettingsPanel, graphPlayer, *graph));
        topComponent->addAndMakeVisible (*strip);
        // layoutMode is set before resized so the strip lays out in mode 2 at once, not on its
        // next bounds change.
        strip->layoutMode = 2;
        strip->resized();
        strip->trackIsVisible = true;
        // Index 3, which the wiring code treats as the listening monitor, gets a short 52-pixel
        // slot at y 352; the other monitors take the full 395-pixel column.
        if (k == 3)
            strip->setTrackPosition (0, 352, 104, 52);
        else
            strip->setTrackPosition (0, 14, 104, 395);
        // The second stream mix's strip is shown only on request.
        if (k == 1)
        {
            // The flag and the component's visibility are cleared together so the two stay in
            // step.
            strip->trackIsVisible = false;
            strip->setVisible (false);
        }
    }

    for (int l = 0; l < numInputTracks; ++l)
    {
        // Every input strip starts hidden; addTrack reveals them one at a time.
        auto* strip = inputTracks.add (new InputTrack (l, *this, *graph));
        dynamicTracksComponent->addAndMakeVisible (*strip);
        strip->layoutMode = 2;
        strip->resized();
        strip->trackIsVisible = false;
        strip->setTrackPosition (0, 14, 104, 426);
    }

    for (int m = 0; m < numApplicationTracks; ++m)
    {
        // Each application strip takes two clients offset by m, its track and its direct out, so
        // both enum ranges must stay consecutive.
        auto* strip = applicationTracks.add (new ApplicationTrack ("Application" + juce::String (m), (eDevicesClients) (eDevicesClientsApplicationTrack0 + m),
                                                                     (eDevicesClients) (eDevicesClientsApplicationDirectOut0 + m), m, *this,
                                                                     *deviceSettingsPanel, graphPlayer, *graph));
        // The first application strip stands fixed; the others scroll.
        if (m == 0)
            topComponent->addAndMakeVisible (*strip);
        else
            dynamicTracksComponent->addAndMakeVisible (*strip);
        // Only the first application strip starts visible. All of them share x 137 until addTrack
        // moves a revealed one.
        strip->trackIsVisible = m == 0;
        strip->setTrackPosition (137, 14, 104, 426);
    }

    // Resetting first destroys the old sampler before the new one is constructed, so two never
    // exist at once.
    samplerTrack.reset();
    samplerTrack = std::make_unique<SamplerTrack> ("Sampler", *this, *deviceSettingsPanel, graphPlayer, *graph);
    auto* sampler = samplerTrack.get();
    topComponent->addAndMakeVisible (*sampler);
    sampler->trackIsVisible = true;
    sampler->setTrackPosition (10, 14, 118, 426);

    tracksOptionsComponent = std::make_unique<TracksOptionsComponent> (*this);
    tracksOptionsComponent->layoutBounds = { 268, 5, 55, 450 };
    tracksOptionsComponent->setName ("tracksOptionsComponent");
    topComponent->addAndMakeVisible (*tracksOptionsComponent);

    toolbarComponent = std::make_unique<ToolbarComponent> (*this);
    toolbarComponent->baseBounds = { 268, 40, 25, 457 };
    toolbarComponent->setName ("toolbarComponent");
    addAndMakeVisible (*toolbarComponent);

    buildRecorderPanel();

    // The readout lies in front of every strip and panel.
    if (audioEngineStatusButton != nullptr)
    {
        // Removing and re-adding puts the button last in the child list, which JUCE paints last,
        // above the strips added before it.
        topComponent->removeChildComponent (audioEngineStatusButton.get());
        topComponent->addAndMakeVisible (*audioEngineStatusButton);
    }
}

void GraphDocumentComponent::buildRecorderPanel()
{
    audioRecorderComponent = std::make_unique<AudioRecorderComponent> (*deviceSettingsPanel, *this);
    audioRecorderComponent->designBounds = { 268, 440, 240, 57 };
    addAndMakeVisible (*audioRecorderComponent);
    // After every device block the recorder takes the raw inputs and the finished outputs. Audio starts
    // later in the start-up, so the player has the recorder before its first block.
    graphPlayer.setChainedCallback (audioRecorderComponent->audioRecorder.get());
}

// Reveals the first hidden application or input strip whose trackType equals kind, searching
// application strips first, and places it to the right of the rightmost visible one. When none is
// hidden nothing is shown, but the options flag for that kind is still cleared.
void GraphDocumentComponent::addTrack (int kind, juce::String name, int value)
{
    juce::Array<Track*> candidates;
    for (auto* strip : applicationTracks)
        candidates.add (strip);
    for (auto* strip : inputTracks)
        candidates.add (strip);

    Track* hidden = nullptr;
    for (auto* strip : candidates)
    {
        if (strip->trackType == kind && ! strip->trackIsVisible)
        {
            hidden = strip;
            break;
        }
    }

    if (hidden != nullptr)
    {
        // rightmost is the largest left edge among visible strips, or 0 if there are none; with
        // rightmost 137 and width 104 the strip lands at 137 + 104 + 10 = 251.
        int rightmost = 0;
        for (auto* strip : candidates)
            if (strip->trackIsVisible)
                rightmost = std::max (rightmost, strip->trackX);

        hidden->setTrackInitializer (name, value);
        hidden->setTrackPosition (rightmost + hidden->trackWidth + 10, hidden->trackY, hidden->trackWidth, hidden->trackHeight);
        hidden->trackIsVisible = true;
        hidden->setVisible (true);
        updateWindowSize (true);
    }

    // Checked after the reveal, so showing the last hidden strip of a kind disables adding that
    // kind at once.
    const bool anyLeft = std::any_of (candidates.begin(), candidates.end(),
                                      [kind] (Track* strip) { return strip->trackType == kind && ! strip->trackIsVisible; });
    if (! anyLeft && tracksOptionsComponent != nullptr)
    {
        if (kind == eTrackTypeInput)
            tracksOptionsComponent->canAddInputTrack = false;
        else if (kind == eTrackTypeApplication)
            tracksOptionsComponent->canAddApplicationTrack = false;
    }
}

// Copies raw pointers out of the pools; the pools and the sampler's unique_ptr keep ownership, and
// sampler is null until it has been built.
GraphDocumentComponent::SessionStrips GraphDocumentComponent::getSessionStrips()
{
    SessionStrips strips;
    for (auto* strip : monitorTracks)
        strips.monitors.push_back (strip);
    for (auto* strip : applicationTracks)
        strips.applications.push_back (strip);
    for (auto* strip : inputTracks)
        strips.inputs.push_back (strip);
    strips.sampler = samplerTrack.get();
    return strips;
}
