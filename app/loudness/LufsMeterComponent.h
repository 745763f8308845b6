/*
 * Declares one loudness-meter view whose kind decides what it draws, which child controls it owns
 * and which readings it takes from the processor set through setProcessor. Geometry fields are
 * derived in resized and refreshed by the poll. The colour tables hold a light and a dark set, and
 * darkModeInternalChanged switches between them. The latched maxima and the two callbacks given to
 * the constructor let the owner hear when the integrated or true-peak maximum changes. The
 * enablements listener callbacks pass platform changes, meter switching and peak resets to this
 * view.
 */
#pragma once

#include "loudness/LUFSProcessor.h"
#include "loudness/LufsLookAndFeels.h"
#include "base/DarkModeInternalListener.h"

#include <array>
#include <functional>

namespace LufsApplication
{
// Declared here only as a name, so the editor pointer below can be held without including its
// header.
class LUFSProcessorEditor;

// One view of a loudness processor: a bar, a readout, a clip lamp, a scale, the platform selector,
// the window title or the window's loudness section, chosen by its kind. Polled by its owner on the
// message thread; reads only through the processor's shared level meter.
class LufsMeterComponent : public juce::Component,
                           public DarkModeInternalListener,
                           public LufsMeterEnablementsListener
{
public:
    // Only one source exists: processorLevelMeter, the processor's own level meter.
    enum levelMeterType : int
    {
        processorLevelMeter = 0
    };

    // The values run from 0 to 32, so there are 33 kinds, which is the length of requiredModes; a
    // kind added here must also get an entry there.
    enum levelMeterKind : int
    {
        momentaryBar = 0,
        shortTermBar,
        integratedBar,
        truePeakBar,
        truePeakLeftBar,
        truePeakRightBar,
        loudnessSection,
        trackTitle,
        shortTermText,
        shortTermMaxText,
        integratedText,
        momentaryText,
        momentaryMaxText,
        loudnessRangeText,
        truePeakText,
        momentaryTruePeakText,
        blank,
        platformSelector,
        dBScale, // kind 18, the dB scale (the name "scale" is the scale factor's)
        channelTruePeakBar,
        peakText,
        peakLeftText,
        peakRightText,
        peakBar,
        peakLeftBar,
        peakRightBar,
        channelPeakBar,
        peakLeftLamp,
        peakRightLamp,
        truePeakLeftLamp,
        truePeakRightLamp,
        momentaryPeakLeftLamp,
        momentaryPeakRightLamp
    };

    // The orientation decides whether a bar grows along the component's height or its width.
    enum levelMeterOrientation : int
    {
        vertical = 0,
        horizontal = 1
    };

    enum levelMeterViewMode : int
    {
        windowView = 0,
        stripView = 1
    };

    // The two callbacks are kept in onMaxIntegratedChanged and onMaxTruePeakChanged; either may be
    // empty.
    LufsMeterComponent (levelMeterType, levelMeterKind, levelMeterOrientation, levelMeterViewMode,
                        std::function<void (float)> onMaxIntegratedChanged, std::function<void (float)> onMaxTruePeakChanged);
    ~LufsMeterComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

    void lufsPlatformChanged() override;
    void lufsMeterEnablementsChanged() override;
    // A reset from the enablements listener always resets the measurement too, not just the
    // displayed peak.
    void resetPeakMeterTriggered() override { resetPeakMeter (true); }
    int getRequiredMeterMode() override;
    void resetProcessor() override;
    void darkModeInternalChanged (bool isDark) override;

    void setProcessor (LUFSProcessor*);
    void updatePlatform (bool);
    void resetPeakMeter (bool resetMeasurement);
    void setMeterKind (levelMeterKind);
    void timerWakeup();
    void updateLufsSection (bool);
    bool getIsPeakValue();
    void setTrackName (const juce::String&);
    void setTrackID (const juce::String&);

    // libebur128 mode bits each kind needs, by kind.
    static const std::array<int, 33> requiredModes;

    levelMeterType meterType;
    levelMeterKind meterKind;
    levelMeterOrientation meterOrientation;
    levelMeterViewMode meterViewMode;
    bool isDarkMode = true;
    unsigned int channelIndex = 0;
    // Shared handle on the processor's meter; every reading this view shows comes through it.
    LUFSProcessor::LevelMeter::Ptr levelMeter;
    LUFSProcessorEditor* editor = nullptr;
    LUFSProcessor* processor = nullptr;
    int shownLength = 0;
    int drawnLength = 0;
    float scale = 1.0f;
    juce::Colour clipColour { 0xffff0000 };

    // Geometry (pixels), written by resized and the poll.
    double fullLength = 0.0;
    // Converts a dB distance into bar pixels, so a marker position is its dB offset times this
    // factor.
    double pixelsPerDecibel = 0.0;
    int barTopY = 0;
    int barSpanX = 0;
    int barSpanY = 0;
    int targetPos = 0;
    int truePeakLimitPos = 0;
    int samplePeakLimitPos = 0;
    int lowZonePos = 0;
    int highZonePos = 0;
    // Pixel positions of the seven scale ticks that drawScale labels.
    std::array<int, 7> tickPositions {};
    int endMarginV = 0;
    int endMarginH = 0;
    int clipMarkerLengthV = 3;
    int clipMarkerLengthH = 3;
    double level = -64.0; // no reading yet: a new bar is empty, not full
    // Starts at the same empty -64 as level, so the first poll compares against an empty bar.
    double previousLevel = -64.0;
    // The part of the component a poll marks for repaint.
    juce::Rectangle<int> dirtyArea;

    // Style and colours; index 0 light, 1 dark.
    bool drawBackground = true;
    bool useZoneColours = true;
    // Both modes use the same background colour.
    std::array<juce::Colour, 2> backgroundColours { juce::Colour (0xff293238), juce::Colour (0xff293238) };
    // [mode][top zone, low zone, middle zone]
    std::array<std::array<juce::Colour, 3>, 2> barColours {
        { { juce::Colour (0xff85ff25), juce::Colour (0x9910e200), juce::Colour (0xcc10e200) },
          { juce::Colour (0xff10e200), juce::Colour (0xff10e200), juce::Colour (0xff10e200) } }
    };
    // Both start equal to the index 0 entries of the tables above.
    juce::Colour currentBackground { 0xff293238 };
    std::array<juce::Colour, 3> currentBar { juce::Colour (0xff85ff25), juce::Colour (0x9910e200), juce::Colour (0xcc10e200) };
    float horizontalScaleFontHeight = 12.0f;
    float verticalScaleFontHeight = 9.0f;
    juce::Colour scaleTextColour { juce::Colours::white };
    // scaleTextColour starts as the dark-mode colour, which matches isDarkMode starting as true.
    juce::Colour scaleTextColourDark { juce::Colours::white };
    juce::Colour scaleTextColourLight { juce::Colours::darkgrey };
    juce::Colour targetTextColour { 0xffe6a201 };
    juce::Colour tickColour { 0xff2d2d2d };
    bool roundedBar = false;
    bool gradientBar = false;
    bool showClipMarker = true;
    float endInset = 0.0f;
    float endInsetScaled = 0.0f;

    std::function<void()> onRightClick;
    std::function<void (float)> onMaxIntegratedChanged;
    std::function<void (float)> onMaxTruePeakChanged;

    juce::Label shortTermValue, truePeakValue, rangeValue, momentaryMaxValue, integratedValue, shortTermMaxValue;

    juce::Rectangle<int> readoutBounds { 0, 0, 55, 25 };
    juce::Rectangle<int> selectorBounds { 0, 0, 55, 25 };
    // Sits at the right end of the 55-pixel selector: it starts at x 45 and is 10 wide, so it ends
    // at 55.
    juce::Rectangle<int> dropDownBounds { 45, 0, 10, 25 };
    // The loudness section's stored child rectangles (design units).
    juce::Rectangle<int> platformBoxBounds, dropDownButtonBounds, resetButtonBounds, resetDrawableBounds, startButtonBounds,
        enableDrawableBounds, rangeValueBounds, integratedValueBounds, shortTermValueBounds, truePeakValueBounds,
        momentaryMaxValueBounds, shortTermMaxValueBounds;

    juce::Colour readoutColour { 0xffafb4b4 };
    juce::Colour warningTextColour { 0xfffba706 };
    juce::Colour readoutTextColour { 0xff000000 };
    juce::Colour clipTextColour { 0xffff0000 };
    juce::TextButton readout;
    // When true, a reset readout shows "-inf" rather than a number.
    bool showInfOnReset = true;

    juce::Label shortTermCaption { "Short Term", "Short Term" }, truePeakCaption { "True Peak", "True Peak" },
        rangeCaption { "Range", "Range" }, momentaryMaxCaption { "Momentary Max", "Momentary Max" },
        momentaryCaption { "Momentary", "Momentary" }, integratedCaption { "Integrated", "Integrated" },
        shortTermMaxCaption { "Short Term Max", "Short Term Max" }, platformCaption { "Platform", "Platform" },
        titleCaption { "Loudness Meter", "Loudness Meter" };
    juce::Label trackNameLabel { "Track name", "track name" };
    juce::Label trackIdLabel { "Track ID", "track ID" };
    juce::TextButton resetButton { "Reset", "Reset to restart measurements" };
    juce::TextButton startButton { "Start", "Enable LUFS meter" };
    std::unique_ptr<juce::DrawableButton> resetDrawableButton, enableLufsDrawableButton, platformDropDownDrawableButton;
    juce::ComboBox platformBox;
    juce::Label platformNameLabel;

    float minIntegrated = 0.0f;
    // Starting limits, in dB, for the integrated and true-peak values that the max-changed
    // callbacks report.
    float maxIntegrated = -14.0f;
    float maxTruePeak = -1.0f;
    float samplePeakLimit = 0.0f;
    float maxShortTerm = 0.0f;

    // Each flag holds its value's over-limit state until a reset clears it.
    bool integratedLatched = false;
    bool truePeakLatched = false;
    bool samplePeakLatched = false;
    bool shortTermMaxLatched = false;

    int scaleMode = 1;
    int scaleStyle = 2;

    LufsProcessorLookAndFeel lookAndFeel;
    LufsProcessorCleanButtonLookAndFeel cleanButtonLookAndFeel;
    LufsProcessorFontLookAndFeel fontLookAndFeel;

    // Width, in pixels, given to the track name label.
    int trackNameWidth = 280;

    // A reading as a readout shows it: rounded to 0.01, printed with one decimal ("-inf" for no value);
    // the peak form reads "-inf" at -64 dB and below.
    static juce::String readoutText (double value);
    static juce::String peakReadoutText (double value);

    // Static tests on a kind value, used to group kinds that share drawing or polling.
    static bool isBarKind (int kind);
    static bool isPeakBarKind (int kind);
    static bool isReadoutKind (int kind);

private:
    void fillPlatformBox();
    void buildLoudnessSection();
    void loudnessSwitchClicked (juce::Button&);
    void notifyResetToAllViews();
    // The readout or lamp part of a poll; false when its switch is off (the poll ends there).
    bool pollReadout();
    bool* latchOfKind (bool forSetMeterKind);
    void drawScale (juce::Graphics&);
    void drawScaleLabel (juce::Graphics&, const juce::String& text, int position);
    // The six value labels declared above, in one array, so they can be styled or reset in a loop.
    std::array<juce::Label*, 6> valueLabels();
    std::array<juce::Component*, 17> sectionChildren();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LufsMeterComponent)
};
} // namespace LufsApplication
