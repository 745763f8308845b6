/*
 * One component class that acts as any of several meter views, chosen by its kind: bars, dB
 * scales, readouts and lamps, the loudness section, the platform selector and the track title.
 * setProcessor ties a view to a LUFSProcessor by registering it as a listener and, for
 * processorLevelMeter views, taking the processor's level meter. The owner's timer calls
 * timerWakeup, which reads the meter, maps the level to a bar length in pixels and repaints only
 * the strip that changed. resized turns dB targets and limits into pixel positions from scale,
 * fullLength and pixelsPerDecibel, which paint and drawScale then use. Warnings for true peak,
 * sample peak, integrated and short-term maximum latch once reached, until resetPeakMeter clears
 * them.
 */
#include "loudness/LufsMeterComponent.h"

#include "base/ShowingOnScreen.h"
#include "loudness/LUFSProcessorEditor.h"

#include <BinaryData.h>

#include <cmath>

namespace LufsApplication
{
namespace
{

// x rounded to 0.01, halves away from zero.
double hundredths (double x)
{
    return std::round (x * 100.0) / 100.0;
}

juce::String oneDecimal (double x)
{
    // Infinite values print as -inf or inf; anything else prints with one decimal, so -23.46 shows
    // as -23.5.
    if (std::isinf (x))
        return x < 0 ? "-inf" : "inf";
    return juce::String (x, 1);
}

int scaled (float s, float designValue)
{
    // Unlike the editor's scaledValue, no small bias is added here, so a product that lands just
    // below a half rounds down.
    return (int) std::floor (designValue * s + 0.5f);
}

juce::Rectangle<int> scaled (float s, juce::Rectangle<int> r)
{
    return { scaled (s, (float) r.getX()), scaled (s, (float) r.getY()), scaled (s, (float) r.getWidth()), scaled (s, (float) r.getHeight()) };
}

std::unique_ptr<juce::Drawable> embeddedImage (const void* data, int size)
{
    return juce::Drawable::createFromImageData (data, (size_t) size);
}

// setImages copies the drawables, so the local images can be destroyed on return. The pressed
// image shows while held and in toggled-on states, except disabled-on.
std::unique_ptr<juce::DrawableButton> makeImageButton (const juce::String& name, const void* normal, int normalSize, const void* pressed, int pressedSize)
{
    auto button = std::make_unique<juce::DrawableButton> (name, juce::DrawableButton::ImageStretched);
    button->setComponentID (name);
    const auto up = embeddedImage (normal, normalSize);
    const auto down = embeddedImage (pressed, pressedSize);
    button->setImages (up.get(), up.get(), down.get(), up.get(), down.get(), down.get(), down.get(), up.get());
    button->setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
    return button;
}

void scaleFont (juce::Label& label, float factor)
{
    label.setFont (label.getFont().withHeight (label.getFont().getHeight() * factor));
}
} // namespace

juce::String LufsMeterComponent::readoutText (double value)
{
    return oneDecimal (hundredths (value));
}

juce::String LufsMeterComponent::peakReadoutText (double value)
{
    // After rounding, values at or below the -64 floor show -inf; for example, -64.004 rounds to
    // -64.0 and reads -inf.
    const auto r = hundredths (value);
    return r <= -64.0 ? juce::String ("-inf") : oneDecimal (r);
}

// One entry for each kind value from 0 to 32; getRequiredMeterMode starts from the entry for the
// view's kind.
const std::array<int, 33> LufsMeterComponent::requiredModes {
    1, 3, 5, 49, 49, 49, 0, 0, 3, 63, 5, 1, 1, 11, 49, 49, 0, 0, 0, 49, 17, 17, 17, 17, 17, 17, 17, 17, 17, 49, 49, 49, 49
};

bool LufsMeterComponent::isBarKind (int kind)
{
    // These range tests depend on the declared order of the levelMeterKind enumerators.
    return (kind >= momentaryBar && kind <= truePeakRightBar) || kind == channelTruePeakBar || (kind >= peakBar && kind <= channelPeakBar);
}

bool LufsMeterComponent::isPeakBarKind (int kind)
{
    // Peak bars are the bar kinds declared after integratedBar; paint treats every other bar kind
    // as a loudness bar, drawn against the integrated target.
    return isBarKind (kind) && kind > integratedBar;
}

bool LufsMeterComponent::isReadoutKind (int kind)
{
    // Every kind from peakLeftLamp on counts as a readout, so a kind added after it becomes a
    // readout too.
    return (kind >= shortTermText && kind <= momentaryTruePeakText) || (kind >= peakText && kind <= peakRightText) || kind >= peakLeftLamp;
}

//==============================================================================
LufsMeterComponent::LufsMeterComponent (levelMeterType type, levelMeterKind kind, levelMeterOrientation orientation, levelMeterViewMode viewMode,
                                        std::function<void (float)> onIntegrated, std::function<void (float)> onTruePeak)
    : meterType (type), meterKind (kind), meterOrientation (orientation), meterViewMode (viewMode),
      onMaxIntegratedChanged (std::move (onIntegrated)), onMaxTruePeakChanged (std::move (onTruePeak))
{
    // A horizontal bar starts with a light first colour until a dark-mode update replaces
    // currentBar.
    if (isBarKind (kind) && orientation == horizontal)
        currentBar[0] = juce::Colour (0xffedeeee);

    if (kind == loudnessSection)
        buildLoudnessSection();

    if (kind == trackTitle)
    {
        for (auto* label : { &trackIdLabel, &trackNameLabel, &titleCaption })
            addAndMakeVisible (label);
        scaleFont (trackNameLabel, 2.3f);
        trackNameLabel.setJustificationType (juce::Justification::centredTop);
        trackIdLabel.setJustificationType (juce::Justification::centredRight);
        scaleFont (trackIdLabel, 1.2f);
        scaleFont (titleCaption, 0.9f);
        // Only window views use the scaling look-and-feel, and the destructor clears it under the
        // same condition.
        if (viewMode == windowView)
            for (auto* label : { &trackIdLabel, &trackNameLabel, &titleCaption })
                label->setLookAndFeel (&lookAndFeel);
    }

    if (isReadoutKind (kind))
    {
        addAndMakeVisible (readout);
        // Lamps from truePeakLeftLamp on are joined on all four edges, which squares every corner
        // of the drawn button.
        if (kind >= truePeakLeftLamp)
            readout.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight
                                       | juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
        if (kind == peakLeftLamp || kind == peakRightLamp)
            readout.setLookAndFeel (&cleanButtonLookAndFeel);
    }

    if (kind == platformSelector)
    {
        addAndMakeVisible (platformNameLabel);
        // The box is added after the label, in fillPlatformBox, and shares its bounds with
        // transparent colours. Clicks open the box while the label underneath shows the selected
        // name.
        platformBox.setColour (juce::ComboBox::textColourId, juce::Colours::transparentBlack);
        platformBox.setColour (juce::ComboBox::backgroundColourId, juce::Colours::transparentBlack);
        platformBox.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
        fillPlatformBox();
        platformNameLabel.setText (platformBox.getText(), juce::dontSendNotification);
    }
}

// Clears the look-and-feel links that the constructor and buildLoudnessSection set, before the
// member look-and-feels are destroyed, then leaves the processor's listener list.
LufsMeterComponent::~LufsMeterComponent()
{
    if (meterKind == trackTitle && meterViewMode == windowView)
        for (auto* label : { &trackIdLabel, &trackNameLabel, &titleCaption })
            label->setLookAndFeel (nullptr);
    if (meterKind == loudnessSection && meterViewMode == windowView)
        for (auto* child : sectionChildren())
            child->setLookAndFeel (nullptr);
    readout.setLookAndFeel (nullptr);
    platformBox.setLookAndFeel (nullptr);

    if (processor != nullptr)
        processor->listeners.remove (this);
}

void LufsMeterComponent::fillPlatformBox()
{
    addAndMakeVisible (platformBox);
    platformBox.setWantsKeyboardFocus (false);
    // Seventeen platforms with ids 1 to 17. updatePlatform casts each id to
    // LUFSProcessor::lufsPlatform and looks it up in platformDataMap.
    const std::pair<const char*, int> items[] = {
        { "AES Streaming", 8 }, { "Amazon Alexa", 12 }, { "Amazon Music", 11 }, { "Apple Music", 4 }, { "Apple Podcast", 10 },
        { "Deezer", 13 }, { "Disney", 16 }, { "EBUR128", 5 }, { "EBUR128 S1 (Advertising)", 6 }, { "HBO", 14 }, { "Netflix", 7 },
        { "Sony", 15 }, { "Spotify", 1 }, { "Spotify Loud", 9 }, { "Tidal", 3 }, { "YouTube", 2 }, { "ATSC A/85", 17 },
    };
    for (const auto& [text, id] : items)
        platformBox.addItem (text, id);
    platformBox.setJustificationType (juce::Justification::centredLeft);
    // The notification is async, so onChange, which is assigned just below, is already in place to
    // run updatePlatform(true) when the message arrives.
    platformBox.setSelectedId (1, juce::sendNotificationAsync);
    platformBox.onChange = [this] { updatePlatform (true); };
}

std::array<juce::Label*, 6> LufsMeterComponent::valueLabels()
{
    return { &shortTermValue, &truePeakValue, &rangeValue, &momentaryMaxValue, &integratedValue, &shortTermMaxValue };
}

std::array<juce::Component*, 17> LufsMeterComponent::sectionChildren()
{
    return { &shortTermCaption, &truePeakCaption, &rangeCaption, &momentaryMaxCaption, &momentaryCaption, &integratedCaption,
             &shortTermMaxCaption, &platformCaption, &shortTermValue, &truePeakValue, &rangeValue, &momentaryMaxValue,
             &integratedValue, &shortTermMaxValue, &platformBox, &resetButton, &startButton };
}

void LufsMeterComponent::buildLoudnessSection()
{
    addAndMakeVisible (resetButton);
    resetButton.setWantsKeyboardFocus (false);
    resetButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);

    fillPlatformBox();

    // Strip views get image buttons for reset, the loudness switch and opening the platform list;
    // resized hides resetButton and startButton in strip views.
    if (meterViewMode == stripView)
    {
        resetDrawableButton = makeImageButton ("resetDrawableButton", BinaryData::lufs_reset_normal_png, BinaryData::lufs_reset_normal_pngSize,
                                               BinaryData::lufs_reset_pressed_png, BinaryData::lufs_reset_pressed_pngSize);
        enableLufsDrawableButton = makeImageButton ("enableLufsDrawableButton", BinaryData::lufs_enable_normal_png, BinaryData::lufs_enable_normal_pngSize,
                                                    BinaryData::lufs_enable_pressed_png, BinaryData::lufs_enable_pressed_pngSize);
        platformDropDownDrawableButton = makeImageButton ("platformDropDownDrawableButton", BinaryData::lufs_dropdown_normal_png,
                                                          BinaryData::lufs_dropdown_normal_pngSize, BinaryData::lufs_dropdown_pressed_png,
                                                          BinaryData::lufs_dropdown_pressed_pngSize);
        enableLufsDrawableButton->setClickingTogglesState (true);
        resetDrawableButton->onClick = [this] { notifyResetToAllViews(); };
        enableLufsDrawableButton->onClick = [this] { loudnessSwitchClicked (*enableLufsDrawableButton); };
        platformDropDownDrawableButton->onClick = [this] { platformBox.showPopup(); };
        for (auto* button : { resetDrawableButton.get(), enableLufsDrawableButton.get(), platformDropDownDrawableButton.get() })
            addAndMakeVisible (button);
    }

    addAndMakeVisible (startButton);
    startButton.setClickingTogglesState (true);
    startButton.setToggleState (false, juce::dontSendNotification);
    const auto colourStartButton = [this]
    {
        startButton.setColour (juce::TextButton::textColourOnId, juce::Colour (0xffe78b02));
        startButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        startButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff78828a));
        startButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff393c41));
    };
    colourStartButton();

    for (auto* caption : { &shortTermCaption, &truePeakCaption, &rangeCaption, &momentaryMaxCaption, &momentaryCaption,
                           &integratedCaption, &shortTermMaxCaption, &platformCaption })
        addAndMakeVisible (caption);
    for (auto* value : valueLabels())
    {
        addAndMakeVisible (value);
        value->setJustificationType (juce::Justification::centred);
        value->setColour (juce::Label::textColourId, juce::Colour (0xfff1f2f2));
    }

    if (meterViewMode == stripView)
    {
        platformBox.setJustificationType (juce::Justification::centred);
        platformBox.setColour (juce::ComboBox::textColourId, juce::Colour (0xff79caff));
        // Strip items are renamed to upper case in place, and their ids stay the same.
        for (int i = 0; i < platformBox.getNumItems(); ++i)
            platformBox.changeItemText (platformBox.getItemId (i), platformBox.getItemText (i).toUpperCase());
    }

    // Font factors multiply. In a window view, shortTermValue ends at 1.2 x 1.5 = 1.8 times its
    // default height and truePeakValue at 0.65 x 1.5 = 0.975.
    for (auto* label : { &truePeakValue, &momentaryMaxValue, &shortTermMaxValue })
        scaleFont (*label, 0.65f);
    for (auto* label : { &shortTermValue, &rangeValue, &integratedValue })
        scaleFont (*label, 1.2f);
    scaleFont (platformCaption, 0.85f);

    if (meterViewMode == windowView)
    {
        for (auto* label : { &shortTermValue, &integratedValue, &rangeValue })
        {
            label->setColour (juce::Label::backgroundColourId, juce::Colour (0xff1c1d1f));
            scaleFont (*label, 1.5f);
        }
        for (auto* label : { &shortTermValue, &integratedValue, &rangeValue, &shortTermCaption, &integratedCaption, &rangeCaption })
            label->setJustificationType (juce::Justification::centred);
        resetButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff2b4254));
        colourStartButton();
        platformBox.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff2b4254));
        platformBox.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
        for (auto* label : { &truePeakCaption, &shortTermMaxCaption, &momentaryMaxCaption })
            scaleFont (*label, 0.9f);
        scaleFont (truePeakValue, 1.5f);
    }

    resetButton.onClick = [this] { notifyResetToAllViews(); };
    startButton.onClick = [this] { loudnessSwitchClicked (startButton); };

    // The scaling look-and-feel is set after the fonts, and it multiplies each label's stored
    // height by scale at draw time.
    if (meterViewMode == windowView)
        for (auto* child : sectionChildren())
            child->setLookAndFeel (&lookAndFeel);
}

//==============================================================================
void LufsMeterComponent::setProcessor (LUFSProcessor* p)
{
    // A view leaves the processor it showed before, which would otherwise call it after it is gone.
    if (processor != nullptr && processor != p)
        processor->listeners.remove (this);
    processor = p;
    // A null processor also drops the meter, so timerWakeup finds no meter and resets shownLength
    // to 0.
    if (p == nullptr)
    {
        levelMeter = nullptr;
        return;
    }
    if (! p->listeners.contains (this))
        p->listeners.add (this);
    // Running both listener callbacks at once brings the start button, the strip switch and the
    // platform box into line with the processor.
    lufsMeterEnablementsChanged();
    lufsPlatformChanged();
    if (meterType == processorLevelMeter)
    {
        // Processor-level views share the processor's meter and point its back pointer at this
        // processor.
        levelMeter = p->levelMeter;
        levelMeter->processor = p;
    }
}

void LufsMeterComponent::resetProcessor()
{
    processor = nullptr;
    // The meter's back pointer names a processor that is going away: polls now see no meter.
    levelMeter = nullptr;
}

// Loads the selected platform's limits from the processor's table, stores the integrated target in
// the processor parameter and sets the platform. An id missing from the table leaves everything
// unchanged.
void LufsMeterComponent::updatePlatform (bool)
{
    if (processor == nullptr)
        return;
    const int id = platformBox.getSelectedId();
    const auto row = LUFSProcessor::platformDataMap.find ((LUFSProcessor::lufsPlatform) id);
    if (row == LUFSProcessor::platformDataMap.end())
        return;

    minIntegrated = row->second.minIntegrated;
    maxIntegrated = row->second.maxIntegrated;
    maxTruePeak = row->second.maxTruePeak;
    maxShortTerm = row->second.maxShortTerm;
    LUFSProcessor::assignParameter (*processor->maxIntegratedParameter, maxIntegrated);
    processor->setPlatform ((LUFSProcessor::lufsPlatform) id);

    if (editor != nullptr)
    {
        // Checking section != this and a differing id keeps the window section from calling back
        // into itself.
        if (auto* section = editor->sectionView.get(); section != nullptr && section != this && id > 0
                                                          && section->platformBox.getSelectedId() != id)
        {
            section->platformBox.setSelectedId (id, juce::dontSendNotification);
            section->updatePlatform (false);
        }
        // The owner receives the window section's targets even when this view is a different one.
        if (auto* section = editor->sectionView.get())
        {
            if (editor->onMaxIntegratedChanged)
                editor->onMaxIntegratedChanged (section->maxIntegrated);
            if (editor->onMaxTruePeakChanged)
                editor->onMaxTruePeakChanged (section->maxTruePeak);
        }
        if (editor->onPlatformChanged)
            editor->onPlatformChanged (id);
    }

    // In window views these are the makeView setters, which push the new targets to every view and
    // relayout them.
    if (onMaxIntegratedChanged)
        onMaxIntegratedChanged (maxIntegrated);
    if (onMaxTruePeakChanged)
        onMaxTruePeakChanged (maxTruePeak);
    platformNameLabel.setText (platformBox.getText(), juce::dontSendNotification);
}

void LufsMeterComponent::lufsPlatformChanged()
{
    if (processor == nullptr)
        return;
    const int p = juce::roundToInt (processor->platformParameter->get());
    // Ids below 1 mean no platform. The async notification later runs updatePlatform(true) through
    // onChange.
    if (p < 1 || platformBox.getSelectedId() == p)
        return;
    platformBox.setSelectedId (p, juce::sendNotificationAsync);
}

void LufsMeterComponent::lufsMeterEnablementsChanged()
{
    if (processor == nullptr)
        return;
    const bool on = processor->lufsMeterIsOn.load();
    startButton.setToggleState (on, juce::dontSendNotification);
    startButton.setButtonText (startButton.getToggleState() ? "Stop" : "Start");
    // Turning off clears the readings through resetPeakMeter(false), which for bars leaves the
    // measurement running.
    if (! on)
        resetPeakMeter (false);
    else
        repaint();
    if (enableLufsDrawableButton != nullptr)
        enableLufsDrawableButton->setToggleState (on, juce::dontSendNotification);
}

void LufsMeterComponent::loudnessSwitchClicked (juce::Button& clicked)
{
    startButton.setButtonText (startButton.getToggleState() ? "Stop" : "Start");
    // The clicked button's own state is used, so the strip image switch and the start button act
    // the same way.
    const bool on = clicked.getToggleState();
    if (processor != nullptr)
    {
        // The reset below rebuilds the measurement with the modes the listeners now ask for.
        processor->lufsMeterIsOn.exchange (on);
        processor->callListeners (&LufsMeterEnablementsListener::lufsMeterEnablementsChanged);
    }
    resetPeakMeter (true);
}

void LufsMeterComponent::notifyResetToAllViews()
{
    // The reset goes through the processor, so the editor and every registered view clear
    // together.
    if (processor != nullptr)
        processor->callListeners (&LufsMeterEnablementsListener::resetPeakMeterTriggered);
}

int LufsMeterComponent::getRequiredMeterMode()
{
    if (processor == nullptr)
        return 0;
    const bool loudness = processor->lufsMeterIsOn.load(), peak = processor->peakMeterIsOn.load();
    // The mode starts from the kind's table entry, or 0 for kinds outside 0 to 32. With loudness
    // on it becomes 63; otherwise the low four bits are cleared. Peak on sets 0x11, and the two
    // true-peak readouts always add 0x31. For example, entry 49 with only peak on gives 49 & ~0xf
    // = 48, then 48 | 0x11 = 49. With both off, 63 becomes 63 & 0x2e & ~0xf = 32.
    int m = meterKind >= 0 && meterKind <= 32 ? requiredModes[(size_t) meterKind] : 0;
    if (! loudness && ! peak)
        m &= 0x2e;
    if (loudness)
        m = 63;
    else
        m &= ~0xf;
    if (peak)
        m |= 0x11;
    if (meterKind == truePeakText || meterKind == momentaryTruePeakText)
        m |= 0x31;
    return m;
}

void LufsMeterComponent::mouseDown (const juce::MouseEvent& e)
{
    // Clicks on the section are ignored. A right click goes to onRightClick if one is set; any
    // other click resets every listener's peaks.
    if (meterKind == loudnessSection)
        return;
    if (onRightClick && e.mods.isRightButtonDown())
    {
        onRightClick();
        return;
    }
    if (processor == nullptr)
        return;
    // The listeners are copied into a local array, so a callback that changes the list does not
    // disturb this loop.
    const auto listeners = processor->listeners.getListeners();
    for (auto* listener : listeners)
        listener->resetPeakMeterTriggered();
}

void LufsMeterComponent::setTrackName (const juce::String& name)
{
    // The name goes to the editor's title view, not to this view's own label.
    if (editor != nullptr && editor->titleView != nullptr)
        editor->titleView->trackNameLabel.setText (name, juce::dontSendNotification);
}

void LufsMeterComponent::setTrackID (const juce::String& id)
{
    if (editor != nullptr && editor->titleView != nullptr)
        editor->titleView->trackIdLabel.setText (id, juce::dontSendNotification);
}

//==============================================================================
bool* LufsMeterComponent::latchOfKind (bool forSetMeterKind)
{
    // Maps each readout or lamp kind to the latch flag it reads. The momentary peak lamps report
    // truePeakLatched for colouring but nothing to setMeterKind.
    switch (meterKind)
    {
        case shortTermText: return &shortTermMaxLatched;
        case integratedText: return &integratedLatched;
        case truePeakText:
        case truePeakLeftLamp:
        case truePeakRightLamp: return &truePeakLatched;
        case momentaryPeakLeftLamp:
        case momentaryPeakRightLamp: return forSetMeterKind ? nullptr : &truePeakLatched;
        case peakText:
        case peakLeftText:
        case peakRightText:
        case peakLeftLamp:
        case peakRightLamp: return &samplePeakLatched;
        default: return nullptr;
    }
}

void LufsMeterComponent::setMeterKind (levelMeterKind kind)
{
    meterKind = kind;
    darkModeInternalChanged (isDarkMode);
    if (! isReadoutKind (kind))
        return;
    // A latched readout keeps its warning colours instead of the normal ones set below.
    if (auto* latch = latchOfKind (true); latch != nullptr && *latch)
        return;
    const auto button = drawBackground ? readoutColour : juce::Colours::transparentBlack;
    readout.setColour (juce::TextButton::buttonColourId, button);
    readout.setColour (juce::TextButton::buttonOnColourId, button);
    readout.setColour (juce::TextButton::textColourOnId, readoutTextColour);
    readout.setColour (juce::TextButton::textColourOffId, readoutTextColour);
    readout.setVisible (true);
}

bool LufsMeterComponent::getIsPeakValue()
{
    if (levelMeter == nullptr)
        return false;
    auto& m = *levelMeter;
    // The held peak is compared with the kind's limit; kinds without a peak, or a missing meter,
    // give false.
    switch (meterKind)
    {
        case truePeakBar: return m.getCurrentTruePeak() >= maxTruePeak;
        case truePeakLeftBar: return m.getCurrentTruePeakLeft() >= maxTruePeak;
        case truePeakRightBar: return m.getCurrentTruePeakRight() >= maxTruePeak;
        case channelTruePeakBar: return m.getCurrentChannelTruePeak (channelIndex) >= maxTruePeak;
        case peakBar: return m.getCurrentPeak() >= samplePeakLimit;
        case peakLeftBar: return m.getCurrentPeakLeft() >= samplePeakLimit;
        case peakRightBar: return m.getCurrentPeakRight() >= samplePeakLimit;
        case channelPeakBar: return m.getCurrentChannelPeak (channelIndex) >= samplePeakLimit;
        default: return false;
    }
}

void LufsMeterComponent::resetPeakMeter (bool resetMeasurement)
{
    // Readouts and sections always blank their text. With a meter, they also clear every latch,
    // restore the normal colours and restart the measurement, whatever resetMeasurement says. Bars
    // restart only when asked. Every kind then forgets its drawn length so the next poll redraws
    // it.
    const bool readoutOrSection = meterKind == loudnessSection || isReadoutKind (meterKind);
    const auto restartMeasurement = [this]
    {
        // The maxima go back to minus infinity before the processor rebuilds its EBU R128 state;
        // both call sites check levelMeter first.
        levelMeter->shortTermMax = minusInfinity;
        levelMeter->momentaryMax = minusInfinity;
        if (processor != nullptr)
            processor->resetEBUR128();
    };

    if (readoutOrSection)
    {
        readout.setButtonText (showInfOnReset ? "-inf" : "");
        for (auto* value : valueLabels())
            value->setText (value == &rangeValue ? oneDecimal (0.0) : oneDecimal (minusInfinity), juce::dontSendNotification);
        if (levelMeter == nullptr)
            return;

        integratedLatched = truePeakLatched = samplePeakLatched = shortTermMaxLatched = false;
        shortTermMaxValue.setColour (juce::Label::textColourId, juce::Colours::white);
        integratedValue.setColour (juce::Label::textColourId, juce::Colours::white);
        truePeakValue.setColour (juce::Label::textColourId, juce::Colour (isDarkMode ? 0xffeeeeee : 0xfff1f2f2));
        readout.setColour (juce::TextButton::buttonColourId, readoutColour);
        readout.setColour (juce::TextButton::buttonOnColourId, readoutColour);
        readout.setColour (juce::TextButton::textColourOnId, readoutTextColour);
        readout.setColour (juce::TextButton::textColourOffId, readoutTextColour);
        restartMeasurement();
    }
    else if (isBarKind (meterKind) && levelMeter != nullptr && resetMeasurement)
    {
        restartMeasurement();
    }

    drawnLength = 0;
    previousLevel = -64.0;
    repaint();
}

//==============================================================================
bool LufsMeterComponent::pollReadout()
{
    // timerWakeup checks for a meter before calling this. A false result means this readout's
    // meter is switched off, and timerWakeup then skips the bar update. A null processor counts as
    // on.
    auto& m = *levelMeter;
    const bool loudness = processor == nullptr || processor->lufsMeterIsOn.load();
    const bool peak = processor == nullptr || processor->peakMeterIsOn.load();
    const bool needsLoudness = meterKind >= shortTermText && meterKind <= loudnessRangeText;
    if (needsLoudness ? ! loudness : ! peak)
        return false;

    const auto setText = [this] (double x) { readout.setButtonText (readoutText (x)); };
    const auto setPeakText = [this] (double x) { readout.setButtonText (peakReadoutText (x)); };
    const auto latch = [this] (bool& flag, bool reached, juce::Colour colour, bool textColours)
    {
        // The flag and colour are set once, on the first poll that reaches the limit, and stay
        // until resetPeakMeter. textColours chooses text colours for readouts and the button fill
        // for lamps.
        if (flag || ! reached)
            return;
        flag = true;
        readout.setColour (textColours ? juce::TextButton::textColourOnId : juce::TextButton::buttonColourId, colour);
        readout.setColour (textColours ? juce::TextButton::textColourOffId : juce::TextButton::buttonOnColourId, colour);
    };

    switch (meterKind)
    {
        case shortTermText: setText (m.getCurrentShortTerm()); break;
        case shortTermMaxText:
        {
            m.getCurrentShortTerm();
            const auto x = m.shortTermMax;
            setText (x);
            // The comparison uses the value rounded to hundredths, so -13.996 counts as reaching a
            // limit of -14.
            latch (shortTermMaxLatched, hundredths (x) >= maxShortTerm, warningTextColour, true);
            break;
        }
        case integratedText:
        {
            const auto x = m.getCurrentIntegrated();
            setText (x);
            latch (integratedLatched, hundredths (x) >= maxIntegrated, warningTextColour, true);
            break;
        }
        case momentaryText: setText (m.getCurrentMomentaryLevel()); break;
        case momentaryMaxText: setText (m.momentaryMax); break;
        case loudnessRangeText: setText (m.getCurrentRange()); break;
        case truePeakText:
        case momentaryTruePeakText:
        {
            const auto x = meterKind == truePeakText ? m.getCurrentTruePeak() : m.getCurrentMomentaryTruePeak();
            setPeakText (x);
            latch (truePeakLatched, hundredths (x) >= maxTruePeak, warningTextColour, true);
            break;
        }
        case peakText:
        case peakLeftText:
        case peakRightText:
        {
            const auto x = meterKind == peakText ? m.getCurrentPeak() : meterKind == peakLeftText ? m.getCurrentPeakLeft() : m.getCurrentPeakRight();
            setPeakText (x);
            latch (samplePeakLatched, hundredths (x) >= samplePeakLimit, clipTextColour, true);
            break;
        }
        case peakLeftLamp:
        case peakRightLamp:
        {
            const auto x = meterKind == peakLeftLamp ? m.getCurrentPeakLeft() : m.getCurrentPeakRight();
            latch (samplePeakLatched, hundredths (x) >= samplePeakLimit, clipColour, false);
            break;
        }
        case truePeakLeftLamp:
        case truePeakRightLamp:
        {
            const auto x = meterKind == truePeakLeftLamp ? m.getCurrentTruePeakLeft() : m.getCurrentTruePeakRight();
            // True-peak lamps compare the raw value, not the rounded one.
            latch (truePeakLatched, x >= maxTruePeak, clipColour, false);
            break;
        }
        case momentaryPeakLeftLamp:
        case momentaryPeakRightLamp:
        {
            const auto x = meterKind == momentaryPeakLeftLamp ? m.getCurrentMomentaryPeakLeft() : m.getCurrentMomentaryPeakRight();
            latch (samplePeakLatched, hundredths (x) >= samplePeakLimit, clipColour, false);
            break;
        }
        default: break;
    }
    return true;
}

void LufsMeterComponent::updateLufsSection (bool skip)
{
    // Writes all six section values while loudness is on; a null processor counts as on. True
    // peak, integrated and short-term maximum latch their colour the first time they reach their
    // limits.
    if (skip || levelMeter == nullptr)
        return;
    if (processor != nullptr && ! processor->lufsMeterIsOn.load())
        return;
    auto& m = *levelMeter;

    shortTermValue.setText (oneDecimal (hundredths (m.getCurrentShortTerm())), juce::dontSendNotification);

    auto t = m.getCurrentTruePeak();
    // A true peak at or below -64 is replaced by minusInfinity before printing.
    t = t > -64.0 ? hundredths (t) : minusInfinity;
    truePeakValue.setText (oneDecimal (t), juce::dontSendNotification);
    if (t >= maxTruePeak && ! truePeakLatched)
    {
        truePeakLatched = true;
        truePeakValue.setColour (juce::Label::textColourId, juce::Colour (0xffe6a201));
    }

    rangeValue.setText (oneDecimal (hundredths (m.getCurrentRange())), juce::dontSendNotification);
    momentaryMaxValue.setText (oneDecimal (hundredths (m.momentaryMax)), juce::dontSendNotification);

    const auto i = hundredths (m.getCurrentIntegrated());
    integratedValue.setText (oneDecimal (i), juce::dontSendNotification);
    if (i >= maxIntegrated && ! integratedLatched)
    {
        integratedLatched = true;
        integratedValue.setColour (juce::Label::textColourId, juce::Colour (0xfffacd02));
    }

    const auto s = hundredths (m.shortTermMax);
    shortTermMaxValue.setText (oneDecimal (s), juce::dontSendNotification);
    if (s >= maxShortTerm && ! shortTermMaxLatched)
    {
        shortTermMaxLatched = true;
        shortTermMaxValue.setColour (juce::Label::textColourId, juce::Colour (0xfffacd02));
    }
}

void LufsMeterComponent::timerWakeup()
{
    // Reads the level for the kind, maps it to a bar length, eases falls and repaints only the
    // changed strip. A hidden view, or one without a meter, drops shownLength to 0 so the bar
    // restarts from empty.
    if (! pravel::ui::isShowing (*this) || levelMeter == nullptr)
    {
        shownLength = 0;
        return;
    }

    auto& m = *levelMeter;
    double v = 0.0, held = -64.0, limit = 0.0;
    bool over = false;
    switch (meterKind)
    {
        case momentaryBar: v = m.getCurrentMomentaryLevel(); break;
        case shortTermBar: v = m.getCurrentShortTerm(); break;
        case integratedBar: v = m.getCurrentIntegrated(); break;
        // Peak bars draw the momentary value, and the held value decides the over state against
        // the limit.
        case truePeakBar: v = m.getCurrentMomentaryTruePeak(); held = m.getCurrentTruePeak(); limit = maxTruePeak; break;
        case truePeakLeftBar: v = m.getCurrentMomentaryTruePeakLeft(); held = m.getCurrentTruePeakLeft(); limit = maxTruePeak; break;
        case truePeakRightBar: v = m.getCurrentMomentaryTruePeakRight(); held = m.getCurrentTruePeakRight(); limit = maxTruePeak; break;
        case channelTruePeakBar:
            v = m.getCurrentMomentaryChannelTruePeak (channelIndex);
            held = m.getCurrentChannelTruePeak (channelIndex);
            limit = maxTruePeak;
            break;
        case channelPeakBar:
            v = m.getCurrentMomentaryChannelPeak (channelIndex);
            held = m.getCurrentChannelPeak (channelIndex);
            limit = samplePeakLimit;
            break;
        case peakBar: v = m.getCurrentMomentaryPeak(); held = m.getCurrentPeak(); limit = maxTruePeak; break;
        case peakLeftBar: v = m.getCurrentMomentaryPeakLeft(); held = m.getCurrentPeakLeft(); limit = samplePeakLimit; break;
        case peakRightBar: v = m.getCurrentMomentaryPeakRight(); held = m.getCurrentPeakRight(); limit = samplePeakLimit; break;
        case loudnessSection: updateLufsSection (false); break;
        default:
            if (isReadoutKind (meterKind) && ! pollReadout())
                return;
            break;
    }
    if (isPeakBarKind (meterKind))
        over = held >= limit;

    if (! isBarKind (meterKind))
    {
        // Non-bar kinds carry a linear value, turned into dB here after clamping at 1 and flooring
        // at -64; 0.5 gives about -6.0.
        v = std::min (v, 1.0);
        v = v > 0.0 ? std::max (-64.0, 20.0 * std::log10 (v)) : -64.0;
    }
    level = v;

    // 0 dB maps to fullLength and -64 dB to 0. With fullLength 190, one dB is about 2.97 pixels,
    // so -12 dB sits at 190 - 35.6, which rounds to 154.
    double x = fullLength + pixelsPerDecibel * v;
    x = std::max (0.0, std::min (x, fullLength));
    int n = (int) std::lround (x);
    // Falls ease down by a quarter of the gap each tick, for example from 100 towards 20 the bar
    // shows 80 and then 65; rises show at once.
    if (n < shownLength)
        n = (3 * shownLength + n) / 4;
    shownLength = n;

    const int W = getWidth(), H = getHeight();
    // Crossing 0 dB switches the bar between its full-length and normal forms, so the vertical
    // case repaints the whole view.
    const bool signChange = (v >= 0.0) != (previousLevel >= 0.0);
    if (meterOrientation == horizontal)
    {
        const int from = std::min (barSpanX, n), to = signChange ? W : std::max (barSpanX, n);
        dirtyArea = { from, 0, to - from, H };
        barSpanX = n;
    }
    else
    {
        const int oldTop = barTopY;
        // At or above 0 dB the bar fills up to the end inset; below that its top sits n pixels
        // above the bottom.
        if (v >= 0.0)
        {
            barTopY = 0;
            barSpanY = H - (int) endInsetScaled;
        }
        else if (n != 0)
        {
            barSpanY = H - ((int) endInsetScaled + endMarginV);
            barTopY = H - n;
        }
        else
        {
            // An empty bar is drawn empty, also after the view was hidden and shown over silence.
            barTopY = H;
        }
        dirtyArea = { 0, std::min (oldTop, barTopY), W, std::abs (oldTop - barTopY) };
        if (signChange || over)
            dirtyArea = { 0, 0, W, H };
    }

    // Nothing is repainted when the length has not changed, unless the peak is over its limit.
    // previousLevel changes only on a repaint, so a sign change stays visible to a later tick.
    if (n == drawnLength && ! over)
        return;
    previousLevel = v;
    drawnLength = n;
    repaint (dirtyArea);
}

//==============================================================================
void LufsMeterComponent::resized()
{
    // Recomputes every pixel position from scale and size: clip-marker margins, fullLength and
    // pixelsPerDecibel, then targets, zones and ticks. Vertical views then flip these so they
    // count from the top.
    const float s = scale;
    const int W = getWidth(), H = getHeight();
    lookAndFeel.scale = s;
    fontLookAndFeel.scale = s;

    endMarginV = endMarginH = 0;
    // Only peak bars and the peak scale modes 2 and 3 keep room for the clip marker.
    if (isPeakBarKind (meterKind) || (meterKind == LufsMeterComponent::dBScale && (scaleMode == 2 || scaleMode == 3)))
    {
        endMarginV = (int) std::lround (s * (float) clipMarkerLengthV);
        endMarginH = (int) std::lround (s * (float) clipMarkerLengthH);
    }
    // The drawing state is reset so the next poll repaints from scratch.
    barTopY = H;
    previousLevel = -64.0;
    drawnLength = 0;
    endInsetScaled = endInset * s;

    fullLength = meterOrientation == horizontal ? W - endInsetScaled - endMarginH : H - endInsetScaled - endMarginV;
    // Scales give up another 20 design pixels, plus the inset and, when horizontal, the margin;
    // below, their positions shift by 10 design pixels.
    if (meterKind == LufsMeterComponent::dBScale)
        fullLength -= meterOrientation == horizontal ? 20.0 * s + endInsetScaled + endMarginH : 20.0 * s + endInsetScaled;
    pixelsPerDecibel = fullLength / 64.0;
    const auto pos = [this] (double v) { return (int) std::lround (std::max (0.0, std::min (fullLength, fullLength + v * pixelsPerDecibel))); };

    targetPos = pos (maxIntegrated);
    truePeakLimitPos = pos (maxTruePeak);
    samplePeakLimitPos = pos (samplePeakLimit);
    lowZonePos = pos (-24.0);
    highZonePos = pos (-6.0);
    // These levels must match the list in drawScale, which looks ticks up by value.
    const double tickLevels[] = { -54, -45, -36, -27, -18, -9, -3 };
    if (meterKind == LufsMeterComponent::dBScale)
    {
        const int t = (int) (10.0f * s);
        for (auto* p : { &targetPos, &truePeakLimitPos, &samplePeakLimitPos, &lowZonePos, &highZonePos })
            *p += t;
        for (size_t i = 0; i < tickPositions.size(); ++i)
            tickPositions[i] = pos (tickLevels[i]) + t;
    }

    dirtyArea.setPosition (0, 0);
    if (meterOrientation == vertical)
    {
        barSpanX = W;
        // In vertical views a position p becomes H - (p + d), with d the scaled inset minus the
        // vertical margin; targetPos becomes H minus itself.
        const int d = (int) std::lround (endInsetScaled - (float) endMarginV);
        targetPos = H - targetPos;
        for (auto* p : { &truePeakLimitPos, &samplePeakLimitPos, &lowZonePos, &highZonePos })
            *p = H - (*p + d);
        if (meterKind == LufsMeterComponent::dBScale)
            for (auto& tick : tickPositions)
                tick = H - (d + tick);
        // A bar still showing keeps its length across the resize instead of dropping to empty.
        if (shownLength != 0)
        {
            barSpanY = H - ((int) endInsetScaled + endMarginV);
            barTopY = H - shownLength;
        }
        dirtyArea.setY (std::min (barTopY, H));
        if (level >= 0.0)
        {
            barTopY = 0;
            barSpanY = H - (int) endInsetScaled;
            dirtyArea.setY (0);
        }
        dirtyArea.setSize (W, H - (int) std::lround (endInsetScaled));
    }
    else
    {
        barSpanY = H;
        dirtyArea.setX (std::min (barSpanX, shownLength));
        barSpanX = shownLength;
        dirtyArea.setSize (W - (int) std::lround (endInsetScaled), H);
    }

    // Children are placed from design rectangles through scaled(), so the stored bounds stay in
    // design pixels.
    const auto place = [s] (juce::Component& c, juce::Rectangle<int> r) { c.setBounds (scaled (s, r)); };
    if (meterKind == loudnessSection)
    {
        if (meterViewMode == windowView)
        {
            place (rangeCaption, { 5, 65, 80, 20 });
            place (integratedCaption, { 100, 65, 80, 20 });
            place (shortTermCaption, { 195, 65, 80, 20 });
            place (truePeakCaption, { 5, 195, 70, 20 });
            place (platformCaption, { 130, 250, 50, 20 });
            place (shortTermMaxCaption, { 135, 185, 100, 20 });
            place (momentaryMaxCaption, { 135, 205, 100, 20 });
            rangeValueBounds = { 5, 0, 80, 65 };
            integratedValueBounds = { 100, 0, 80, 65 };
            shortTermValueBounds = { 195, 0, 80, 65 };
            truePeakValueBounds = { 70, 195, 60, 20 };
            platformBoxBounds = { 180, 250, 100, 20 };
            resetButtonBounds = { 67, 250, 50, 20 };
            startButtonBounds = { 10, 250, 50, 20 };
            shortTermMaxValueBounds = { 230, 185, 60, 20 };
            momentaryMaxValueBounds = { 230, 205, 60, 20 };
        }
        else
        {
            resetButton.setVisible (false);
            startButton.setVisible (false);
            platformBoxBounds = { 40, 34, 105, 15 };
            dropDownButtonBounds = { 134, 34, 15, 15 };
            resetDrawableBounds = { 93, 4, 57, 15 };
            enableDrawableBounds = { 20, 4, 57, 15 };
            rangeValueBounds = { 190, 26, 50, 20 };
            integratedValueBounds = { 260, 26, 50, 20 };
            shortTermValueBounds = { 330, 26, 50, 20 };
            truePeakValueBounds = { 510, -3, 50, 20 };
            momentaryMaxValueBounds = { 510, 15, 50, 20 };
            shortTermMaxValueBounds = { 510, 33, 50, 20 };
        }
        place (platformBox, platformBoxBounds);
        if (platformDropDownDrawableButton != nullptr)
            place (*platformDropDownDrawableButton, dropDownButtonBounds);
        place (resetButton, resetButtonBounds);
        if (resetDrawableButton != nullptr)
            place (*resetDrawableButton, resetDrawableBounds);
        place (startButton, startButtonBounds);
        if (enableLufsDrawableButton != nullptr)
            place (*enableLufsDrawableButton, enableDrawableBounds);
        place (rangeValue, rangeValueBounds);
        place (integratedValue, integratedValueBounds);
        place (shortTermValue, shortTermValueBounds);
        place (truePeakValue, truePeakValueBounds);
        place (momentaryMaxValue, momentaryMaxValueBounds);
        place (shortTermMaxValue, shortTermMaxValueBounds);
    }
    else if (meterKind == trackTitle && meterViewMode == windowView)
    {
        place (titleCaption, { 22, 3, 100, 20 });
        place (trackNameLabel, { 0, 15, trackNameWidth, 60 });
        place (trackIdLabel, { 70, 3, 200, 20 });
    }
    else if (meterKind == shortTermText)
    {
        place (readout, readoutBounds);
    }
    else if (meterKind == platformSelector)
    {
        place (platformBox, selectorBounds);
        place (platformNameLabel, selectorBounds);
    }
    repaint();
}

//==============================================================================
void LufsMeterComponent::paint (juce::Graphics& g)
{
    const float s = scale;
    const int W = getWidth(), H = getHeight();
    // The fill helper skips empty rectangles. With gradientBar set it shades from 10% to 40% of
    // the height, lighter at the top.
    const float radius = roundedBar ? 4.0f * s : 0.0f;
    const auto fill = [&] (juce::Rectangle<int> r, juce::Colour colour)
    {
        if (r.isEmpty())
            return;
        if (gradientBar)
            g.setGradientFill (juce::ColourGradient (colour.brighter (0.2f), 0.0f, 0.1f * (float) H, colour.darker (0.4f), 0.0f, 0.4f * (float) H, false));
        else
            g.setColour (colour);
        if (roundedBar)
            g.fillRoundedRectangle (r.toFloat(), radius);
        else
            g.fillRect (r);
    };

    if (drawBackground)
    {
        g.setColour (currentBackground);
        if (meterOrientation == horizontal)
            g.fillRect (0, 0, W, H);
        else
        {
            // A vertical background leaves the clip-marker margin and the inset at the top
            // unfilled.
            const float m = (float) endMarginV + endInsetScaled;
            g.fillRect (juce::Rectangle<float> (0.0f, m, (float) W, (float) H - m));
        }
    }

    // Kinds declared after channelPeakBar draw no more than the background.
    if (meterKind > channelPeakBar)
        return;
    if (meterKind == LufsMeterComponent::dBScale)
    {
        drawScale (g);
        return;
    }
    if (! isBarKind (meterKind))
        return;

    const bool loudnessBar = ! isPeakBarKind (meterKind);
    // paint itself sets the state of a switched-off bar to empty and returns early if the bar is
    // already empty.
    if (processor != nullptr && ! (loudnessBar ? processor->lufsMeterIsOn.load() : processor->peakMeterIsOn.load()))
    {
        // Switched off: the bar empties.
        if (meterOrientation == horizontal)
        {
            if (barSpanX == 0)
                return;
            barSpanX = 0;
        }
        else
        {
            if (barTopY == H)
                return;
            barTopY = H;
        }
    }

    // A full-length bar starts below the inset and the clip margin rather than at the very top.
    const int y0 = barTopY == 0 ? (int) endInsetScaled + endMarginV : barTopY;
    if (loudnessBar)
    {
        // Loudness bars use the bar colour up to targetPos and amber beyond the target.
        const juce::Colour beyondTarget (0xffe6a200);
        if (meterOrientation == horizontal)
        {
            if (barSpanX > 0)
                fill ({ 0, 0, std::min (barSpanX, targetPos), barSpanY }, currentBar[0]);
            if (barSpanX > targetPos)
                fill ({ targetPos, 0, barSpanX - targetPos, barSpanY }, beyondTarget);
        }
        else
        {
            if (barSpanY < 1)
                return;
            if (barTopY < barSpanY)
                fill (targetPos < barTopY ? juce::Rectangle<int> (0, barTopY, barSpanX, shownLength) : juce::Rectangle<int> (0, targetPos, barSpanX, H - targetPos),
                      currentBar[0]);
            if (barTopY < targetPos)
                fill ({ 0, y0, barSpanX, targetPos - y0 }, beyondTarget);
        }
        return;
    }

    // Peak bars have three zones split at -24 and -6 dB; without zone colours all three use the
    // top colour.
    const auto top = currentBar[0];
    const auto low = useZoneColours ? currentBar[1] : top;
    const auto middle = useZoneColours ? currentBar[2] : top;
    if (meterOrientation == horizontal)
    {
        if (barSpanX > 0)
            fill ({ 0, 0, std::min (barSpanX, lowZonePos), barSpanY }, low);
        if (barSpanX >= lowZonePos)
            fill ({ lowZonePos, 0, std::min (barSpanX, highZonePos) - lowZonePos, barSpanY }, middle);
        if (barSpanX >= highZonePos)
            fill ({ highZonePos, 0, std::min (barSpanX, W - endMarginH) - highZonePos, barSpanY }, top);
        // The clip marker fills the end margin while the held peak is at or over its limit.
        if (showClipMarker && getIsPeakValue())
        {
            g.setColour (clipColour);
            g.fillRect (W - endMarginH, 0, endMarginH, barSpanY);
        }
    }
    else
    {
        if (barSpanY < 1)
            return;
        if (barTopY < barSpanY)
            fill (lowZonePos < barTopY ? juce::Rectangle<int> (0, barTopY, barSpanX, shownLength) : juce::Rectangle<int> (0, lowZonePos, barSpanX, H - lowZonePos), low);
        if (barTopY < lowZonePos)
            fill (highZonePos < barTopY ? juce::Rectangle<int> (0, barTopY, barSpanX, lowZonePos - barTopY)
                                        : juce::Rectangle<int> (0, highZonePos, barSpanX, lowZonePos - highZonePos),
                  middle);
        if (barTopY < highZonePos)
            fill ({ 0, y0, barSpanX, highZonePos - y0 }, top);
        if (showClipMarker && getIsPeakValue())
        {
            g.setColour (clipColour);
            g.fillRect (0, 0, barSpanX, endMarginV);
        }
    }
}

void LufsMeterComponent::drawScaleLabel (juce::Graphics& g, const juce::String& text, int position)
{
    const float s = scale;
    const float x = (float) position;
    if (meterOrientation == horizontal)
    {
        const float h = horizontalScaleFontHeight;
        g.setFont (juce::Font (h * s));
        // The text is shifted left by its length: 3/12 of the font height for one character, 9/12
        // for two and a full height for longer text.
        const float k = text.length() == 1 ? 3.0f * h / 12.0f : text.length() == 2 ? 9.0f * h / 12.0f : h;
        const float y0 = (scaleStyle == 3 ? 13.0f : 8.0f) * s;
        // A long label at the low end ("-inf" at 10 s) would start left of the view and lose its
        // first character: it starts a little inside the view's edge instead.
        const float left = juce::jmax (2.0f * s, x - k * s);
        g.drawText (text, juce::Rectangle<float> (left, y0, 25.0f * s, 20.0f * s), juce::Justification::centredLeft, false);
        if (scaleStyle == 3)
        {
            g.drawLine (juce::Line<float> (x, 10.0f * s, x, 15.0f * s), s);
            g.drawLine (juce::Line<float> (x, 10.0f * s, x, 15.0f * s), s);
        }
        else
        {
            g.drawLine (juce::Line<float> (x, 25.0f * s, x, 30.0f * s), s);
            g.drawLine (juce::Line<float> (x, 50.0f * s, x, 55.0f * s), s);
        }
        return;
    }

    const float y = (float) position;
    const float W = (float) getWidth();
    g.setFont (juce::Font (verticalScaleFontHeight * s));
    // Style 1 centres the text on a left column and runs a tick line across to the right; other
    // styles put the text at the right edge with a short tick.
    if (scaleStyle == 1)
    {
        g.drawText (text, juce::Rectangle<float> (s, y - 11.0f * s, 25.0f * s, 20.0f * s), juce::Justification::centred, false);
        g.setColour (tickColour);
        g.drawLine (juce::Line<float> (20.0f * s, y, W * s, y), s);
        g.setColour (scaleTextColour);
        g.drawLine (juce::Line<float> (22.0f * s, y, 25.0f * s, y), s);
    }
    else
    {
        g.drawText (text, juce::Rectangle<float> (W - 17.0f * s, y - 11.0f * s, 25.0f * s, 20.0f * s), juce::Justification::centredLeft, false);
        g.setColour (tickColour);
        g.drawLine (juce::Line<float> (26.0f * s, y, 31.0f * s, y), s);
    }
    g.setColour (scaleTextColour);
}

void LufsMeterComponent::drawScale (juce::Graphics& g)
{
    const float s = scale;
    const bool isHorizontal = meterOrientation == horizontal;
    // tick returns the pixel of a listed level, or 0 for a level not in the list.
    const auto tick = [this] (double v)
    {
        const double levels[] = { -54, -45, -36, -27, -18, -9, -3 };
        for (size_t i = 0; i < tickPositions.size(); ++i)
            if (levels[i] == v)
                return tickPositions[i];
        return 0;
    };
    const auto number = [] (float v) { return juce::String (v); };

    g.setColour (scaleTextColour);
    // -inf sits 10 design pixels from the low end: the left edge when horizontal, the bottom when
    // vertical.
    drawScaleLabel (g, "-inf", isHorizontal ? (int) (10.0f * s) : getHeight() - (int) (10.0f * s));
    for (double v : { -54.0, -45.0, -36.0 })
        drawScaleLabel (g, juce::String ((int) v), tick (v));

    g.setColour (targetTextColour);
    // Peak scales label their limit in the target colour, 0 in mode 3 and the true-peak ceiling in
    // mode 2, and add the -24 zone mark.
    if (scaleMode == 3 || scaleMode == 2)
    {
        if (scaleMode == 3)
            drawScaleLabel (g, "0", samplePeakLimitPos);
        else
            drawScaleLabel (g, number (maxTruePeak), truePeakLimitPos);
        g.setColour (scaleTextColour);
        drawScaleLabel (g, "-24", lowZonePos);
        for (double v : { -27.0, -18.0, -9.0 })
            drawScaleLabel (g, juce::String ((int) v), tick (v));
    }
    else if (scaleMode == 1)
    {
        // Mode 1 labels the integrated target, with 0 at the far end.
        drawScaleLabel (g, number (maxIntegrated), targetPos);
        g.setColour (scaleTextColour);
        drawScaleLabel (g, "0", isHorizontal ? getWidth() - (int) (10.0f * s) : (int) (10.0f * s));
        if (! isHorizontal)
        {
            drawScaleLabel (g, "-9", tick (-9.0));
            drawScaleLabel (g, "-3", tick (-3.0));
        }
        else
        {
            drawScaleLabel (g, "-3", tick (-3.0));
            // Kept clear of the target label.
            if ((float) (tick (-9.0) - targetPos) / s > 13.0f)
                drawScaleLabel (g, "-9", tick (-9.0));
        }
    }
    g.setColour (scaleTextColour);
    drawScaleLabel (g, "-6", highZonePos);
}

void LufsMeterComponent::darkModeInternalChanged (bool isDark)
{
    // Rebuilds every colour that depends on the kind for the new mode, then the readout's colours.
    // With drawBackground set, the readout fill is the warning colour for a latched kind and the
    // normal readout colour for the kinds listed as having no latch.
    isDarkMode = isDark;
    const int kind = meterKind;
    if (isPeakBarKind (kind) || kind >= peakLeftLamp)
        clipColour = juce::Colour (0xffff0000);
    if ((kind >= shortTermText && kind <= momentaryTruePeakText) || (kind >= peakText && kind <= peakRightText))
    {
        if (drawBackground)
            readoutColour = juce::Colour (isDark ? 0xff737b86 : 0xffafb4b4);
        warningTextColour = juce::Colour (isDark ? 0xffff8c00 : 0xfffba706);
        readoutTextColour = juce::Colour (isDark ? 0xffffffff : 0xff000000);
    }
    if (kind == platformSelector)
        platformNameLabel.setColour (juce::Label::backgroundColourId, juce::Colour (isDark ? 0xff737b86 : 0xffafb4b4));
    if (kind == LufsMeterComponent::dBScale)
    {
        scaleTextColour = isDark ? scaleTextColourDark : scaleTextColourLight;
        targetTextColour = juce::Colour (0xffe6a201);
        tickColour = isDark ? juce::Colour (0xff2d2d2d) : juce::Colours::lightgrey;
    }

    const size_t mode = isDark ? 1 : 0;
    currentBackground = backgroundColours[mode];
    currentBar = barColours[mode];

    if (drawBackground)
    {
        const bool noLatch = kind == shortTermMaxText || kind == momentaryText || kind == momentaryMaxText || kind == loudnessRangeText
                             || kind == momentaryTruePeakText;
        auto* latch = latchOfKind (false);
        const bool warn = noLatch ? false : latch != nullptr ? *latch : true;
        const auto button = warn ? warningTextColour : readoutColour;
        readout.setColour (juce::TextButton::buttonColourId, button);
        readout.setColour (juce::TextButton::buttonOnColourId, button);
    }
    readout.setColour (juce::TextButton::textColourOnId, readoutTextColour);
    readout.setColour (juce::TextButton::textColourOffId, readoutTextColour);
    repaint();
}
} // namespace LufsApplication
