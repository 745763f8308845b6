/*
 * Draws one slot's sample for editing: a waveform thumbnail, a playback-position line, begin and
 * end loop markers and a time ruler, all stacked by WaveformEditor. Each component wraps the
 * shared value trees in its own DataModel or VisibleRangeDataModel, so what one component writes
 * reaches the others through tree listeners rather than through direct calls. Ruler drags write
 * the visible range, marker drags write the loop points under the undo manager, and each view
 * redraws or re-places itself when its slot's range changes. A newly loaded sample resets the
 * slot's total and visible range to its whole length.
 */
#include "sampler/WaveformEditor.h"

#include "sampler/SampleFrames.h"

#include <cmath>
#include <sstream>

//==============================================================================
WaveformView::WaveformView (int s, const juce::ValueTree& model, const juce::ValueTree& visibleRanges)
    : slot (s), dataModel (model), visibleRange (visibleRanges),
      thumbnail (4, dataModel.getAudioFormatManager (s), thumbnailCache)
{
    dataModel.addListener (this);
    visibleRange.addListener (this);
    thumbnail.addChangeListener (this);
}

WaveformView::~WaveformView()
{
    thumbnail.removeChangeListener (this);
    visibleRange.removeListener (this);
    dataModel.removeListener (this);
}

void WaveformView::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));

    const auto channels = thumbnail.getNumChannels();
    if (channels == 0)
    {
        g.setColour (juce::Colour (0xffffffff));
        g.drawFittedText ("No File Loaded", getLocalBounds(), juce::Justification::centred, 1);
        return;
    }

    // Integer division splits the height evenly: 101 pixels over 2 channels gives 50-pixel strips
    // and leaves the last row with only the black fill.
    const auto strip = getHeight() / channels;
    const auto range = visibleRange.getVisibleRange (slot);
    for (int c = 0; c < channels; ++c)
    {
        const juce::Rectangle<int> area (0, c * strip, getWidth(), strip);
        g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xffadd8e6), (float) area.getY(),
                                                           juce::Colour (0xff555555), (float) area.getBottom()));
        // Draws the visible stretch, given in seconds, at vertical zoom 1, so the visible range
        // model alone sets the horizontal zoom.
        thumbnail.drawChannel (g, area, range.getStart(), range.getEnd(), c, 1.0f);
    }
}

void WaveformView::sampleReaderChanged (int s, std::shared_ptr<AudioFormatReaderFactory> factory)
{
    if (s != slot)
        return;

    std::unique_ptr<juce::AudioFormatReader> reader;
    if (factory != nullptr)
        reader = sampleChannelsReader (factory->make (dataModel.getAudioFormatManager (slot)));
    // A null factory or a null reader clears the thumbnail, which then paints No File Loaded.
    if (reader != nullptr)
        thumbnail.setReader (reader.release(), hashCounter++);
    else
        thumbnail.clear();
    // Every reader has a hash of its own, so the cache is never read back: it would only keep the
    // slot's earlier waveforms beside this one.
    thumbnailCache.clear();
}

void WaveformView::visibleRangeChanged (int s, juce::Range<double>)
{
    if (s == slot)
        repaint();
}

//==============================================================================
PlaybackPositionOverlay::PlaybackPositionOverlay (int s, const juce::ValueTree& visibleRanges, std::function<float (int)> p)
    : slot (s), visibleRange (visibleRanges), provider (std::move (p))
{
    visibleRange.addListener (this);
    // Starts an 8 ms timer, which is about 125 ticks a second.
    startTimer (8);
}

PlaybackPositionOverlay::~PlaybackPositionOverlay()
{
    stopTimer();
    visibleRange.removeListener (this);
}

void PlaybackPositionOverlay::paint (juce::Graphics& g)
{
    const auto v = visibleRange.getVisibleRange (slot);
    // An empty range has no place for the line.
    if (getHeight() <= 0 || v.getLength() <= 0.0 || provider == nullptr)
        return;

    const auto p = (double) provider (slot);
    g.setColour (juce::Colour (0xffff0000));
    // Maps the position to a pixel across the visible range. Width 500, visible {2, 6} and
    // position 3 give x = 500 * 1 / 4 = 125, and positions outside the range fall off the
    // component.
    g.fillRect (juce::roundToInt (getWidth() * (p - v.getStart()) / v.getLength()), 0, 1, getHeight());
}

void PlaybackPositionOverlay::visibleRangeChanged (int s, juce::Range<double>)
{
    if (s == slot)
        repaint();
}

//==============================================================================
LoopPointMarker::LoopPointMarker (juce::String l, MouseCallback down, MouseCallback drag, MouseCallback up)
    : label (std::move (l)), onMouseDown (std::move (down)), onMouseDrag (std::move (drag)), onMouseUp (std::move (up))
{
    setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
}

void LoopPointMarker::resized()
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // The label box sits at the bottom, 20 units tall at the current scale but never taller than
    // the marker. The triangle above it rises 6 units to the apex, and a stem of width
    // round(scale) runs from there to the top. At scale 1.5 the box is 30 pixels and the apex 9
    // above it.
    const auto box = (float) juce::jmin (juce::roundToInt (20.0f * scale), getHeight());
    const auto apexX = (float) (getWidth() / 2);
    const auto apexY = h - box - 6.0f * scale;

    outline.clear();
    outline.addRectangle (0.0f, h - box, w, box);
    outline.addTriangle (0.0f, h - box, w, h - box, apexX, apexY);
    juce::Path stem;
    stem.startNewSubPath (apexX, apexY);
    stem.lineTo (apexX, 0.0f);
    juce::PathStrokeType ((float) juce::roundToInt (scale)).createStrokedPath (stem, stem);
    outline.addPath (stem);
}

void LoopPointMarker::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff00bfff));
    g.fillPath (outline);
    // Computed as in resized, so the label is centred in the same box the outline drew.
    const auto box = juce::jmin (juce::roundToInt (20.0f * scale), getHeight());
    g.setColour (juce::Colour (0xffffffff));
    g.setFont (12.0f * scale);
    g.drawText (label, 0, getHeight() - box, getWidth(), box, juce::Justification::centred, true);
}

//==============================================================================
LoopPointsOverlay::LoopPointsOverlay (int s, const DataModel& model, const VisibleRangeDataModel& ranges,
                                      juce::UndoManager& um)
    : beginMarker ("B", [this] (auto&, auto&) { dragStarted(); }, [this] (auto& m, auto& e) { dragged (m, e); },
                   [this] (auto& m, auto& e) { dragged (m, e); }),
      endMarker ("E", [this] (auto&, auto&) { dragStarted(); }, [this] (auto& m, auto& e) { dragged (m, e); },
                 [this] (auto& m, auto& e) { dragged (m, e); }),
      slot (s), dataModel (model.getValueTree()), visibleRange (ranges.getValueTree()), undoManager (um)
{
    // A press starts a drag, and both a drag and the release write the position, so the final
    // mouse position is the one kept.
    addAndMakeVisible (beginMarker);
    addAndMakeVisible (endMarker);
    dataModel.addListener (this);
    visibleRange.addListener (this);
}

LoopPointsOverlay::~LoopPointsOverlay()
{
    visibleRange.removeListener (this);
    dataModel.removeListener (this);
}

void LoopPointsOverlay::resized()
{
    // The scales are set before placeMarkers calls setBounds, whose resize of a marker rebuilds
    // its outline at the new scale.
    beginMarker.scale = scale;
    endMarker.scale = scale;
    placeMarkers();
}

void LoopPointsOverlay::placeMarkers()
{
    const auto v = visibleRange.getVisibleRange (slot);
    // An empty range has no place for the markers.
    if (v.getLength() <= 0.0)
    {
        beginMarker.setBounds ({});
        endMarker.setBounds ({});
        return;
    }

    const auto width = juce::roundToInt (14.0f * scale);
    // Maps a time to the marker's left edge, half of its 14-unit width left of the time, so the
    // marker centres on it. Width 700, visible {0, 10}, scale 1 and time 2 give 140 - 7 = 133.
    const auto x = [&] (double t) { return juce::roundToInt (getWidth() * (t - v.getStart()) / v.getLength() - 7.0 * scale); };
    const auto loop = dataModel.loopPointsSeconds[(size_t) slot].get();
    beginMarker.setBounds (x (loop.getStart()), 0, width, getHeight());
    endMarker.setBounds (x (loop.getEnd()), 0, width, getHeight());
}

void LoopPointsOverlay::loopPointsSecondsChanged (int s, juce::Range<double>)
{
    if (s == slot)
        placeMarkers();
}

void LoopPointsOverlay::visibleRangeChanged (int s, juce::Range<double>)
{
    if (s == slot)
        placeMarkers();
}

void LoopPointsOverlay::dragStarted()
{
    dragStartRange = dataModel.loopPointsSeconds[(size_t) slot].get();
    // Makes each drag one undo transaction that covers every write the drag makes.
    undoManager.beginNewTransaction();
}

void LoopPointsOverlay::dragged (LoopPointMarker& marker, const juce::MouseEvent& e)
{
    const auto v = visibleRange.getVisibleRange (slot);
    if (getWidth() <= 0)
        return;

    // The event arrives in the marker's coordinates, and converting it to the overlay's gives a
    // position across the visible range.
    const auto x = (double) e.getEventRelativeTo (this).position.x;
    const auto t = v.getStart() + v.getLength() * x / getWidth();
    // Only the dragged marker moves, and the other keeps its value from the press, not from the
    // previous move.
    const auto start = &marker == &beginMarker ? t : dragStartRange.getStart();
    auto end = &marker == &endMarker ? t : dragStartRange.getEnd();
    // The end never comes before the start: with {1, 3} at the press, dragging B to 4 gives {4,
    // 4}, and dragging E to 0.5 gives {1, 1}.
    end = juce::jmax (start, end);
    dataModel.setLoopPointsSeconds (slot, { start, end }, &undoManager);
}

//==============================================================================
Ruler::Ruler (int s, const juce::ValueTree& visibleRanges) : slot (s), visibleRange (visibleRanges)
{
    setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
    visibleRange.addListener (this);
}

Ruler::~Ruler() { visibleRange.removeListener (this); }

void Ruler::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    juce::Colour bg (0xff222222);
    // Takes the colour scheme's widget background when the look and feel is V4, and otherwise a
    // dark grey.
    if (auto* v4 = dynamic_cast<juce::LookAndFeel_V4*> (&getLookAndFeel()))
        bg = v4->getCurrentColourScheme().getUIColour (juce::LookAndFeel_V4::ColourScheme::widgetBackground);

    g.setGradientFill (juce::ColourGradient::vertical (bg.brighter(), 0.0f, bg.darker(), (float) getHeight()));
    g.fillAll();
    g.setColour (bg.brighter());
    // A bright line over a dark one bevels the top edge.
    g.drawHorizontalLine (0, 0.0f, w);
    g.setColour (bg.darker());
    g.drawHorizontalLine (1, 0.0f, w);

    const auto division = 50.0 * scale;
    g.setFont (12.0f * scale);
    for (const auto& tick : ticks (visibleRange.getVisibleRange (slot), w, scale))
    {
        g.setColour (juce::Colour (0xffd3d3d3));
        // The label starts 3 units right of its tick and may run one division wide.
        const auto left = juce::roundToInt (tick.x) + juce::roundToInt (3.0f * scale);
        g.drawText (tick.label,
                    juce::Rectangle<int> (juce::Point<int> (left, 0), juce::Point<int> (juce::roundToInt (tick.x + division), getHeight())),
                    juce::Justification::centredLeft, false);
        // The tick line starts 2 units down and is skipped when that would leave it no height.
        if (2.0f * scale < (float) getHeight())
            g.fillRect ((float) juce::roundToInt (tick.x), 2.0f * scale, 1.0f, (float) getHeight() - 2.0f * scale);
    }
}

std::vector<Ruler::Tick> Ruler::ticks (juce::Range<double> v, float width, float scale)
{
    std::vector<Tick> result;
    const auto division = 50.0 * scale;
    // Each label needs at least 50 units, so maxDivisions is how many fit. The negated comparison
    // below also rejects NaN.
    const auto maxDivisions = width / division;
    // An empty range (or no room) has no ticks; the loop below would never end.
    if (v.getLength() <= 0.0 || ! (maxDivisions > 0.0))
        return result;

    // Rounds the seconds per division up to a power of ten. Width 500 at scale 1 fits 10
    // divisions, so a visible {0, 3} needs 0.3 s each, e = ceil(-0.52) = 0, and ticks fall every 1
    // s at 0, 1 and 2, at x = 0, 166.7 and 333.3.
    const auto e = std::ceil (std::log10 (v.getLength() / maxDivisions));
    const auto magnitude = std::pow (10.0, e);
    // The stream's precision counts significant digits in its default notation, here |e| + 2 *
    // scale, which is 2 in the example above.
    const auto digits = juce::roundToInt (std::abs (e) + 2.0 * scale);

    // k starts at the first multiple of the magnitude at or after the range's start and stops
    // before the range's end.
    for (auto k = std::ceil (v.getStart() / magnitude); k * magnitude < v.getEnd(); k += 1.0)
    {
        const auto time = k * magnitude;
        std::ostringstream text;
        text.precision (digits);
        text << time;
        result.push_back ({ (time - v.getStart()) * width / v.getLength(), text.str() });
    }
    return result;
}

void Ruler::mouseDown (const juce::MouseEvent& e)
{
    // Remembers the range and the time under the press, so each drag step is computed from them
    // and not from the previous step.
    rangeAtMouseDown = visibleRange.getVisibleRange (slot);
    if (getWidth() > 0)
        timeAtMouseDown = rangeAtMouseDown.getStart() + e.x * rangeAtMouseDown.getLength() / getWidth();
}

void Ruler::mouseDrag (const juce::MouseEvent& e)
{
    if (getWidth() <= 0)
        return;
    const auto dy = juce::roundToInt (e.position.y - e.mouseDownPosition.y);
    // Dragging down 100 pixels halves the length, which zooms in, and dragging up 100 pixels
    // doubles it. Horizontal movement pans.
    const auto factor = std::pow (2.0, dy / 100.0);
    const auto length = juce::jmax (minimumVisibleSeconds, rangeAtMouseDown.getLength() / factor);
    // The start is chosen so the pressed time stays under the cursor. Visible {0, 8}, width 400
    // and a press at x 100 (time 2), followed by a drag 100 pixels down at x 100, give length 4
    // and start 2 - 1 = 1, so {1, 5}.
    const auto start = timeAtMouseDown - e.position.x * length / getWidth();
    // With no undo manager, zooming and scrolling are not undoable, and the model fits the range
    // into the total.
    visibleRange.setVisibleRange (slot, { start, start + length }, nullptr);
}

void Ruler::visibleRangeChanged (int s, juce::Range<double>)
{
    if (s == slot)
        repaint();
}

//==============================================================================
WaveformEditor::WaveformEditor (int s, const juce::ValueTree& model, const juce::ValueTree& visibleRanges,
                                juce::UndoManager& undoManager, std::function<float (int)> positionProvider)
    : slot (s), dataModel (model), visibleRange (visibleRanges), waveform (s, model, visibleRanges),
      playback (s, visibleRanges, std::move (positionProvider)), loopPoints (s, dataModel, visibleRange, undoManager),
      ruler (s, visibleRanges)
{
    addAndMakeVisible (waveform);
    // Sent to the back so the overlays draw over the waveform.
    waveform.toBack();
    addAndMakeVisible (playback);
    // Added hidden, and loopModeChanged shows it.
    addChildComponent (loopPoints);
    loopPoints.setAlwaysOnTop (true);
    addAndMakeVisible (ruler);
    dataModel.addListener (this);
}

WaveformEditor::~WaveformEditor() { dataModel.removeListener (this); }

void WaveformEditor::resized()
{
    // The scale grows with the width: 500 pixels give 500 / 250 * 0.8 = 1.6 and a ruler 32 pixels
    // tall.
    const auto s = (float) getWidth() / 250.0f * 0.8f;
    ruler.scale = s;
    loopPoints.scale = s;
    const auto h = juce::jmin (getHeight(), juce::roundToInt (20.0f * s));
    ruler.setBounds (0, 0, getWidth(), h);
    for (auto* c : { (juce::Component*) &waveform, (juce::Component*) &playback, (juce::Component*) &loopPoints })
        c->setBounds (0, h, getWidth(), getHeight() - h);
    // setBounds calls resized only when the size changes, so this call lets the markers take the
    // new scale in every case.
    loopPoints.resized();
}

void WaveformEditor::sampleReaderChanged (int s, std::shared_ptr<AudioFormatReaderFactory>)
{
    if (s != slot)
        return;
    // A new sample shows whole: the total becomes its length (0 when negative) and the visible
    // range all of it, and neither write is undoable.
    const auto length = juce::jmax (0.0, dataModel.getSampleLengthSeconds (slot));
    visibleRange.setTotalRange (slot, { 0.0, length }, nullptr);
    visibleRange.setVisibleRange (slot, { 0.0, length }, nullptr);
}

void WaveformEditor::loopModeChanged (int s, LoopMode mode)
{
    // The loop markers show only in a looping mode.
    if (s == slot)
        loopPoints.setVisible (mode != LoopMode::none);
}
