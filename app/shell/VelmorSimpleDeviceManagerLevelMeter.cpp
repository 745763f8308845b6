#include "shell/VelmorSimpleDeviceManagerLevelMeter.h"

#include "engine/GraphEditorPanel.h"
#include "engine/InternalPlugins.h"
#include "shell/HostStartup.h"

VelmorSimpleDeviceManagerLevelMeter::VelmorSimpleDeviceManagerLevelMeter (VelmorAudioProcessorPlayer& p, int type, int channel,
                                                                          GraphDocumentComponent* doc, std::function<void()> reset)
    : player (p), document (doc), meterType (type), channelIndex (channel), onReset (std::move (reset))
{
    if (meterType >= 5 && meterType <= 8)
        playerMeter = player.getLevelMeter (meterType);
}

VelmorSimpleDeviceManagerLevelMeter::~VelmorSimpleDeviceManagerLevelMeter()
{
    if (auto* app = getAppIfAvailable())
        app->darkModeListeners.remove (this);
}

float VelmorSimpleDeviceManagerLevelMeter::readPeak()
{
    if (! kestleMeters.empty())
    {
        float sum = 0.0f;
        int enabled = 0;
        for (size_t i = 0; i < kestleMeters.size() && i < channelEnabled.size(); ++i)
        {
            if (! channelEnabled[i])
                continue;
            ++enabled;
            if (kestleMeters[i]->getReferenceCount() >= 2)
                sum += kestleMeters[i]->peak.exchange (0.0f);
        }
        return enabled > 0 ? std::min (sum / (float) enabled, 1.0f) : 0.0f;
    }

    if (channelIndex < 0)
        return 0.0f;

    const auto index = (size_t) channelIndex;
    switch (meterType)
    {
        case 5:
        {
            auto& meter = player.getMicInLevelMeter();
            return index < meter.peaks.size() ? meter.peaks[index].exchange (0.0f) : 0.0f;
        }
        case 6:
        case 7:
        {
            auto& meter = player.getApplicationLevelMeter (meterType);
            return index < meter.peaks.size() ? meter.peaks[index].exchange (0.0f) : 0.0f;
        }
        case 8:
        {
            auto& meter = player.getMonitorLevelMeter();
            return index < meter.peaks.size() ? meter.peaks[index].exchange (0.0f) : 0.0f;
        }
        default:
            if (auto* meter = player.getLevelMeter (meterType))
                return meter->peak.exchange (0.0f);
            return 0.0f;
    }
}

void VelmorSimpleDeviceManagerLevelMeter::timerWakeup()
{
    const auto p = std::min (readPeak(), 1.0f);
    const auto db = p > 0.0f ? std::max (20.0f * std::log10 (p), -64.0f) : -64.0f;
    if (std::abs (db - shownDb) > 0.01f)
    {
        shownDb = db;
        repaint();
    }
}

void VelmorSimpleDeviceManagerLevelMeter::resetPeakMeter()
{
    for (auto& meter : kestleMeters)
        meter->peakHold = 0.0f;
    shownDb = -64.0f;
    repaint();
}

void VelmorSimpleDeviceManagerLevelMeter::setProcessorManager (GraphEditorPanel* newPanel)
{
    panel = newPanel;
    if (panel == nullptr)
        return;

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

void VelmorSimpleDeviceManagerLevelMeter::mouseDown (const juce::MouseEvent&)
{
    resetPeakMeter();
    if (onReset)
        onReset();
}

void VelmorSimpleDeviceManagerLevelMeter::darkModeInternalChanged (bool isDark)
{
    backgroundColour = juce::Colour (isDark ? 0xff383501 : 0xffdce0e0);
    if (meterType < 5 || meterType > 7)
        levelColour = juce::Colour (isDark ? 0xfffba706 : 0xff68cd57);
    repaint();
}

void VelmorSimpleDeviceManagerLevelMeter::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    g.setColour (backgroundColour);
    g.fillRoundedRectangle (area, 4.0f);

    const auto fraction = (shownDb + 64.0f) / 64.0f;
    g.setColour (levelColour.withMultipliedAlpha (dimmed ? 0.6f : 1.0f));
    if (area.getHeight() > area.getWidth())
        g.fillRect (area.withTop (area.getBottom() - area.getHeight() * fraction));
    else
        g.fillRect (area.withWidth (area.getWidth() * fraction));
}
