/*
 * Builds test strips and the session that hosts them. StripSession owns a mixer document and an
 * audio player for each test, and makeStrip constructs a TestStrip: a Track that wires up its
 * sliders, labels, buttons, meters and plug-in panel as the real kinds do, with a fixed layout.
 * The session switches dark mode through the application's listeners, renders a strip in both
 * views and both modes into one sheet, and renders light-mode pictures to check contrast by
 * relative luminance. Free helpers compare Drawable pixels, find or close call-out boxes, and
 * write PNG files.
 */
#include "TestStrip.h"

#include "TestSupport.h"
#include "engine/InternalPlugins.h"
#include "engine/KestleGainProcessor.h"
#include "tracks/TrackSettingsDialog.h"

#include <gtest/gtest.h>

namespace trackstest
{
namespace
{
// Any kind other than application, input or monitor falls to "sampler". The next two helpers use
// the same fallback.
const char* kindWord (eTrackType kind)
{
    switch (kind)
    {
        case eTrackTypeApplication: return "application";
        case eTrackTypeInput: return "input";
        case eTrackTypeMonitor: return "monitor";
        default: return "sampler";
    }
}

GraphEditorPanel::PanelType panelTypeOf (eTrackType kind)
{
    switch (kind)
    {
        case eTrackTypeApplication: return GraphEditorPanel::applicationPanel;
        case eTrackTypeInput: return GraphEditorPanel::inputPanel;
        case eTrackTypeMonitor: return GraphEditorPanel::monitorPanel;
        default: return GraphEditorPanel::samplerPanel;
    }
}

// Counts from each kind's Track0 value, so it relies on those enum values being consecutive; the
// sampler ignores the index.
eDevicesClients sourceOf (eTrackType kind, int index)
{
    switch (kind)
    {
        case eTrackTypeApplication: return (eDevicesClients) (eDevicesClientsApplicationTrack0 + index);
        case eTrackTypeInput: return (eDevicesClients) (eDevicesClientsInputTrack0 + index);
        case eTrackTypeMonitor: return (eDevicesClients) (eDevicesClientsMonitorTrack0 + index);
        default: return eDevicesClientsSampler;
    }
}
} // namespace

// The name is the kind word followed by the decimal index, e.g. input with index 1 gives "input1".
// No second client is set.
TestStrip::TestStrip (eTrackType kind, int index, GraphDocumentComponent& document, VelmorAudioProcessorPlayer& player, PluginGraph& graph)
    : Track (juce::String (kindWord (kind)) + juce::String (index), sourceOf (kind, index), eDevicesClientsNone, index, document,
             *document.deviceSettingsPanel, player, graph)
{
    trackType = kind;
    // The index becomes a letter: monitor 0 gives "monitorA" and input 1 gives "inputB". A sampler
    // is always "sampler".
    prefix = kind == eTrackTypeSampler ? juce::String ("sampler") : kindWord (kind) + juce::String::charToString ((juce::juce_wchar) ('A' + index));
    const auto monitor = kind == eTrackTypeMonitor;

    juce::String panelName (getName());
    pluginPanel = std::make_unique<GraphEditorPanel> (panelName, panelTypeOf (kind), &graph, monitor, false);
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a void-returning function
    // and a constructor is not one. On a timeout, construction carries on.
    EXPECT_TRUE (pravel::test::runMessageLoopUntil ([this] { return pluginPanel->getMainInternalPlugin (GraphEditorPanel::kestleGainPlugin) != nullptr; }));
    addAndMakeVisible (*pluginPanel);
    initPluginPanel();

    const auto vertical = juce::Slider::LinearVertical;
    initSlider (outputVolume, "volume", prefix + "_Volume", vertical);
    // Samplers use the Stream1/Stream2 ids and the other kinds use StreamA/StreamC; e.g. input at
    // index 0 gets "inputA_StreamAVolume".
    initSlider (stream1Volume, "stream1Volume", prefix + (kind == eTrackTypeSampler ? "_Stream1Volume" : "_StreamAVolume"), vertical);
    initSlider (stream2Volume, "stream2Volume", prefix + (kind == eTrackTypeSampler ? "_Stream2Volume" : "_StreamCVolume"), vertical);
    trackPan.setComponentID (prefix + "_Pan");
    initLabel (trackNameLabel, prefix + "_Name");
    initLabel (mainDropDownLabel, prefix + "_Device");
    initLabel (stream1VolumeLabel, prefix + "_Stream1Label");
    initLabel (stream2VolumeLabel, prefix + "_Stream2Label");
    initLabel (outputVolumeLabel, prefix + "_VolumeLabel");
    // The three volume labels start hidden.
    for (auto* label : { &stream1VolumeLabel, &stream2VolumeLabel, &outputVolumeLabel })
        label->setVisible (false);

    // Input strips get 0x3 as the combo box's options and every other kind gets 0x2.
    int options = kind == eTrackTypeInput ? 0x3 : 0x2;
    initComboBox (mainDropDown, "mainDropDown", options);

    // The empty pointer fills all eight picture arguments, so these buttons get no pictures from
    // this call.
    std::unique_ptr<juce::Drawable> none;
    // Each button's name is its suffix and its component id is the prefix plus the suffix; the
    // last argument is its initial state.
    auto button = [&] (juce::DrawableButton& b, const juce::String& suffix, bool state)
    { initDrawableButton (b, suffix, prefix + suffix, none, none, none, none, none, none, none, none, state); };
    button (streamVolumesLink, kind == eTrackTypeSampler ? "_StreamVolumesLink" : "_Link", true);
    button (globalMute, "_Mute", true);
    button (muteMonitorA, "_MuteA", false);
    button (muteMonitorC, "_MuteC", false);
    initDrawableButton (recordArm, "recordArm", prefix + "_RecordArm", none, none, none, none, none, none, none, none, false);
    button (meterMenuButton, "_MeterMenu", false);

    // The light set of the view button, as the kinds make it.
    viewStateImages[lightOff] = StaticImagesHolder::createViewStateImage (false, false);
    viewStateImages[lightOn] = StaticImagesHolder::createViewStateImage (false, true);
    viewStateImages[lightOffOver] = StaticImagesHolder::createViewStateImage (false, true);
    viewStateImages[lightOnOver] = StaticImagesHolder::createViewStateImage (false, true);
    initDrawableButton (viewStateButton, "viewState", prefix + "_View", viewStateImages[lightOff], viewStateImages[lightOffOver],
                        viewStateImages[lightOn], viewStateImages[lightOn], viewStateImages[lightOn], viewStateImages[lightOnOver],
                        viewStateImages[lightOn], viewStateImages[lightOnOver], false);
    // Each click toggles the button, and onClick maps the toggle to viewState 1 or 0 and lays the
    // strip out again. e.g. the first click turns the toggle on, viewState becomes 1, and resized
    // shows the plug-in panel.
    viewStateButton.setClickingTogglesState (true);
    viewStateButton.onClick = [this] { viewState = viewStateButton.getToggleState() ? 1 : 0; resized(); repaint(); };
    setViewStateProvider();

    if (kind == eTrackTypeApplication)
    {
        initMeter (meterL, 6, index, 0, "meterL", meterR);
        initMeter (meterR, 7, index, 0, "meterR", meterL);
    }
    else if (kind == eTrackTypeSampler)
    {
        initMeter (meterL, 0, 0, 0, "meterL", meterR);
        initMeter (meterR, 1, 1, 0, "meterR", meterL);
    }
    else if (kind == eTrackTypeInput)
    {
        // Each input strip uses two consecutive meter channels: index 1 gives 2 and 3.
        initMeter (meterL, 5, 2 * index, 0, "meterL", meterR);
        initMeter (meterR, 5, 2 * index + 1, 0, "meterR", meterL);
    }
    else
    {
        // A monitor strip gets the loudness components and the meter drop-down instead of
        // meterL/meterR; resized checks meterL before placing meters.
        initLufsMeter (lufsMeterTickMarksComponent, 18, "ticks", 0, 0, 0);
        initLufsMeter (lufsMeterL, 24, "lufsL", 0, 0, 0);
        initLufsMeter (lufsMeterR, 25, "lufsR", 0, 0, 0);
        initLufsMeter (lufsMeterPeakComponentL, 27, "peakL", 0, 0, 0);
        initLufsMeter (lufsMeterPeakComponentR, 28, "peakR", 0, 0, 0);
        initLufsMeter (lufsMeterTextComponent, 20, "text", 0, 0, 0);
        addAndMakeVisible (meterDropDown);
    }

    auto* app = getAppIfAvailable();
    // Without an application, the strip starts in light mode.
    darkModeInternalChanged (app != nullptr && app->isDarkMode);
    trackIsVisible = true;
    paintHeight = 452;
    // A default of 100 by 452; tests such as the screenshot test set their own size.
    setTrackPosition (0, 0, 100, 452);
    setSize (100, 452);
}

// A plain strip layout, enough for pictures of both views.
void TestStrip::resized()
{
    trackNameLabel.setBounds (8, 8, 84, 22);
    mainDropDownLabel.setBounds (8, 34, 84, 18);
    viewStateButton.setBounds (31, 56, 38, 38);
    // The plug-in panel is shown only in view 1. Its bounds are set only then, so while hidden it
    // keeps its last bounds.
    pluginPanel->setVisible (viewState == 1);
    viewPanelBounds = { 4, 98, 92, 170 };
    if (viewState == 1)
        pluginPanel->setBounds (15, 108, 70, 138);

    // The faders and their link show only in view 0, but their bounds are set in both views.
    for (auto* c : std::initializer_list<juce::Component*> { &stream1Volume, &stream2Volume, &streamVolumesLink })
        c->setVisible (viewState == 0);
    stream1Volume.setBounds (14, 100, 30, 130);
    stream2Volume.setBounds (56, 100, 30, 130);
    streamVolumesLink.setBounds (31, 232, 38, 28);
    muteMonitorA.setBounds (8, 270, 40, 40);
    muteMonitorC.setBounds (52, 270, 40, 40);
    trackPan.setBounds (8, 316, 84, 20);
    outputVolume.setBounds (14, 340, 30, 80);
    // meterL is checked for null before any meter is placed (monitor strips do not create
    // meterL/meterR), and meterR is placed only when meterL is present.
    if (meterL != nullptr)
    {
        meterL->setBounds (50, 340, 6, 80);
        meterR->setBounds (58, 340, 6, 80);
    }
    recordArm.setBounds (66, 340, 28, 28);
    globalMute.setBounds (66, 372, 28, 28);
    bottomBarX = 10;
}

//==============================================================================
StripSession::StripSession()
{
    // Made before the player; the destructor releases them in reverse order.
    mixer = std::make_unique<GraphDocumentComponent>();
    player = std::make_unique<VelmorAudioProcessorPlayer> (false);
}

StripSession::~StripSession()
{
    // The player goes before the mixer it was made after.
    player.reset();
    mixer.reset();
    // The step clock is put back on the wall clock, so a test that replaced it does not affect the
    // next one.
    Track::stepClock = [] { return juce::Time::currentTimeMillis(); };
}

std::unique_ptr<TestStrip> StripSession::makeStrip (eTrackType kind, int index)
{
    return std::make_unique<TestStrip> (kind, index, *mixer, *player, *document);
}

KestleGainProcessor& StripSession::kestleOf (Track& strip)
{
    auto* plugin = strip.pluginPanel->getMainInternalPlugin (GraphEditorPanel::kestleGainPlugin);
    // Call only once the gain plug-in exists, as the constructor waits for. The result of the
    // lookup and of the cast is dereferenced without a check.
    return *dynamic_cast<KestleGainProcessor*> (plugin->getInnerProcessor());
}

float StripSession::parameter (Track& strip, int index)
{
    // A JUCE parameter's getValue is normalised to 0..1. The index is not range-checked.
    return kestleOf (strip).getParameters()[index]->getValue();
}

void StripSession::setDarkMode (bool dark)
{
    // The flag is set before the listeners run, so any listener reading isDarkMode sees the new
    // mode.
    app->isDarkMode = dark;
    app->darkModeListeners.call ([dark] (DarkModeInternalListener& l) { l.darkModeInternalChanged (dark); });
}

juce::Image StripSession::stripViewsSheet (Track& s, std::vector<int>* viewStates, std::function<void()> afterEachSwitch)
{
    // Four columns of 124 pixels, each a 104-wide strip with 10 on either side, 446 tall, cleared
    // to transparent.
    juce::Image sheet (juce::Image::ARGB, 4 * 124, 446, true);
    juce::Graphics g (sheet);
    int column = 0;
    for (const bool dark : { false, true })
    {
        setDarkMode (dark);
        for (const bool pluginView : { false, true })
        {
            // Clicks only when the view differs, so the switch goes through onClick. triggerClick
            // is asynchronous, hence the 10 ms message loop before the view is read.
            if (s.viewStateButton.getToggleState() != pluginView)
                s.viewStateButton.triggerClick();
            pravel::test::runMessageLoopFor (10);
            if (viewStates != nullptr)
                viewStates->push_back (s.viewState);
            if (afterEachSwitch)
                afterEachSwitch();
            // Each column gets a backdrop in the mode's colour, with the strip's snapshot drawn 10
            // pixels in from its corner.
            g.setColour (juce::Colour (dark ? 0xff1b1e24 : 0xffdfe2e2));
            g.fillRect (column * 124, 0, 124, 446);
            g.drawImageAt (s.createComponentSnapshot (s.getLocalBounds(), true, 1.0f), column * 124 + 10, 10);
            ++column;
        }
    }
    // Always ends in light mode. The last column leaves the view button on, so the strip stays in
    // the plug-ins view.
    setDarkMode (false);
    return sheet;
}

// Linearises each sRGB channel and weights the results, ignoring alpha: white gives 0.2126 +
// 0.7152 + 0.0722 = 1 and black gives 0.
float luminanceOf (juce::Colour c)
{
    const auto linear = [] (juce::uint8 v)
    {
        const auto x = v / 255.0f;
        return x <= 0.04045f ? x / 12.92f : std::pow ((x + 0.055f) / 1.055f, 2.4f);
    };
    return 0.2126f * linear (c.getRed()) + 0.7152f * linear (c.getGreen()) + 0.0722f * linear (c.getBlue());
}

float largestLuminanceDifference (const juce::Image& picture, juce::Rectangle<int> area, juce::Colour background)
{
    const auto behind = luminanceOf (background);
    float largest = 0.0f;
    // The area is clipped to the picture. An empty result returns 0, which fails any positive
    // minimum.
    area = area.getIntersection (picture.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            largest = juce::jmax (largest, std::abs (luminanceOf (picture.getPixelAt (x, y)) - behind));
    return largest;
}

juce::Image StripSession::lightModePicture (Track& strip, const juce::String& pictureName)
{
    // The application's look at the strip's scale, as in the running mixer.
    auto& look = app->lookAndFeel;
    // The look, its window and the shown scale are changed only for this snapshot and restored
    // just after it.
    look.mainWindow = app->mainWindow.get();
    auto& shownScale = app->mainWindow->graphHolder->applicationScale;
    const auto keptScale = shownScale;
    shownScale = strip.graphDocument.applicationScale;
    strip.setLookAndFeel (&look);
    setDarkMode (false);

    // The strip as the mixer shows it: its rounded background over the mixer's light panel.
    juce::Image picture (juce::Image::ARGB, strip.getWidth(), strip.getHeight(), true);
    {
        juce::Graphics g (picture);
        // The panel colour is filled first, so the strip's rounded, transparent corners show it as
        // the mixer does.
        g.fillAll (juce::Colour (0xffb8bcbc));
        g.drawImageAt (strip.createComponentSnapshot (strip.getLocalBounds(), true, 1.0f), 0, 0);
    }
    strip.setLookAndFeel (nullptr);
    shownScale = keptScale;
    look.mainWindow = nullptr;

    const juce::File folder (PRAVEL_TEST_ARTIFACT_DIR);
    folder.createDirectory();
    // Saved at three times the size; low resampling quality uses nearest-neighbour so pixels stay
    // sharp. The unscaled picture is returned for measuring.
    writePicture (picture.rescaled (picture.getWidth() * 3, picture.getHeight() * 3, juce::Graphics::lowResamplingQuality),
                  folder.getChildFile (pictureName));
    return picture;
}

juce::Image StripSession::expectLightModeScaleAndPencilVisible (Track& strip, float minDifference, const juce::String& pictureName)
{
    const auto picture = lightModePicture (strip, pictureName);

    // Pan scale: the letters' boxes at both ends, on the strip's background.
    const auto pan = strip.trackPan.getBounds();
    // Ten units scaled by the percentage, e.g. a scale of 150 gives 15 pixels for each letter's
    // box.
    const auto letterWidth = juce::roundToInt (10.0f * strip.graphDocument.applicationScale / 100.0f);
    EXPECT_GE (largestLuminanceDifference (picture, pan.withWidth (letterWidth), strip.backgroundColour), minDifference) << "\"L\"";
    EXPECT_GE (largestLuminanceDifference (picture, pan.withTrimmedLeft (pan.getWidth() - letterWidth), strip.backgroundColour),
               minDifference)
        << "\"R\"";

    // The pencil, on the name band beside it.
    const auto pencil = strip.trackNameButton.getBounds();
    // The band colour is sampled one pixel right of the pencil, so that pixel must lie inside the
    // strip.
    EXPECT_LT (pencil.getRight() + 1, strip.getWidth());
    const auto band = picture.getPixelAt (pencil.getRight() + 1, pencil.getCentreY());
    EXPECT_GE (largestLuminanceDifference (picture, pencil, band), minDifference) << "pencil on " << band.toDisplayString (true);
    return picture;
}

bool samePicture (const juce::Drawable* a, const juce::Drawable* b)
{
    // Two nulls count as the same picture, and one null does not.
    if (a == nullptr || b == nullptr)
        return a == b;

    // Buttons fit their pictures to their bounds, so the pictures' own images are compared.
    auto* x = dynamic_cast<const juce::DrawableImage*> (a);
    auto* y = dynamic_cast<const juce::DrawableImage*> (b);
    // Drawables that are not images never compare equal, not even to themselves.
    if (x == nullptr || y == nullptr)
        return false;
    const auto& p = x->getImage();
    const auto& q = y->getImage();
    if (p.getBounds() != q.getBounds())
        return false;
    for (int py = 0; py < p.getHeight(); ++py)
        for (int px = 0; px < p.getWidth(); ++px)
            if (p.getPixelAt (px, py) != q.getPixelAt (px, py))
                return false;
    return true;
}
// Looks through every desktop component for call-out boxes and returns the first dialog found
// among a box's direct children, or null.
TrackSettingsDialog* findTrackSettingsDialog()
{
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::CallOutBox*> (juce::Desktop::getInstance().getComponent (i)))
            for (auto* child : box->getChildren())
                if (auto* dialog = dynamic_cast<TrackSettingsDialog*> (child))
                    return dialog;
    return nullptr;
}

void closeCallOuts()
{
    // Counts down so that boxes leaving the desktop do not shift the ones not yet visited.
    for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
        if (auto* box = dynamic_cast<juce::CallOutBox*> (juce::Desktop::getInstance().getComponent (i)))
            box->exitModalState (0);
}

void writePicture (const juce::Image& picture, const juce::File& file)
{
    // Deleted first because a JUCE FileOutputStream writes after any existing contents.
    file.deleteFile();
    juce::FileOutputStream out (file);
    // A fatal assertion in this void helper returns before any writing is tried.
    ASSERT_TRUE (out.openedOk());
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, out));
}
} // namespace trackstest
