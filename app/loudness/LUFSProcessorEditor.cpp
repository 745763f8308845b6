/*
 * Builds and drives the meter window for a LUFSProcessor. The constructor makes every meter view
 * through makeView, wires the peak power button, registers the editor as a processor listener and
 * starts a 10 Hz timer. Layout is kept in design pixels of defaultWidth x defaultHeight. resized
 * multiplies that layout by the width ratio and pushes the ratio into the look-and-feel and each
 * view before giving them bounds. The timer does nothing until the processor holds a measurement
 * state; after that it wakes the momentary bar, the loudness section and both channel bars.
 * Processor callbacks keep the button, the platform box and the owner's callbacks in step, and
 * resetProcessor clears the pointer so later callbacks return early.
 */
#include "loudness/LUFSProcessorEditor.h"

#include "base/ShowingOnScreen.h"

#include <BinaryData.h>

namespace LufsApplication
{
namespace
{
// Worked example: 185 at scale 0.5 is 92.5, which gives 93, and 10 at scale 1.25 is 12.5, which
// gives 13.
int scaledValue (float s, float designValue)
{
    // A half rounds up, also where the float product lands just below it.
    return (int) std::floor (designValue * s + 0.5f + 1.5e-8f);
}

// Each edge value is scaled on its own; for example {305, 77, 10, 190} at scale 0.5 becomes {153,
// 39, 5, 95}.
juce::Rectangle<int> scaledRect (float s, juce::Rectangle<int> r)
{
    return { scaledValue (s, (float) r.getX()), scaledValue (s, (float) r.getY()), scaledValue (s, (float) r.getWidth()),
             scaledValue (s, (float) r.getHeight()) };
}
} // namespace

// The processor is taken through dynamic_cast, so a processor of another class leaves
// lufsProcessor null; the code below checks for that before each use.
LUFSProcessorEditor::LUFSProcessorEditor (juce::AudioProcessor& p)
    : AudioProcessorEditor (p), lufsProcessor (dynamic_cast<LUFSProcessor*> (&p))
{
    jassert (lufsProcessor != nullptr);

    // Every view is made through makeView, so each one is recorded in views and the target setters
    // reach all seven: two scales, the momentary bar, the section, the title and two channel bars.
    momentaryScale = makeView (LufsMeterComponent::dBScale, LufsMeterComponent::horizontal, "lufsTickMarksComponent");
    momentaryMeter = makeView (LufsMeterComponent::momentaryBar, LufsMeterComponent::horizontal, "lufsMomentaryMeterComponent");
    momentaryMeter->drawBackground = true;
    momentaryMeter->backgroundColours = { juce::Colour (0xff1c1d1f), juce::Colour (0xff1c1d1f) };
    // The background is picked from the pair by mode; both entries hold the same colour here, so
    // the mode only matters if the pair changes.
    momentaryMeter->currentBackground = momentaryMeter->backgroundColours[momentaryMeter->isDarkMode ? 1 : 0];

    // The section takes the stored platform parameter if it names an id other than the box's
    // current one; the id is set silently and then applied once with updatePlatform(false).
    sectionView = makeView (LufsMeterComponent::loudnessSection, LufsMeterComponent::horizontal, "lufsTextButtonsComponent");
    sectionView->setProcessor (lufsProcessor);
    if (lufsProcessor != nullptr)
    {
        // The parameter is a float, and roundToInt turns it into a combo item id; an id of 0 or
        // below keeps the box's default selection.
        const int platform = juce::roundToInt (lufsProcessor->platformParameter->get());
        if (platform > 0 && platform != sectionView->platformBox.getSelectedId())
        {
            sectionView->platformBox.setSelectedId (platform, juce::dontSendNotification);
            sectionView->updatePlatform (false);
        }
    }

    titleView = makeView (LufsMeterComponent::trackTitle, LufsMeterComponent::horizontal, "lufsTitlesComponent");
    peakScale = makeView (LufsMeterComponent::dBScale, LufsMeterComponent::vertical, "lufsPeakMetersTickMarksComponent");
    peakScale->scaleMode = 2;
    peakScale->scaleStyle = 1;

    for (int i = 0; i < 2; ++i)
    {
        // channelIndex tells each bar which channel's momentary and held peak it polls, with 0
        // labelled L and 1 labelled R.
        auto bar = makeView (LufsMeterComponent::channelPeakBar, LufsMeterComponent::vertical, "lufsMultiChannelComponent" + juce::String (i));
        bar->channelIndex = (unsigned) i;
        bar->drawBackground = false;
        bar->backgroundColours = { juce::Colour (0xff1c1d1f), juce::Colour (0xff1c1d1f) };
        // There is one colour triple per mode (light, dark). paint uses entry 0 for the top zone
        // and, when zone colours are on, entries 1 and 2 for the low and middle zones.
        bar->barColours = { { { juce::Colour (0xff68cd57), juce::Colour (0x9968cd57), juce::Colour (0xcc68cd57) },
                              { juce::Colour (0xfffba706), juce::Colour (0x99fba706), juce::Colour (0xccfba706) } } };
        const size_t mode = bar->isDarkMode ? 1 : 0;
        bar->currentBackground = bar->backgroundColours[mode];
        bar->currentBar = bar->barColours[mode];
        // With no end inset, a vertical bar's fullLength is the whole height minus only the
        // clip-marker margin.
        bar->endInset = 0.0f;
        // Ownership moves from the unique_ptr into the OwnedArray, while views keeps its raw
        // pointer from makeView.
        channelMeters.add (bar.release());

        auto* label = channelLabels.add (new juce::Label (i == 0 ? "Left" : "Right", i == 0 ? "L" : "R"));
        label->setTooltip (label->getName());
        addAndMakeVisible (label);
        label->setJustificationType (juce::Justification::centred);
        label->setLookAndFeel (&lookAndFeel);
        // The font is halved here as a design size; getLabelFont in the look-and-feel then
        // multiplies the label's own height by scale when drawing.
        label->setFont (label->getFont().withHeight (label->getFont().getHeight() * 0.5f));
    }

    enablePeakButton = std::make_unique<juce::DrawableButton> ("enablePeakButton", juce::DrawableButton::ImageStretched);
    enablePeakButton->setComponentID ("enablePeakButton");
    enablePeakButton->setClickingTogglesState (true);
    enablePeakButton->setToggleState (lufsProcessor != nullptr && lufsProcessor->peakMeterIsOn.load(), juce::dontSendNotification);
    enablePeakButton->setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
    powerOffImage = juce::Drawable::createFromImageData (BinaryData::lufs_power_off_png, (size_t) BinaryData::lufs_power_off_pngSize);
    powerOnImage = juce::Drawable::createFromImageData (BinaryData::lufs_power_on_png, (size_t) BinaryData::lufs_power_on_pngSize);
    // The slots follow setImages order: normal, over, down, disabled, then the four toggled-on
    // states. The on image shows while pressed and in every on state except disabled-on.
    enablePeakButton->setImages (powerOffImage.get(), powerOffImage.get(), powerOnImage.get(), powerOffImage.get(), powerOnImage.get(),
                                 powerOnImage.get(), powerOnImage.get(), powerOffImage.get());
    enablePeakButton->onClick = [this] { peakSwitchClicked(); };
    addAndMakeVisible (*enablePeakButton);

    // The editor is added to the processor's listener list only if it is not already there.
    if (lufsProcessor != nullptr && ! lufsProcessor->listeners.contains (this))
        lufsProcessor->listeners.add (this);
    // Measurement counts as started once the processor holds an EBU R128 state; until then
    // timerCallback keeps rechecking and skips polling.
    measurementStarted = lufsProcessor != nullptr && lufsProcessor->ebur128State.load() != nullptr;

    // The constrainer must exist before setSize, because setSize triggers resized, which calls
    // applyConstraints.
    constrainer = std::make_unique<juce::ComponentBoundsConstrainer>();
    setSize (defaultWidth, defaultHeight);
    applyConstraints();
    // The huge top amount keeps the window from being dragged off the top edge; at the left,
    // bottom and right only 10 pixels must stay visible.
    constrainer->setMinimumOnscreenAmounts (0xffffff, 10, 10, 10);
    setResizable (true, true);
    setConstrainer (constrainer.get());

    momentaryMeter->resized();
    momentaryScale->resized();
    setWantsKeyboardFocus (true);
    startTimerHz (10);
}

LUFSProcessorEditor::~LUFSProcessorEditor()
{
    // The timer stops first so no poll runs while views are torn down; the closing callback then
    // runs while all views still exist.
    stopTimer();
    if (onWindowClosing)
        onWindowClosing();
    // The labels' look-and-feel pointers are cleared before the member lookAndFeel is destroyed
    // along with the editor.
    for (auto* label : channelLabels)
        label->setLookAndFeel (nullptr);
    peakScale->setLookAndFeel (nullptr);
    // Unregistering stops the processor from calling lufsMeterEnablementsChanged and the other
    // callbacks on a destroyed editor.
    if (lufsProcessor != nullptr)
        lufsProcessor->listeners.remove (this);
    badgeImage.reset();
    badgeOverlay.reset();
    badgeIcon.reset();
}

// Creates one window-mode view tied to the processor, adds it as a visible child and records its
// raw pointer in views; the caller owns the returned object.
std::unique_ptr<LufsMeterComponent> LUFSProcessorEditor::makeView (LufsMeterComponent::levelMeterKind kind,
                                                                    LufsMeterComponent::levelMeterOrientation orientation, const juce::String& name)
{
    // The window's target edits reach every view it made and the processor's parameters.
    const auto targetSetter = [this] (float LufsMeterComponent::*member, juce::AudioParameterFloat* LUFSProcessor::*parameter)
    {
        // Member pointers choose the view field and the processor parameter, so one loop serves
        // both the integrated target and the true-peak ceiling.
        return [this, member, parameter] (float v)
        {
            for (auto* view : views)
            {
                view->*member = v;
                if (lufsProcessor != nullptr)
                    LUFSProcessor::assignParameter (*(lufsProcessor->*parameter), v);
                // resized turns the new target into targetPos and truePeakLimitPos, so repaint
                // alone would still draw the old marks.
                view->resized();
                view->repaint();
            }
        };
    };
    auto onTarget = targetSetter (&LufsMeterComponent::maxIntegrated, &LUFSProcessor::maxIntegratedParameter);
    auto onCeiling = targetSetter (&LufsMeterComponent::maxTruePeak, &LUFSProcessor::maxTruePeakParameter);
    auto view = std::make_unique<LufsMeterComponent> (LufsMeterComponent::processorLevelMeter, kind, orientation, LufsMeterComponent::windowView,
                                                      onTarget, onCeiling);
    view->setEnabled (true);
    view->setWantsKeyboardFocus (false);
    view->setName (name);
    view->setProcessor (lufsProcessor);
    view->drawBackground = false;
    addAndMakeVisible (*view);
    views.push_back (view.get());
    return view;
}

// The icon is drawn straight on the editor, and the overlay holding an empty DrawableImage is
// added after it, so the overlay sits on top. If the SVG fails to load, the icon stays null and
// resized positions neither of them.
void LUFSProcessorEditor::addBadge()
{
    badgeOverlay = std::make_unique<juce::Component>();
    badgeIcon = juce::Drawable::createFromImageData (BinaryData::lufs_badge_svg, (size_t) BinaryData::lufs_badge_svgSize);
    if (badgeIcon != nullptr)
        addAndMakeVisible (*badgeIcon);
    badgeImage = std::make_unique<juce::DrawableImage>();
    addAndMakeVisible (*badgeOverlay);
    badgeOverlay->addAndMakeVisible (*badgeImage);
    resized();
}

// The aspect ratio and size limits come from the design size: 340 x 368 allows windows from 170 x
// 184 up to 680 x 736.
void LUFSProcessorEditor::applyConstraints()
{
    constrainer->setFixedAspectRatio ((double) defaultWidth / (double) defaultHeight);
    constrainer->setSizeLimits (defaultWidth / 2, defaultHeight / 2, 2 * defaultWidth, 2 * defaultHeight);
}

void LUFSProcessorEditor::resized()
{
    // The scale comes from width alone, because the fixed aspect ratio keeps height in step; for
    // example, a width of 510 gives s = 1.5.
    const float s = (float) getWidth() / (float) defaultWidth;
    applyConstraints();
    lookAndFeel.scale = s;

    // The views take the scale before their bounds, so the layout their resize makes is at this scale.
    for (auto* view : { momentaryMeter.get(), momentaryScale.get(), peakScale.get(), channelMeters[0], channelMeters[1], sectionView.get(), titleView.get() })
        view->scale = s;

    momentaryMeter->setBounds (scaledRect (s, momentaryMeterBounds));
    // The scale view reaches 10 design pixels left of the bar, 30 above, 10 right and 20 below, so
    // its ticks frame the bar.
    momentaryScale->setBounds (scaledRect (s, { momentaryMeterBounds.getX() - 10, momentaryMeterBounds.getY() - 30,
                                                momentaryMeterBounds.getWidth() + 20, momentaryMeterBounds.getHeight() + 50 }));
    peakScale->setBounds (scaledRect (s, { 275, 67, 240, 210 }));
    for (int i = 0; i < channelMeters.size(); ++i)
    {
        // The bars sit 13 design pixels apart, with channel 0 at x 305 and channel 1 at 318; each
        // label starts 8 pixels left of its bar.
        channelMeters[i]->setBounds (scaledRect (s, { 305 + 13 * i, 77, 10, 190 }));
        channelLabels[i]->setBounds (scaledRect (s, { 297 + 13 * i, 260, 25, 25 }));
    }
    enablePeakButton->setBounds (scaledRect (s, peakButtonBounds));
    sectionView->setBounds (scaledRect (s, { 0, 80, 700, 400 }));
    titleView->setBounds (scaledRect (s, { 0, 0, defaultWidth, 90 }));
    if (badgeIcon != nullptr && badgeOverlay != nullptr)
    {
        // The badge is a 22-design-pixel square, 3 pixels in from the corner, rounded with
        // roundToInt rather than scaledRect.
        const int d = juce::roundToInt (3.0f * s), w = juce::roundToInt (22.0f * s);
        badgeIcon->setTransformToFit (juce::Rectangle<int> (d, d, w, w).toFloat(), juce::RectanglePlacement::stretchToFit);
        badgeOverlay->setBounds (d, d, w, w);
    }

    // setBounds calls resized only when the size changes, so these views are resized explicitly to
    // rebuild their bar and tick layout at the new scale.
    for (auto* view : { momentaryMeter.get(), momentaryScale.get(), peakScale.get(), channelMeters[0], channelMeters[1] })
        view->resized();
    repaint();
}

void LUFSProcessorEditor::paint (juce::Graphics& g)
{
    // Fills a band from 68 to 313 design pixels down, across the full width, using the same scale
    // as the layout.
    const float s = (float) getWidth() / (float) defaultWidth;
    g.fillAll (juce::Colour (0xff1c1d1f));
    g.setColour (juce::Colour (0xff292f36));
    g.fillRect (juce::Rectangle<float> (0.0f, 68.0f * s, (float) getWidth(), 245.0f * s));
}

void LUFSProcessorEditor::visibilityChanged()
{
    // The SafePointer drops a posted call if the editor has been deleted before it runs.
    const auto focusIfShowing = [safe = juce::Component::SafePointer<LUFSProcessorEditor> (this)]
    {
        if (safe != nullptr && safe->isShowing())
            safe->grabKeyboardFocus();
    };
    // Focus is grabbed directly on the message thread; from any other thread the grab is posted to
    // it.
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        focusIfShowing();
    else
        juce::MessageManager::callAsync (focusIfShowing);
}

bool LUFSProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    // Returning false when no handler is set leaves the key for the parent components.
    return onKeyPressed ? onKeyPressed (key) : false;
}

void LUFSProcessorEditor::timerCallback()
{
    if (! measurementStarted)
    {
        measurementStarted = lufsProcessor != nullptr && lufsProcessor->ebur128State.load() != nullptr;
        if (! measurementStarted)
            return;
    }
    // The pass object lives across all the wakeups below. The scales and the title view get no
    // wakeup, since they only redraw on resize or repaint.
    const pravel::ui::ShowingPass showing;
    momentaryMeter->timerWakeup();
    sectionView->timerWakeup();
    for (auto* bar : channelMeters)
        bar->timerWakeup();
}

// Empties a bar's drawing state directly, without resetPeakMeter, so the measurement is not
// restarted. The whole view becomes dirty, the top moves to the bottom and the level falls to the
// -64 floor.
void LUFSProcessorEditor::clearChannelBar (LufsMeterComponent& bar)
{
    bar.dirtyArea = bar.getLocalBounds();
    bar.barTopY = bar.getHeight();
    // barSpanX becomes the bar's full cross size: its width when vertical, its height when
    // horizontal.
    bar.barSpanX = bar.meterOrientation == LufsMeterComponent::vertical ? bar.getWidth() : bar.getHeight();
    bar.previousLevel = -64.0;
    bar.drawnLength = 0;
    // Cleared means empty: the next poll does not ease down from the old length.
    bar.shownLength = 0;
    bar.repaint();
}

void LUFSProcessorEditor::peakSwitchClicked()
{
    // With clicking toggling the state, the toggle has already flipped when onClick runs, so on is
    // the new state.
    const bool on = enablePeakButton->getToggleState();
    if (lufsProcessor == nullptr)
        return;
    // Every listener is told, including this editor, whose lufsMeterEnablementsChanged resyncs the
    // button.
    lufsProcessor->peakMeterIsOn.exchange (on);
    lufsProcessor->callListeners (&LufsMeterEnablementsListener::lufsMeterEnablementsChanged);
    // Peak readings and bars are cleared only while the loudness meter is off; while it is on, the
    // measurement keeps running.
    if (! lufsProcessor->lufsMeterIsOn.load())
    {
        sectionView->resetPeakMeter (true);
        for (auto* bar : channelMeters)
            clearChannelBar (*bar);
    }
}

void LUFSProcessorEditor::lufsMeterEnablementsChanged()
{
    if (lufsProcessor == nullptr)
        return;
    // The state is set without notification so it does not loop back into peakSwitchClicked.
    enablePeakButton->setToggleState (lufsProcessor->peakMeterIsOn.load(), juce::dontSendNotification);
    if (lufsProcessor->lufsMeterIsOn.load())
        repaint();
}

void LUFSProcessorEditor::lufsPlatformChanged()
{
    if (lufsProcessor == nullptr)
        return;
    const int p = juce::roundToInt (lufsProcessor->platformParameter->get());
    // The same silent sync as in the constructor, with ids below 1 ignored.
    if (sectionView != nullptr && p > 0 && sectionView->platformBox.getSelectedId() != p)
    {
        sectionView->platformBox.setSelectedId (p, juce::dontSendNotification);
        sectionView->updatePlatform (false);
    }
    // The owner receives the section's targets only after the section has applied the platform,
    // then receives the id itself.
    if (onMaxIntegratedChanged && sectionView != nullptr)
        onMaxIntegratedChanged (sectionView->maxIntegrated);
    if (onMaxTruePeakChanged && sectionView != nullptr)
        onMaxTruePeakChanged (sectionView->maxTruePeak);
    if (onPlatformChanged)
        onPlatformChanged (p);
}

void LUFSProcessorEditor::resetPeakMeterTriggered()
{
    if (lufsProcessor == nullptr)
        return;
    sectionView->resetPeakMeter (true);
    for (auto* bar : channelMeters)
        clearChannelBar (*bar);
}

int LUFSProcessorEditor::getRequiredMeterMode()
{
    if (lufsProcessor == nullptr)
        return 0;
    if (lufsProcessor->lufsMeterIsOn.load())
        return 63;
    return lufsProcessor->peakMeterIsOn.load() ? 17 : 0;
}
} // namespace LufsApplication
