/*
 * Turns the recorder's shared atomic sample count into an "hh:mm:ss:mmm" clock and draws it. While
 * setRunning(true) keeps the timer going at refreshHz, timerCallback formats the count and
 * repaints only when the text changed. paint formats the count again, so the repaint that
 * setRunning(false) requests shows the final value. resized sizes the font from the document's
 * scale and narrows it until a full time fits.
 */
#include "recorder/RecordingThumbnail.h"

#include "mixer/GraphDocumentComponent.h"

#include <BinaryData.h>

#include <cmath>

namespace
{
constexpr int refreshHz = 30;
}

RecordingThumbnail::RecordingThumbnail (GraphDocumentComponent* doc, const std::atomic<juce::int64>* samples)
    : recordedSamples (samples), document (doc)
{
    // Until the first tick or paint, the clock reads all zeros.
    shownText = getTimeText (0, 0.0);
}

void RecordingThumbnail::setRunning (bool shouldRun)
{
    if (shouldRun)
        startTimerHz (refreshHz);
    else
        stopTimer();
    repaint();
}

RecordingThumbnail::~RecordingThumbnail()
{
    stopTimer();
}

juce::Typeface::Ptr RecordingThumbnail::getClockTypeface()
{
    static juce::Typeface::Ptr typeface = juce::Typeface::createSystemTypefaceFor (BinaryData::DejaVuSans_ttf,
                                                                                  (size_t) BinaryData::DejaVuSans_ttfSize);
    return typeface;
}

juce::String RecordingThumbnail::getTimeText (juce::int64 samples, double samplesPerMillisecond)
{
    juce::int64 elapsed = 0;
    // With no samples or no rate set yet (samplesPerMillisecond still 0.0), elapsed stays 0 and
    // the text is "00:00:00:000".
    if (samples > 0 && samplesPerMillisecond > 0.0)
        // The exact rate; the small allowance keeps a whole second at 44.1 kHz from reading 999 ms.
        elapsed = (juce::int64) std::floor ((double) samples / samplesPerMillisecond + 1.0e-6);

    const auto pad = [] (juce::int64 v, int digits) { return juce::String (v).paddedLeft ('0', digits); };
    // Each field is a quotient and remainder of the elapsed milliseconds. For 3723456 ms: hours
    // 3723456/3600000 = 1, minutes 62 % 60 = 2, seconds 3723 % 60 = 3, milliseconds 456, giving
    // "01:02:03:456". Hours are not wrapped, so 2 is only a minimum width.
    return pad (elapsed / 3600000, 2) + ":" + pad ((elapsed / 60000) % 60, 2) + ":" + pad ((elapsed / 1000) % 60, 2)
         + ":" + pad (elapsed % 1000, 3);
}

juce::int64 RecordingThumbnail::readSamples() const
{
    return recordedSamples != nullptr ? recordedSamples->load (std::memory_order_relaxed) : 0;
}

void RecordingThumbnail::timerCallback()
{
    auto text = getTimeText (readSamples(), samplesPerMillisecond);
    if (text != shownText)
    {
        shownText = std::move (text);
        repaint();
    }
}

void RecordingThumbnail::resized()
{
    // applicationScale is a percentage: 150 gives a scale of 1.5 and a 30-point font.
    const auto scale = document != nullptr ? document->applicationScale / 100.0f : 1.0f;
    font = juce::Font (getClockTypeface()).withHeight (20.0f * scale);
    // The embedded face is wider than the clock's design: narrow it until a full time fits.
    const auto widest = font.getStringWidthFloat (getTimeText (0, 0.0));
    // A zero width, before layout, is skipped so the horizontal scale never becomes 0.
    if (getWidth() > 0 && widest > (float) getWidth())
        font.setHorizontalScale ((float) getWidth() / widest);
}

void RecordingThumbnail::paint (juce::Graphics& g)
{
    shownText = getTimeText (readSamples(), samplesPerMillisecond);
    g.setColour (textColour);
    g.setFont (font);
    g.drawText (shownText, getLocalBounds(), juce::Justification::left, true);
}
