#pragma once

// A small strip kind built the way the real kinds build theirs: a real plug-in panel of its kind
// with its Kestle node on the session graph, and every shared widget set up through the builders.

#include "PanelTestSupport.h"

#include "engine/VelmorAudioProcessorPlayer.h"
#include "mixer/GraphDocumentComponent.h"
#include "tracks/Track.h"

class TrackSettingsDialog;

namespace trackstest
{
class TestStrip : public Track
{
public:
    // kind: eTrackTypeApplication, eTrackTypeInput, eTrackTypeMonitor or eTrackTypeSampler.
    TestStrip (eTrackType kind, int index, GraphDocumentComponent&, VelmorAudioProcessorPlayer&, PluginGraph&);

    void updateOutputVolume (double value, bool flag) override
    {
        outputVolumeValues.push_back (value);
        lastOutputFlag = flag;
    }
    void showLufsPluginWindow() override
    {
        ++windowOpenings;
        Track::showLufsPluginWindow();
    }
    void updateMeterIsOn (bool flag) override
    {
        ++meterIsOnUpdates;
        Track::updateMeterIsOn (flag);
    }
    void resized() override;

    juce::String prefix;
    std::vector<double> outputVolumeValues;
    bool lastOutputFlag = false;
    int windowOpenings = 0;
    int meterIsOnUpdates = 0;
};

// The base fixture: an application with its main window, a session graph, the mixer document and a player.
class StripSession : public paneltest::PanelSession
{
protected:
    StripSession();
    ~StripSession() override;

    std::unique_ptr<TestStrip> makeStrip (eTrackType kind, int index = 0);
    KestleGainProcessor& kestleOf (Track&);
    float parameter (Track&, int index);
    void setDarkMode (bool dark);

    // A strip of 104 x 426 drawn four times side by side: light and dark, each in both views. The
    // strip's view state after each switch goes into viewStates when given, and afterEachSwitch runs
    // then.
    juce::Image stripViewsSheet (Track&, std::vector<int>* viewStates = nullptr, std::function<void()> afterEachSwitch = {});

    // The strip drawn in light mode by the application's look-and-feel at the strip's scale, over
    // the mixer's light panel; written under the name given.
    juce::Image lightModePicture (Track&, const juce::String& pictureName);
    // Checks, in light mode with the strip's own name band, that the pan scale ("L" and "R" at its
    // ends) and the name band's pencil stand out from what lies behind them by at least
    // minDifference in luminance; returns the strip's picture.
    juce::Image expectLightModeScaleAndPencilVisible (Track&, float minDifference, const juce::String& pictureName);

    std::unique_ptr<GraphDocumentComponent> mixer;
    std::unique_ptr<VelmorAudioProcessorPlayer> player;
};

// True when the two pictures draw the same pixels.
bool samePicture (const juce::Drawable* a, const juce::Drawable* b);

// The settings dialog in the open call-out; null when none is open.
TrackSettingsDialog* findTrackSettingsDialog();

// Asks every open call-out to close (they go on the next turns of the message loop).
void closeCallOuts();

// Relative luminance (0 black .. 1 white) of an opaque colour.
float luminanceOf (juce::Colour);
// The largest luminance difference between a pixel of the picture inside the area and the colour:
// how well whatever is drawn there stands out from that background.
float largestLuminanceDifference (const juce::Image&, juce::Rectangle<int> area, juce::Colour background);

// Writes a picture as PNG over whatever the file held.
void writePicture (const juce::Image&, const juce::File&);
} // namespace trackstest
