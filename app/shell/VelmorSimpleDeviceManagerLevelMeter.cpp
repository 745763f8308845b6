/*
 * Turns peak samples gathered by the audio side into a bar and a clip mark. readPeak takes the
 * latest peak and zeroes it. That peak comes either from one entry of a player table, chosen by
 * meterType and channelIndex, or as the average of the enabled Kestle meters that
 * setProcessorManager added. timerWakeup converts it to dB and pixels, lets the bar fall gradually
 * and repaints only the span that changed. The held peaks, read by getPeakValue, drive the clip
 * mark and are cleared by resetPeakMeter or a click. Until resized runs, length and pixelsPerDb
 * are zero and the bar stays empty.
 */
#include "shell/VelmorSimpleDeviceManagerLevelMeter.h"

#include "base/ShowingOnScreen.h"

#include "engine/GraphEditorPanel.h"
#include "engine/InternalPlugins.h"
#include "mixer/GraphDocumentComponent.h"
#include "shell/HostStartup.h"

namespace
{
// The bottom of the scale: silence and anything quieter reads as this value, and resized spreads
// the bar's length over the 64 dB above it.
constexpr float floorDb = -64.0f;
} // namespace

VelmorSimpleDeviceManagerLevelMeter::VelmorSimpleDeviceManagerLevelMeter (VelmorAudioProcessorPlayer& p, int type, int channel,
                                                                          GraphDocumentComponent* doc, std::function<void()> reset)
    : player (p), document (doc), meterType (type), channelIndex (channel), onReset (std::move (reset))
{
    // Holding the player's meter for the device-channel kinds keeps the player feeding it for as
    // long as this meter lives.
    if (meterType >= 5 && meterType <= 8)
        playerMeter = player.getLevelMeter (meterType);
}

VelmorSimpleDeviceManagerLevelMeter::~VelmorSimpleDeviceManagerLevelMeter()
{
    // The application object can be absent at shutdown, so it is only asked to drop this listener
    // when present.
    if (auto* app = getAppIfAvailable())
        app->darkModeListeners.remove (this);
    kestleMeters.clear();
}

//==============================================================================
float VelmorSimpleDeviceManagerLevelMeter::readPeak()
{
    if (readsKestleMeters())
    {
        float sum = 0.0f;
        int enabled = 0;
        // Both bounds hold: there are at most eight channel flags, and only as many meters as
        // setProcessorManager added.
        for (size_t i = 0; i < kestleMeters.size() && i < channelEnabled.size(); ++i)
        {
            if (! channelEnabled[i])
                continue;
            ++enabled;
            // A meter its processor no longer holds is fed by nobody.
            if (kestleMeters[i]->getReferenceCount() >= 2)
                sum += kestleMeters[i]->peak.exchange (0.0f);
        }
        // Disabled channels don't count, and an orphaned enabled meter adds zero: two enabled
        // meters, one at 0.8 and one orphaned, give 0.8 / 2 = 0.4.
        return enabled > 0 ? std::min (sum / (float) enabled, 1.0f) : 0.0f;
    }

    if (channelIndex < 0)
        return 0.0f;

    const auto index = (size_t) channelIndex;
    // An index beyond the table reads as silence; exchange zeroes the entry, so each peak is
    // counted once.
    const auto take = [index] (auto& peaks) { return index < peaks.size() ? peaks[index].exchange (0.0f) : 0.0f; };
    switch (meterType)
    {
        case 5: return take (player.getMicInLevelMeter().peaks);
        case 6:
        case 7: return take (player.getApplicationLevelMeter (meterType).peaks);
        case 8: return take (player.getMonitorLevelMeter().peaks);
        default: return 0.0f;
    }
}

std::atomic<float>* VelmorSimpleDeviceManagerLevelMeter::heldPeakOfChannel() const
{
    if (channelIndex < 0)
        return nullptr;

    const auto index = (size_t) channelIndex;
    const auto entry = [index] (auto& holds) -> std::atomic<float>* { return index < holds.size() ? &holds[index] : nullptr; };
    switch (meterType)
    {
        case 5: return entry (player.getMicInLevelMeter().peakHolds);
        case 6:
        case 7: return entry (player.getApplicationLevelMeter (meterType).peakHolds);
        // Kind 8 and unknown kinds have no held entry, so they read a held peak of 0, show no clip
        // mark, and clearing their hold does nothing.
        default: return nullptr;
    }
}

float VelmorSimpleDeviceManagerLevelMeter::getPeakValue() const
{
    if (! readsKestleMeters())
    {
        auto* held = heldPeakOfChannel();
        return held != nullptr ? held->load() : 0.0f;
    }

    float sum = 0.0f;
    int enabled = 0;
    for (size_t i = 0; i < kestleMeters.size() && i < channelEnabled.size(); ++i)
        if (channelEnabled[i])
        {
            ++enabled;
            sum += kestleMeters[i]->peakHold.load();
        }
    return enabled > 0 ? std::min (sum / (float) enabled, 1.0f) : 0.0f;
}

void VelmorSimpleDeviceManagerLevelMeter::clearHeldPeaks()
{
    if (readsKestleMeters())
    {
        for (size_t i = 0; i < kestleMeters.size() && i < channelEnabled.size(); ++i)
            if (channelEnabled[i])
                kestleMeters[i]->peakHold.store (0.0f);
    }
    else if (auto* held = heldPeakOfChannel())
    {
        held->store (0.0f);
    }
}

void VelmorSimpleDeviceManagerLevelMeter::clearShown()
{
    lastShownLevel = 0;
    lastDb = floorDb;
    repaint();
}

//==============================================================================
void VelmorSimpleDeviceManagerLevelMeter::timerWakeup()
{
    // A hidden meter skips the read, so the player's peak waits until the meter shows again; the
    // bar restarts from empty.
    if (! pravel::ui::isShowing (*this))
    {
        shownLevel = 0;
        return;
    }

    // std::min keeps a NaN, which then fails p > 0 and reads as silence; infinity becomes full scale.
    const auto p = std::min (readPeak(), 1.0f);
    // A peak of 0.5 gives about -6 dB and 0.01 gives -40 dB; anything below about 0.00063 clamps
    // to -64 dB.
    currentDb = p > 0.0f ? std::max (20.0f * std::log10 (p), floorDb) : floorDb;

    // With length 200, pixelsPerDb is 3.125, so -32 dB gives 200 - 100 = 100 pixels and 0 dB the
    // full 200.
    auto n = juce::roundToInt (std::max (0.0f, std::min ((float) length, (float) length + pixelsPerDb * currentDb)));
    // A higher value shows at once; a lower one moves a quarter of the way down per tick: from 100
    // toward 20, it shows (20 + 300) / 4 = 80.
    if (n < shownLevel)
        n = shownLevel <= 0 ? 0 : (n + 3 * shownLevel) / 4;
    shownLevel = n;

    // Nothing visible changed, so no repaint is made.
    if (n == lastShownLevel && std::abs (currentDb - lastDb) <= 0.01f)
        return;

    // Crossing -0.1 dB either way also changes the clip mark at the far end.
    const auto crossedTop = (currentDb > -0.1f) != (lastDb > -0.1f);
    const auto from = std::min (n, lastShownLevel);
    // The repainted span runs between the old and new bar ends, or on to the clip mark at length +
    // edge when the level crossed the top.
    const auto to = crossedTop ? length + edge : std::max (n, lastShownLevel);
    lastShownLevel = n;
    lastDb = currentDb;
    repaint (barArea (from, to + 1));
}

void VelmorSimpleDeviceManagerLevelMeter::resetPeakMeter()
{
    clearHeldPeaks();
    clearShown();
}

void VelmorSimpleDeviceManagerLevelMeter::mouseDown (const juce::MouseEvent&)
{
    clearHeldPeaks();
    clearShown();
    if (onReset)
        onReset();
}

void VelmorSimpleDeviceManagerLevelMeter::setProcessorManager (GraphEditorPanel* newPanel)
{
    panel = newPanel;
    if (panel == nullptr)
        return;

    // Without a panel, a Kestle plugin, or an inner processor of that type, the meter keeps what
    // it has; each successful call appends one meter.
    auto* plugin = panel->getMainInternalPlugin (GraphEditorPanel::kestleGainPlugin);
    auto* kestle = dynamic_cast<KestleGainProcessor*> (plugin != nullptr ? plugin->getInnerProcessor() : nullptr);
    if (kestle == nullptr)
        return;

    if (meterType == 0)
        kestleMeters.push_back (kestle->levelMeterLeft);
    else if (meterType == 1)
        kestleMeters.push_back (kestle->levelMeterRight);
    else if (meterType == 5)
        kestleMeters.push_back (kestle->levelMeterStereo);
}

void VelmorSimpleDeviceManagerLevelMeter::darkModeInternalChanged (bool isDark)
{
    backgroundColour = juce::Colour (isDark ? 0xff383501 : 0xffdce0e0);
    // Kinds 5 to 7 keep their current level colour; every other kind takes the mode's colour.
    if (meterType < 5 || meterType > 7)
        levelColour = juce::Colour (isDark ? 0xfffba706 : 0xff68cd57);
    repaint();
}

//==============================================================================
void VelmorSimpleDeviceManagerLevelMeter::resized()
{
    // applicationScale is a percentage: 200 gives s = 2, an edge of 6 pixels and a horizontal
    // soundboard bar 54 pixels thick.
    const auto s = document != nullptr ? document->applicationScale / 100.0f : 1.0f;
    edge = juce::roundToInt (3.0f * s);
    // The last edge pixels along the length are kept for the clip mark.
    length = (orientation == 1 ? getWidth() : getHeight()) - edge;
    pixelsPerDb = (float) length / 64.0f;
    barThickness = ! readsKestleMeters() ? juce::roundToInt (3.0f * s)
                   : orientation == 1    ? juce::roundToInt (27.0f * s)
                                         : juce::roundToInt (8.0f * s);
    // Resetting lastDb makes the next tick repaint even at an unchanged level, unless that level
    // is the floor.
    lastDb = floorDb;
    repaint();
}

juce::Rectangle<int> VelmorSimpleDeviceManagerLevelMeter::barArea (int from, int to) const
{
    if (orientation == 1)
        return { from, 0, to - from, getHeight() };
    // Vertical bars grow from the bottom, so the span from 10 to 30 is 20 rows tall and ends 10
    // pixels above the bottom edge.
    return { 0, getHeight() - to, getWidth(), to - from };
}

void VelmorSimpleDeviceManagerLevelMeter::paint (juce::Graphics& g)
{
    if (drawBackground)
    {
        g.setColour (backgroundColour);
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
    }

    g.setColour (levelColour.withMultipliedAlpha (dimmed ? 0.6f : 1.0f));
    if (orientation == 1)
        g.fillRect (0, 0, shownLevel, barThickness);
    else
        g.fillRect (0, getHeight() - shownLevel, barThickness, shownLevel);

    // The clip mark follows the held peak, not the current level, so it stays until cleared.
    if (getPeakValue() >= 0.999f)
    {
        g.setColour (clipColour);
        if (orientation == 1)
            g.fillRect (getWidth() - edge, 0, edge, barThickness);
        else
            g.fillRect (0, 0, barThickness, edge);
    }
}
