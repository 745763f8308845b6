/*
 * Declares a slot's sample editor: a waveform drawn from an audio thumbnail, a timer-driven
 * playback line, two draggable loop-point markers and a time ruler, held together by
 * WaveformEditor. Each part is made for one slot index and keeps its own DataModel or
 * VisibleRangeDataModel. Each part implements those models' Listener interfaces, so changes to the
 * sample reader, loop points or visible range reach it through private callbacks. Loop-point edits
 * go through an UndoManager that the caller owns.
 */
#pragma once

#include "sampler/DataModel.h"
#include "sampler/VisibleRangeDataModel.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// The slot's sample as a waveform.
class WaveformView : public juce::Component,
                     private juce::ChangeListener,
                     private DataModel::Listener,
                     private VisibleRangeDataModel::Listener
{
public:
    WaveformView (int slot, const juce::ValueTree& model, const juce::ValueTree& visibleRanges);
    ~WaveformView() override;

    void paint (juce::Graphics& g) override;
    const juce::AudioThumbnail& getThumbnail() const { return thumbnail; }

private:
    // Any change broadcast it hears triggers a full repaint; the thumbnail is the only broadcaster
    // this class holds.
    void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }
    void sampleReaderChanged (int slot, std::shared_ptr<AudioFormatReaderFactory> factory) override;
    void visibleRangeChanged (int slot, juce::Range<double>) override;

    int slot;
    DataModel dataModel;
    VisibleRangeDataModel visibleRange;
    // AudioThumbnail takes a cache when it is built, and members are built in declaration order,
    // so this cache must stay above thumbnail; it stores up to four thumbnails.
    juce::AudioThumbnailCache thumbnailCache { 4 };
    juce::AudioThumbnail thumbnail;
    juce::int64 hashCounter = 0;
};

// The red line at the slot's playback position.
class PlaybackPositionOverlay : public juce::Component, private juce::Timer, private VisibleRangeDataModel::Listener
{
public:
    PlaybackPositionOverlay (int slot, const juce::ValueTree& visibleRanges, std::function<float (int)> provider);
    ~PlaybackPositionOverlay() override;

    void paint (juce::Graphics& g) override;

private:
    // Each tick repaints the whole overlay, so the line moves only while the timer runs.
    void timerCallback() override { repaint(); }
    void visibleRangeChanged (int s, juce::Range<double>) override;

    int slot;
    VisibleRangeDataModel visibleRange;
    std::function<float (int)> provider;
};

class LoopPointMarker : public juce::Component
{
public:
    using MouseCallback = std::function<void (LoopPointMarker&, const juce::MouseEvent&)>;

    LoopPointMarker (juce::String label, MouseCallback onDown, MouseCallback onDrag, MouseCallback onUp);

    void paint (juce::Graphics& g) override;
    void resized() override;
    // Only points inside the drawn outline count as hits, so clicks beside the marker reach the
    // components underneath.
    bool hitTest (int x, int y) override { return outline.contains ((float) x, (float) y); }
    // Each callback is called unchecked and is passed the marker itself, so one handler can serve
    // both markers; all three must be set.
    void mouseDown (const juce::MouseEvent& e) override { onMouseDown (*this, e); }
    void mouseDrag (const juce::MouseEvent& e) override { onMouseDrag (*this, e); }
    void mouseUp (const juce::MouseEvent& e) override { onMouseUp (*this, e); }

    float scale = 1.0f;

private:
    juce::String label;
    juce::Path outline;
    MouseCallback onMouseDown, onMouseDrag, onMouseUp;
};

// The two draggable loop points; one drag is one undo step.
class LoopPointsOverlay : public juce::Component, private DataModel::Listener, private VisibleRangeDataModel::Listener
{
public:
    LoopPointsOverlay (int slot, const DataModel& model, const VisibleRangeDataModel& visibleRanges,
                       juce::UndoManager& undoManager);
    ~LoopPointsOverlay() override;

    void resized() override;

    float scale = 1.0f;
    LoopPointMarker beginMarker, endMarker;

private:
    void loopPointsSecondsChanged (int s, juce::Range<double>) override;
    void visibleRangeChanged (int s, juce::Range<double>) override;
    void placeMarkers();
    void dragStarted();
    void dragged (LoopPointMarker& marker, const juce::MouseEvent& e);

    int slot;
    DataModel dataModel;
    VisibleRangeDataModel visibleRange;
    // Held by reference, so the undo manager must outlive this overlay.
    juce::UndoManager& undoManager;
    juce::Range<double> dragStartRange;
};

// Time ruler; a vertical drag zooms around the time under the mouse, a horizontal one scrolls.
class Ruler : public juce::Component, private VisibleRangeDataModel::Listener
{
public:
    static constexpr double minimumVisibleSeconds = 0.12;

    Ruler (int slot, const juce::ValueTree& visibleRanges);
    ~Ruler() override;

    void paint (juce::Graphics& g) override;
    // The scale follows the width: 250 pixels give 0.8 and 500 pixels give 1.6.
    void resized() override { scale = (float) getWidth() / 250.0f * 0.8f; }
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;

    float scale = 1.0f;

    struct Tick
    {
        double x;
        juce::String label;
    };
    // The ticks over a visible range; none for an empty range.
    static std::vector<Tick> ticks (juce::Range<double> visible, float width, float scale);

private:
    void visibleRangeChanged (int s, juce::Range<double>) override;

    int slot;
    VisibleRangeDataModel visibleRange;
    juce::Range<double> rangeAtMouseDown;
    double timeAtMouseDown = 0.0;
};

// A slot's waveform with its ruler, playback line and loop points.
class WaveformEditor : public juce::Component, private DataModel::Listener
{
public:
    WaveformEditor (int slot, const juce::ValueTree& model, const juce::ValueTree& visibleRanges,
                    juce::UndoManager& undoManager, std::function<float (int)> positionProvider);
    ~WaveformEditor() override;

    void resized() override;

    // These return references to members, valid only while the editor lives.
    LoopPointsOverlay& getLoopPointsOverlay() { return loopPoints; }
    WaveformView& getWaveformView() { return waveform; }
    Ruler& getRuler() { return ruler; }

private:
    void sampleReaderChanged (int s, std::shared_ptr<AudioFormatReaderFactory>) override;
    void loopModeChanged (int s, LoopMode mode) override;

    // Members are built in this order, so dataModel and visibleRange exist before the child views
    // that follow them.
    int slot;
    DataModel dataModel;
    VisibleRangeDataModel visibleRange;
    WaveformView waveform;
    PlaybackPositionOverlay playback;
    LoopPointsOverlay loopPoints;
    Ruler ruler;
};
