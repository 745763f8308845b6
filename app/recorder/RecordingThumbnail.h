#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

class GraphDocumentComponent;

// The recorder panel's clock: the elapsed time of the running or last take as hours, minutes,
// seconds and milliseconds. It reads the recorder's count of recorded samples from a timer, so the
// audio thread only advances an atomic counter; no waveform is drawn.
class RecordingThumbnail : public juce::Component,
                           private juce::Timer
{
public:
    // The document gives the interface scale (none: 100 %); recordedSamples is the recorder's count.
    explicit RecordingThumbnail (GraphDocumentComponent* document = nullptr,
                                 const std::atomic<juce::int64>* recordedSamples = nullptr);
    ~RecordingThumbnail() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // The panel runs the clock's timer only while a take records (idle there is nothing new to
    // show); stopping shows the final count once.
    void setRunning (bool shouldRun);
    bool isRunning() const { return isTimerRunning(); }

    // "hh:mm:ss:mmm" for a sample count; zeros without a rate. Hours grow past 99.
    static juce::String getTimeText (juce::int64 samples, double samplesPerMillisecond);

    // The clock's typeface, made once from the embedded font and shared.
    static juce::Typeface::Ptr getClockTypeface();

    const std::atomic<juce::int64>* recordedSamples;
    juce::Font font;
    juce::Colour textColour { 0xff323632 };
    // The take's sample rate / 1000; set by the panel when a take starts.
    double samplesPerMillisecond = 0.0;

private:
    void timerCallback() override;
    juce::int64 readSamples() const;

    GraphDocumentComponent* document;
    juce::String shownText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RecordingThumbnail)
};
