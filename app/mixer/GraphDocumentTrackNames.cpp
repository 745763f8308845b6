/*
 * Looks up a strip's track name by index in the application, input or monitor pool.
 */
#include "mixer/GraphDocumentComponent.h"

#include "tracks/ApplicationTrack.h"
#include "tracks/InputTrack.h"
#include "tracks/MonitorTrack.h"

namespace
{
template <typename Strip>
juce::String nameOf (const juce::OwnedArray<Strip>& pool, int n)
{
    // OwnedArray's operator[] gives nullptr for an out-of-range n, so a bad index falls through to
    // the empty string.
    if (auto* strip = pool[n])
        return strip->getTrackName();
    return {};
}
} // namespace

juce::String GraphDocumentComponent::getApplicationTrackName (int n)
{
    return nameOf (applicationTracks, n);
}

juce::String GraphDocumentComponent::getInputTrackName (int n)
{
    return nameOf (inputTracks, n);
}

juce::String GraphDocumentComponent::getOutputTrackName (int n)
{
    return nameOf (monitorTracks, n);
}
