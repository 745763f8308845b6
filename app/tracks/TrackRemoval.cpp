/*
 * Resets a mixer strip to an unused state, can hide it, and lets the user drag it to a new place.
 * removeTrack clears the strip's volume, plugins, direct out, monitor B and C mutes, sends, gain
 * mute, view, colour, meters, record arm and loudness settings. When asked to hide the strip, it
 * finds the matching application or input strip, hides it, shifts visible strips to its right
 * leftwards and updates the options component's add flags. mouseDrag starts a drag only for input
 * strips and application strips other than index 0, once the pointer passes the threshold. The
 * drag uses a faded snapshot from createDragImage, and the strip stays hidden while the document
 * drags it.
 */
#include "tracks/Track.h"

#include "engine/KestleGainProcessor.h"
#include "loudness/LUFSProcessor.h"
#include "mixer/GraphDocumentComponent.h"
#include "mixer/TracksOptionsComponent.h"
#include "tracks/ApplicationTrack.h"
#include "tracks/InputTrack.h"

namespace
{
// Neighbouring strips are their width plus this apart.
constexpr int stripGap = 10;
// How far the mouse must move before a strip is dragged.
constexpr int dragThreshold = 10;
// Resolution factor of the snapshot, also passed to ScaledImage so the drag image shows at the
// strip's own size.
constexpr float dragImageScale = 2.0f;
} // namespace

// Builds the drag image: a snapshot at twice the strip's size, masked by a radial alpha fade so
// the strip dims away from where the mouse went down.
juce::Image Track::createDragImage (juce::Point<int> mouseDown)
{
    // ARGB so the result can carry alpha; child components are included in the snapshot.
    const auto snapshot = createComponentSnapshot (getLocalBounds(), true, dragImageScale).convertedToFormat (juce::Image::ARGB);

    // A radial fade around the mouse-down point, clamped to the strip, in image pixels.
    const juce::Point<float> centre (juce::jlimit (0.0f, (float) getWidth(), (float) mouseDown.x) * dragImageScale,
                                     juce::jlimit (0.0f, (float) getHeight(), (float) mouseDown.y) * dragImageScale);
    juce::Image fade (juce::Image::ARGB, snapshot.getWidth(), snapshot.getHeight(), true);
    {
        // The radius is the 800 pixel offset in image pixels, which is 400 strip pixels at scale
        // 2.
        juce::ColourGradient gradient (juce::Colours::white, centre, juce::Colours::transparentWhite, centre.translated (0.0f, 800.0f), true);
        // Full opacity holds out to 0.375 of the radius (300 image pixels) before fading to
        // transparent.
        gradient.addColour (0.375, juce::Colours::white);
        juce::Graphics g (fade);
        g.setGradientFill (gradient);
        g.fillAll();
    }

    juce::Image image (juce::Image::ARGB, snapshot.getWidth(), snapshot.getHeight(), true);
    juce::Graphics g (image);
    // The fade image's alpha becomes the clip, so each snapshot pixel keeps the fade's opacity at
    // that point.
    g.reduceClipRegion (fade, {});
    g.drawImageAt (snapshot, 0, 0);
    return image;
}

// Application strips first, then input strips; monitor and soundboard strips are not in the list.
juce::Array<Track*> Track::getMovableStripPools() const
{
    juce::Array<Track*> strips;
    for (auto* strip : graphDocument.applicationTracks)
        strips.add (strip);
    for (auto* strip : graphDocument.inputTracks)
        strips.add (strip);
    return strips;
}

// Runs the reset steps whether or not the strip is hidden; hideStrip only adds the layout and
// options changes.
void Track::removeTrack (bool hideStrip)
{
    // Output volume goes to 0 before the plugins are removed.
    updateOutputVolume (0.0, false);
    if (pluginPanel != nullptr)
        pluginPanel->removeAllPlugins (false, false);

    if (hideStrip)
    {
        const auto strips = getMovableStripPools();
        Track* removed = nullptr;
        // If several strips match type and index, the last one found is used.
        for (auto* strip : strips)
            if (strip->trackType == trackType && strip->trackIndex == trackIndex)
                removed = strip;

        // Monitor and soundboard strips are in no pool here: they are only reset.
        if (removed != nullptr)
        {
            removed->trackIsVisible = false;
            removed->setVisible (false);
            // Each visible strip to the right moves left by its own width plus the gap, e.g. width
            // 100 at x 330 goes to 220.
            for (auto* strip : strips)
                if (strip->trackIsVisible && strip->trackX > removed->trackX)
                    strip->setTrackPosition (strip->trackX - strip->trackWidth - stripGap, strip->trackY, strip->trackWidth,
                                             strip->trackHeight);
            graphDocument.updateWindowSize (true);
        }

        // Runs over the same list, so the strip just hidden counts; any hidden strip of this type
        // lets the options allow adding one again.
        bool anyHidden = false;
        for (auto* strip : strips)
            anyHidden = anyHidden || (strip->trackType == trackType && ! strip->trackIsVisible);

        // The options component may not exist, in which case the add flags are left alone.
        if (auto* options = graphDocument.tracksOptionsComponent.get())
        {
            if (trackType == eTrackTypeInput)
                options->canAddInputTrack = anyHidden;
            else if (trackType == eTrackTypeApplication)
                options->canAddApplicationTrack = anyHidden;
        }
    }

    // The direct-out device goes before the sends change.
    if (directOutButton.getToggleState())
    {
        directOutButton.setToggleState (false, juce::dontSendNotification);
        directOutChanged();
    }

    // The toggles change silently, and the update calls then apply the new state.
    muteMonitorB.setToggleState (false, juce::dontSendNotification);
    updateMonitorB (false);
    muteMonitorC.setToggleState (false, juce::dontSendNotification);
    updateMonitorC (false);

    // Each send goes to 0 and is applied directly; linking is switched on afterwards without
    // notification.
    stream1Volume.setValue (0.0, juce::sendNotificationAsync);
    updateStream1Volume();
    stream2Volume.setValue (0.0, juce::sendNotificationAsync);
    updateStream2Volume();
    streamVolumesLink.setToggleState (true, juce::dontSendNotification);

    // Clears the global mute parameter of the gain processor in the panel's gain slot.
    if (pluginPanel != nullptr)
        pluginPanel->setInternalPluginParameterDiscrete (KestleGainProcessor::isGlobalMuteOnIndex, false, pluginPanel->kestleSlot);

    viewState = 0;
    viewStateButton.setToggleState (false, juce::dontSendNotification);

    // Opaque black strip colour with white name text.
    trackColour = juce::Colour (0xff000000);
    trackNameLabel.setColour (juce::Label::textColourId, juce::Colours::white);

    for (auto* meter : { meterL.get(), meterR.get() })
        if (meter != nullptr)
            meter->resetPeakMeter();

    recordArm.setToggleState (false, juce::dontSendNotification);
    updateRecordArm();

    if (lufsMeterTextComponent != nullptr)
    {
        if (auto* lufs = getLufsInternalPlugProcessor())
        {
            // Loudness metering goes off and peak metering on before the EBU R128 state is reset.
            setLufsSwitch (*lufs, lufs->lufsMeterIsOn, false);
            setLufsSwitch (*lufs, lufs->peakMeterIsOn, true);
            lufs->resetEBUR128();
        }
        meterDropDown.setSelectedId (14, juce::sendNotificationAsync);
        setLufsPlatform (LufsApplication::LUFSProcessor::youTube);
    }

    // Lays the strip out again after the visibility and view changes.
    resized();
}

// A drag starts only after a move of dragThreshold pixels on either axis: a move of (9, 9) does
// nothing, while (10, 0) starts one.
void Track::mouseDrag (const juce::MouseEvent& event)
{
    // The first application strip keeps its place; monitor and soundboard strips have fixed places.
    const bool movable = trackType == eTrackTypeInput || (trackType == eTrackTypeApplication && trackIndex != 0);
    // A drag already running is left alone, so one drag never starts over another.
    if (! movable || graphDocument.isDragAndDropActive())
        return;

    const auto down = event.getMouseDownPosition().roundToInt();
    const auto now = event.getPosition();
    if (std::abs (now.x - down.x) < dragThreshold && std::abs (now.y - down.y) < dragThreshold)
        return;

    const auto image = createDragImage (down);

    // The strip is hidden while its drag image stands in for it.
    setVisible (false);
    graphDocument.startDragging (getComponentID(), this, juce::ScaledImage (image, dragImageScale), true);

    // Without a mouse source that drags, no drag began and nothing would show the strip again.
    if (! graphDocument.isDragAndDropActive())
        setVisible (true);
}
