// The window's layout in design units, its painting and strip reordering by drag and drop.
#include "mixer/GraphDocumentComponent.h"

#include "mixer/TitleBarComponent.h"
#include "mixer/TracksOptionsComponent.h"
#include "recorder/AudioRecorderComponent.h"
#include "tracks/SamplerTrack.h"
#include "shell/MainHostWindow.h"
#include "shell/OutputsBarComponent.h"
#include "shell/SampleRateBarComponent.h"
#include "shell/ToolbarComponent.h"
#include "tracks/ApplicationTrack.h"
#include "tracks/InputTrack.h"
#include "tracks/MonitorTrack.h"

#include <cmath>
#include <limits>

namespace
{
// Rounds to the nearest pixel, e.g. 25 design units at scale 1.25 gives 31.25, which becomes 31.
int scaled (int value, float s)
{
    return juce::roundToInt ((float) value * s);
}

// Each of x, y, width and height is rounded on its own, so the scaled right edge can differ by a
// pixel from the scaled design right edge.
juce::Rectangle<int> scaled (juce::Rectangle<int> r, float s)
{
    return { scaled (r.getX(), s), scaled (r.getY(), s), scaled (r.getWidth(), s), scaled (r.getHeight(), s) };
}

// Uses the design-unit fields stored on the strip, not its current component bounds.
juce::Rectangle<int> layoutOf (const Track& strip)
{
    return { strip.trackX, strip.trackY, strip.trackWidth, strip.trackHeight };
}
} // namespace

// Skips applicationTracks[0], which stays fixed, and filters on the trackIsVisible flag. The
// result is in array order (application strips, then input strips), not in x order.
juce::Array<Track*> GraphDocumentComponent::getShownMovableTracks() const
{
    juce::Array<Track*> shown;
    for (int m = 1; m < applicationTracks.size(); ++m)
        if (applicationTracks[m]->trackIsVisible)
            shown.add (applicationTracks[m]);
    for (auto* strip : inputTracks)
        if (strip->trackIsVisible)
            shown.add (strip);
    return shown;
}

void GraphDocumentComponent::updateWindowSize (bool resizeWindow)
{
    if (applicationTracks.isEmpty() || tracksOptionsComponent == nullptr || toolbarComponent == nullptr)
        return;

    // The right edge of the strip row.
    int right = std::numeric_limits<int>::min(), rightWidth = 0, shownCount = 0;
    // Counts every flagged strip, the fixed first one included, and keeps the x and width of the
    // one with the greatest x. On equal x the earlier strip wins.
    const auto consider = [&] (const Track& strip)
    {
        if (! strip.trackIsVisible)
            return;
        ++shownCount;
        if (strip.trackX > right)
        {
            right = strip.trackX;
            rightWidth = strip.trackWidth;
        }
    };
    for (auto* strip : applicationTracks)
        consider (*strip);
    for (auto* strip : inputTracks)
        consider (*strip);

    // The row's left end as the strips stand now: a session just read may have shown strips the
    // last layout did not place.
    if (const auto shown = getShownMovableTracks(); ! shown.isEmpty())
    {
        minDynamicTrackX = shown.getFirst()->trackX;
        for (auto* strip : shown)
            minDynamicTrackX = std::min (minDynamicTrackX, strip->trackX);
    }

    const auto firstWidth = applicationTracks[0]->trackWidth;
    int edge = 0;
    // When fewer strips fit the viewport than there are movable ones, the row ends at the last
    // visible slot. For example, min x 200, scroll count 3 and width 90 give 200 + 3 * 100 - 10 =
    // 490. Otherwise the row ends at the right edge of the rightmost strip, or at 0 when none is
    // shown.
    if (getNumScrollForLayout() < shownCount - 1)
        edge = minDynamicTrackX + getNumScrollForLayout() * (firstWidth + 10) - 10; // the last strip the viewport shows
    else if (shownCount > 0)
        edge = right + rightWidth;

    titleBarWidth = edge + 10;
    if (titleBarComponent != nullptr)
        titleBarComponent->layoutBounds = { 0, 0, edge + 10, 25 };

    // Gaps in design units: options 16 past the row, then recorder and outputs bar 6 past the
    // options.
    tracksOptionsComponent->layoutBounds.setX (edge + 16);
    int x = edge + 16 + tracksOptionsComponent->layoutBounds.getWidth() + 6;

    if (audioRecorderComponent != nullptr)
        audioRecorderComponent->designBounds.setX (x);
    if (outputsBar != nullptr)
        outputsBar->baseBounds.setX (x);

    // Each visible monitor strip sits 10 after the previous one and advances x by its width. Strip
    // 2 is placed at x + 10 without advancing x.
    for (int k = 0; k < monitorTracks.size(); ++k)
    {
        auto& strip = *monitorTracks[k];
        if (! strip.trackIsVisible)
            continue;
        if (k == 2)
        {
            // Shares its column with the listening strip below it.
            strip.setTrackPosition (x + 10, strip.trackY, strip.trackWidth, strip.trackHeight);
            continue;
        }
        x += 10;
        strip.setTrackPosition (x, strip.trackY, strip.trackWidth, strip.trackHeight);
        x += strip.trackWidth;
    }

    toolbarComponent->baseBounds.setX (x + 15);
    const auto oldBaseWidth = baseWidth;
    // baseWidth is the toolbar's right edge, the full design width that resized() divides the
    // parent width by.
    baseWidth = x + 15 + toolbarComponent->baseBounds.getWidth();

    if (! resizeWindow)
        return;

    // Without a main window, reapplying the current scale resizes the top-level component to the
    // new baseWidth.
    if (auto* window = dynamic_cast<MainHostWindow*> (getTopLevelComponent()))
        window->updateWindowSize (oldBaseWidth);
    else
        setApplicationScale (applicationScale);

    // An unchanged width brings no resize, so no layout.
    if (baseWidth == oldBaseWidth)
        updateDynamicBounds();
}

void GraphDocumentComponent::setApplicationScale (float percent)
{
    // A document without window parts lays nothing out: it only keeps the scale.
    if (titleBarComponent == nullptr)
    {
        applicationScale = percent;
        return;
    }

    // Captured before the resize, because resized() rewrites applicationScale from the new pixel
    // width.
    const auto previous = applicationScale;
    // For example, baseWidth 1200 at 150 percent gives a content width of 1800.
    const auto width = juce::roundToInt ((float) baseWidth * percent / 100.0f);
    const auto height = juce::roundToInt ((float) baseHeight * percent / 100.0f);
    // A window sizes itself around its content (its menu bar stays outside the mixer's size).
    if (auto* window = dynamic_cast<juce::ResizableWindow*> (getTopLevelComponent()))
        window->setContentComponentSize (width, height);
    else if (auto* top = getTopLevelComponent())
        top->setSize (width, height);

    // The resize has laid out at the pixel ratio; the scale keeps the exact value asked for.
    applicationScale = percent;
    // Menus are refreshed only when the scale really changed, not on every relayout at the same
    // scale.
    if (juce::approximatelyEqual (percent, previous))
        return;

    if (toolbarComponent != nullptr)
        toolbarComponent->updateMenu();
    if (auto* window = dynamic_cast<MainHostWindow*> (getTopLevelComponent()))
        window->menuItemsChanged();
}

void GraphDocumentComponent::resized()
{
    auto* parent = getParentComponent();
    const auto parentWidth = parent != nullptr ? parent->getWidth() : getWidth();
    if (titleBarComponent == nullptr || parentWidth <= 0 || baseWidth <= 0)
        return;

    // The scale is derived from the parent width, e.g. parent 1800 over base 1200 gives s = 1.5
    // and applicationScale 150. This keeps it consistent with whatever size the window was
    // actually given.
    const auto s = (float) parentWidth / (float) baseWidth;
    applicationScale = 100.0f * s;

    if (parent != nullptr)
        setBounds (getX(), getY(), parent->getWidth(), parent->getHeight());

    // Once the title bar exists, the bars, top, options and recorder components are taken to exist
    // as well. The top component is placed after the title bar because it starts at the title
    // bar's bottom.
    titleBarComponent->setBounds (0, 0, scaled (titleBarWidth, s), scaled (26, s));
    outputsBar->setBounds (scaled (outputsBar->baseBounds, s));
    if (toolbarComponent != nullptr)
        toolbarComponent->setBounds (scaled (toolbarComponent->baseBounds, s));
    sampleRateBar->setBounds (scaled (sampleRateBar->baseBounds, s));
    topComponent->setBounds (0, titleBarComponent->getBottom(), scaled (baseWidth, s), scaled (baseHeight, s));

    updateDynamicBounds();

    tracksOptionsComponent->setBounds (scaled (tracksOptionsComponent->layoutBounds, s));
    audioRecorderComponent->setBounds (scaled (audioRecorderComponent->designBounds, s));
    if (audioEngineStatusButton != nullptr)
        audioEngineStatusButton->setBounds (scaled (1, s), scaled (1, s), scaled (170, s), scaled (30, s));

    for (auto* strip : monitorTracks)
        if (strip->trackIsVisible)
            strip->setBounds (scaled (layoutOf (*strip), s));
    if (auto* strip = samplerTrack.get())
        if (strip->trackIsVisible)
            strip->setBounds (scaled (layoutOf (*strip), s));
}

void GraphDocumentComponent::updateDynamicBounds()
{
    if (applicationTracks.isEmpty() || dynamicTracksComponent == nullptr || titleBarComponent == nullptr)
        return;

    const auto s = getLayoutScale();
    const auto shown = getShownMovableTracks();
    auto& first = *applicationTracks[0];
    const auto h = first.trackHeight;

    // Recomputed from scratch, since a drop or a visibility change can move the leftmost strip.
    // The large start value only survives when nothing is shown, and that case is handled
    // separately below.
    minDynamicTrackX = 1000000;
    int greatest = std::numeric_limits<int>::min(), greatestWidth = 0;
    for (auto* strip : shown)
    {
        minDynamicTrackX = std::min (minDynamicTrackX, strip->trackX);
        if (strip->trackX > greatest)
        {
            greatest = strip->trackX;
            greatestWidth = strip->trackWidth;
        }
    }

    if (shown.isEmpty())
    {
        // Nothing scrolls: the area takes no room.
        dynamicTracksComponent->setBounds (0, 0, 0, scaled (h + 100, s));
        tracksViewport.setBounds (0, titleBarComponent->getBottom(), 0, 0);
    }
    else
    {
        const auto count = shown.size();
        // Content spans from the leftmost strip to the right edge of the rightmost plus 6. For
        // example, strips at 200, 300 and 400 with width 90 give 90 + 400 - 200 + 6 = 296.
        const auto content = greatestWidth + greatest - minDynamicTrackX + 6;
        const auto numScrollShown = getNumScrollForLayout();
        dynamicTracksComponent->setBounds (count < numScrollShown ? 0 : -scaled (minDynamicTrackX, s), 0,
                                           scaled (content, s), scaled (h + 100, s));
        // The visible width is capped at the scroll count of slots. With a scroll count of 2, the
        // example above gives min (190, 296) + 6 = 196.
        const auto visibleWidth = std::min (std::min (count, numScrollShown) * (first.trackWidth + 10) - 10, content) + 6;
        tracksViewport.setBounds (scaled (minDynamicTrackX, s), titleBarComponent->getBottom(), scaled (visibleWidth, s),
                                  scaled (h + 27, s));
    }
    // Keeps the scrollbar at least one pixel thick at very small scales.
    tracksViewport.setScrollBarThickness (std::max (1, scaled (10, s)));

    if (first.trackIsVisible)
        first.setBounds (scaled (layoutOf (first), s));
    // Movable strips are placed relative to the leftmost one, inside the scrolling content.
    for (auto* strip : shown)
        strip->setBounds (scaled (strip->trackX - minDynamicTrackX, s), scaled (strip->trackY, s), scaled (strip->trackWidth, s),
                          scaled (strip->trackHeight, s));
}

void GraphDocumentComponent::paint (juce::Graphics& g)
{
    // Painting needs the title bar, at least one monitor and application strip, and the
    // soundboard.
    if (titleBarComponent == nullptr || monitorTracks.isEmpty() || applicationTracks.isEmpty() || samplerTrack == nullptr)
        return;

    const auto s = getLayoutScale();
    const auto r = 10.0f * s;
    const auto barBottom = (float) outputsBar->getBottom();

    // The plate under the monitor strips.
    g.setColour (panelColour);
    g.fillRoundedRectangle ((float) outputsBar->getX(), barBottom + 5.0f * s, (float) outputsBar->getWidth(),
                            (float) monitorTracks[0]->getHeight() + 10.0f * s, r);

    // The plate under the title band, down past the soundboard strip.
    const auto band = titleBarComponent->getBounds().toFloat();
    // Only the bottom-right corner depends on width: it is rounded when the title band reaches
    // past the sample rate bar by more than 10 pixels. The bottom-left corner stays square and the
    // top corners are always rounded.
    const bool roundBottomRight = titleBarComponent->getWidth() > sampleRateBar->getWidth() + 10;
    juce::Path plate;
    plate.addRoundedRectangle (band.getX(), band.getBottom() + 5.0f * s, band.getWidth(),
                               (float) samplerTrack->getHeight() + 24.0f * s, r, r, true, true, false, roundBottomRight);
    g.fillPath (plate);

    // Frame shadows of the fixed strips.
    const juce::DropShadow shadow (juce::Colour (0xff808080), 3, { 0, juce::roundToInt (2.5f * s) });
    // Strip positions are measured from the outputs bar's bottom. A second small rounded rectangle
    // at the top-left (5% wide, 60% tall) is added to the same path so the shadow covers both
    // shapes.
    const auto frame = [&] (const Track& strip, int frameHeight)
    {
        const juce::Rectangle<float> area ((float) strip.trackX * s, barBottom + (float) strip.trackY * s,
                                           (float) strip.trackWidth * s, (float) frameHeight * s);
        juce::Path path;
        path.addRoundedRectangle (area, r);
        path.addRoundedRectangle (area.withWidth (area.getWidth() * 0.05f).withHeight (area.getHeight() * 0.6f), r);
        shadow.drawForPath (g, path);
    };
    if (monitorTracks[0]->trackIsVisible)
        frame (*monitorTracks[0], monitorTracks[0]->paintHeight);
    if (monitorTracks.size() >= 3 && monitorTracks[2]->trackIsVisible)
        frame (*monitorTracks[2], monitorTracks[2]->paintHeight);
    frame (*applicationTracks[0], applicationTracks[0]->trackHeight);
    frame (*samplerTrack, samplerTrack->trackHeight);

    // The insertion marker while a strip is dragged.
    if (dropMarkerX > 0)
    {
        const auto& first = *applicationTracks[0];
        g.setColour (accentColour);
        g.fillRoundedRectangle ((float) dropMarkerX * s, barBottom + (float) first.trackY * s, 10.0f * s,
                                (float) first.trackHeight * s, 4.0f * s);
    }
}

void GraphDocumentComponent::darkModeInternalChanged (bool dark)
{
    // Both colours switch together with the mode, and repaint() applies them to the plates and the
    // marker.
    panelColour = juce::Colour (dark ? 0xff737b86 : 0xffb8bcbc);
    accentColour = juce::Colour (dark ? 0xffd79107 : 0xff68cd57);
    // Without a tray colour of its own, the status item follows the mode (the application's flag
    // is set before the listeners hear of it).
    if (trayIcon != nullptr)
        trayIcon->updateIconColour();
    repaint();
}

//==============================================================================
Track* GraphDocumentComponent::getTargetTrackDropComponent (const SourceDetails& details)
{
    const auto s = getLayoutScale();
    auto* top = getTopLevelComponent();
    // The pointer is read from the main mouse source rather than from the details. It is taken
    // into top-level coordinates and divided by the scale, giving design units.
    const auto screen = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
    const auto local = top != nullptr ? top->getLocalPoint (nullptr, screen) : screen;
    return getTargetTrackDropComponent (details.sourceComponent.get(), local / s);
}

Track* GraphDocumentComponent::getTargetTrackDropComponent (juce::Component* source, juce::Point<float> mouse)
{
    auto* dragged = dynamic_cast<Track*> (source);
    if (dragged == nullptr)
    {
        dropMarkerX = 0;
        return nullptr;
    }

    const auto s = getLayoutScale();
    // m is the viewport's scroll offset in design units. Strip x values minus m give their
    // positions as seen on screen.
    const auto m = juce::roundToInt ((float) tracksViewport.getViewPositionX() / s);
    const auto u = mouse.x;

    // A zone around the strip's own slot, e.g. x 300 and width 90 with no scroll span 245 to 435.
    // Releasing inside it moves nothing.
    const juce::Rectangle<float> ownZone ((float) (dragged->trackX - dragged->trackWidth / 2 - m - 10), (float) dragged->trackY,
                                          (float) (2 * dragged->trackWidth + 10), (float) dragged->trackHeight);
    if (ownZone.contains (mouse))
    {
        dropMarkerX = 0;
        return nullptr;
    }

    // The dragged strip hides itself while it is dragged, so it is never its own target.
    juce::Array<Track*> candidates;
    for (auto* strip : getShownMovableTracks())
        if (strip->isVisible())
            candidates.add (strip);
    if (candidates.isEmpty())
        return nullptr;

    const auto viewport = tracksViewport.getBounds();
    const juce::Rectangle<int> unscaledViewport (juce::roundToInt ((float) viewport.getX() / s), juce::roundToInt ((float) viewport.getY() / s),
                                                 juce::roundToInt ((float) viewport.getWidth() / s),
                                                 juce::roundToInt ((float) viewport.getHeight() / s));
    // The viewport in design units, widened left by half a strip so that a drop before the first
    // strip still counts.
    const auto dropArea = unscaledViewport.withLeft (unscaledViewport.getX() - candidates[0]->trackWidth / 2).toFloat();
    if (! dropArea.contains (mouse))
    {
        dropMarkerX = 0;
        return nullptr;
    }

    Track* nearest = nullptr;
    float nearestDistance = std::numeric_limits<float>::max();
    for (auto* strip : candidates)
    {
        // Distance is measured to each strip's left edge. On equal distance the earlier candidate
        // is kept.
        const auto distance = std::abs ((float) (strip->trackX - m) - u);
        if (distance < nearestDistance)
        {
            nearestDistance = distance;
            nearest = strip;
        }
    }

    // Finds a neighbour exactly one slot (width + 10) away, measured with the nearest strip's
    // width.
    const auto findAt = [&candidates] (int x) -> Track*
    {
        for (auto* strip : candidates)
            if (strip->trackX == x)
                return strip;
        return nullptr;
    };

    // The direction comes from the pointer's side of the dragged strip's left edge. Equality
    // counts as moving right.
    const bool movingRight = (float) (dragged->trackX - m) <= u;
    const auto w = nearest->trackWidth;
    const auto half = w / 2;
    // d is the distance from the pointer to the nearest strip's right edge. For x 400, width 90,
    // no scroll and pointer at 420, d = 70, which is above half (45). Moving right then targets
    // the strip at 300, and the marker is drawn at 390.
    const auto d = nearest->trackX + w - m - juce::roundToInt (u);

    Track* target = nearest;
    if (movingRight)
    {
        if (d > half)
            if (auto* left = findAt (nearest->trackX - w - 10))
                target = left;
        dropMarkerX = target->trackX - m + target->trackWidth;
    }
    else
    {
        if (d < half)
            if (auto* right = findAt (nearest->trackX + w + 10))
                target = right;
        dropMarkerX = target->trackX - m - 10;
    }
    return target;
}

void GraphDocumentComponent::itemDragMove (const SourceDetails& details)
{
    // Called for its marker side effect only. The returned target is dropped.
    getTargetTrackDropComponent (details);
    repaint();
}

void GraphDocumentComponent::itemDragExit (const SourceDetails&)
{
    dropMarkerX = 0;
    repaint();
}

void GraphDocumentComponent::itemDropped (const SourceDetails& details)
{
    auto* target = getTargetTrackDropComponent (details);
    auto* dragged = dynamic_cast<Track*> (details.sourceComponent.get());
    // Dropping on itself, or outside any target, leaves the order as it is.
    if (target == nullptr || dragged == nullptr || target == dragged)
        return;
    dropTrack (*dragged, *target);
}

void GraphDocumentComponent::dropTrack (Track& dragged, Track& target)
{
    const auto old = dragged.trackX;
    const bool movingLeft = old > target.trackX;
    // The dragged strip takes the target's slot. The strips between the two slots then shift one
    // step toward the old slot.
    dragged.setTrackPosition (target.trackX, dragged.trackY, dragged.trackWidth, dragged.trackHeight);

    // The target's x is read afresh for each strip: it may just have moved.
    for (auto* strip : getShownMovableTracks())
    {
        if (strip == &dragged)
            continue;
        const auto step = strip->trackWidth + 10;
        const auto x = strip->trackX;
        // Moving left, e.g. strips at 100, 200 and 300 with step 100 and 300 dropped on 100: the
        // dragged strip goes to 100 and the others to 200 and 300, whichever of them the loop
        // visits first.
        if (movingLeft && x >= target.trackX && x < old)
            strip->setTrackPosition (x + step, strip->trackY, strip->trackWidth, strip->trackHeight);
        else if (x <= target.trackX && x > old)
            strip->setTrackPosition (x - step, strip->trackY, strip->trackWidth, strip->trackHeight);
    }
    updateDynamicBounds();
}

void GraphDocumentComponent::dragOperationEnded (const juce::DragAndDropTarget::SourceDetails& details)
{
    if (auto* dragged = details.sourceComponent.get())
        dragged->setVisible (true);
    itemDragExit (details);
}
