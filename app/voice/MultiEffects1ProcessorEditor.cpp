/*
 * Builds the editor for the voice chain on a fixed 550 by 350 design whose coordinates are scaled
 * by the editor's width, with each knob and toggle bound to a processor parameter by an attachment
 * and offering the host's parameter menu on right-click. Group components place their own children
 * with the scale from `groupScale`, while the editor places the groups, the title labels and the
 * band switch, then paints a band under four big knobs. The editor's size is kept in the `rate`
 * parameter: the constructor reads it to size the window, and from then on every resize of the
 * basic group writes it back. Moving the compressor or expander threshold also sets make-up gains
 * and the limiter threshold, and one band switch drives both splitters' enable toggles.
 */
#include "voice/MultiEffects1ProcessorEditor.h"

namespace
{
// All coordinates passed to `place` below are in this design space.
constexpr float designWidth = 550.0f;
constexpr float designHeight = 350.0f;

// Groups scale by the editor's width; a group on its own falls back to its monitor's.
float groupScale (const juce::Component& group)
{
    // A group inside the editor scales by the editor's width, e.g. an 825-wide editor gives 825 /
    // 550 = 1.5.
    if (auto* parent = group.getParentComponent())
        return (float) parent->getWidth() / designWidth;

    return (float) group.getParentMonitorArea().getWidth() / designWidth;
}

void place (juce::Component& component, float s, int x, int y, int w, int h)
{
    // Each of the four values is scaled and rounded on its own, e.g. at s = 1.2 an x of 89 becomes
    // 106.8 and rounds to 107.
    component.setBounds (juce::roundToInt ((float) x * s), juce::roundToInt ((float) y * s),
                         juce::roundToInt ((float) w * s), juce::roundToInt ((float) h * s));
}

void setLabelColour (std::initializer_list<juce::Label*> labels, juce::Colour colour)
{
    for (auto* label : labels)
        label->setColour (juce::Label::textColourId, colour);
}

// The destructors call this again with nullptr, so no component still refers to an owned
// look-and-feel when that member is destroyed.
void useLookAndFeel (std::initializer_list<juce::Component*> components, juce::LookAndFeel* lookAndFeel)
{
    for (auto* component : components)
        component->setLookAndFeel (lookAndFeel);
}

void addAll (juce::Component& parent, std::initializer_list<juce::Component*> children)
{
    for (auto* child : children)
        parent.addAndMakeVisible (child);
}

// The threshold knobs run backwards: the low end of the travel is the highest threshold.
juce::NormalisableRange<double> reversedRange (double a, double b)
{
    // For a range of -60 to 0, n = 0 maps to 0 and n = 1 to -60; a value of -15 maps back to 1 -
    // 45 / 60 = 0.25. The third function only clamps into the range and does no snapping.
    return { a, b,
             [] (double start, double end, double n) { return start + (end - start) * (1.0 - n); },
             [] (double start, double end, double v) { return 1.0 - (v - start) / (end - start); },
             [] (double start, double end, double v) { return juce::jlimit (start, end, v); } };
}

const juce::Colour groupLabelColour { 0xff717b86 };
} // namespace

//==============================================================================
MultiEffects1ProcessorEditor::ComponentWithParamMenu::ComponentWithParamMenu (juce::AudioProcessorEditor& editorIn,
                                                                              juce::RangedAudioParameter& parameterIn)
    : editor (editorIn), parameter (parameterIn)
{
}

void MultiEffects1ProcessorEditor::ComponentWithParamMenu::mouseUp (const juce::MouseEvent& e)
{
    // Left clicks are ignored here and still reach the child control, which handles them itself.
    if (! e.mods.isRightButtonDown())
        return;

    // The host context can be null, in which case there is no menu to show.
    auto* context = editor.getHostContext();

    if (context == nullptr)
        return;

    // The host may return no menu for this parameter; otherwise it is shown asynchronously at the
    // mouse position.
    if (auto menu = context->getContextMenuForParameter (&parameter))
        menu->getEquivalentPopupMenu().showMenuAsync (juce::PopupMenu::Options()
                                                          .withTargetComponent (this)
                                                          .withMousePosition());
}

MultiEffects1ProcessorEditor::AttachedSlider::AttachedSlider (juce::AudioProcessorEditor& editorIn,
                                                              juce::RangedAudioParameter& parameterIn)
    : ComponentWithParamMenu (editorIn, parameterIn),
      attachment (parameterIn, slider, nullptr)
{
    // Lets right-clicks on the slider reach this wrapper's `mouseUp`, which opens the host menu.
    slider.addMouseListener (this, false);
    addAndMakeVisible (slider);
    slider.setTextValueSuffix (" " + parameterIn.getLabel());
    slider.setLookAndFeel (&lookAndFeel);
    // Shows the value in a popup while dragging but not on hover, with no hover delay.
    slider.setPopupDisplayEnabled (true, false, nullptr, 0);
    // Installed after the attachment, so creating the knob fires no rule.
    slider.onValueChange = [this]
    {
        // The callback is optional; the editor sets it only on the threshold knobs.
        if (onSliderValueChanged)
            onSliderValueChanged (slider.getValue());
    };
}

MultiEffects1ProcessorEditor::AttachedSlider::~AttachedSlider()
{
    // Undoes the listener and look-and-feel set in the constructor before the slider member is
    // destroyed.
    slider.removeMouseListener (this);
    slider.setLookAndFeel (nullptr);
}

void MultiEffects1ProcessorEditor::AttachedSlider::resized()
{
    slider.setBounds (getLocalBounds());
}

MultiEffects1ProcessorEditor::AttachedToggle::AttachedToggle (juce::AudioProcessorEditor& editorIn,
                                                              juce::RangedAudioParameter& parameterIn)
    : ComponentWithParamMenu (editorIn, parameterIn),
      button (parameterIn.name),
      attachment (parameterIn, button, nullptr)
{
    button.addMouseListener (this, false);
    button.onClick = [this]
    {
        updateToggleText();

        if (onToggleStateChanged)
            onToggleStateChanged (button.getToggleState());
    };
    // Sets the first text from the state the attachment has already loaded, since no click has run
    // yet.
    updateToggleText();
    addAndMakeVisible (button);
}

MultiEffects1ProcessorEditor::AttachedToggle::~AttachedToggle()
{
    button.removeMouseListener (this);
}

void MultiEffects1ProcessorEditor::AttachedToggle::resized()
{
    button.setBounds (getLocalBounds());
}

void MultiEffects1ProcessorEditor::AttachedToggle::updateToggleText()
{
    button.setButtonText (button.getToggleState() ? "On" : "Off");
}

//==============================================================================
MultiEffects1ProcessorEditor::BasicControls::BasicControls (juce::AudioProcessorEditor& editor, const Refs::MainGroup& group)
    : rate (editor, group.rate),
      pan (editor, group.pan),
      inputGain (editor, group.inputGain),
      outputGain (editor, group.outputGain),
      compMakeupGain (editor, group.compMakeupGain),
      noiseMakeupGain (editor, group.noiseMakeupGain)
{
    // Only the two gain knobs and the two labels are given bounds in `resized`; the other knobs
    // keep their default bounds.
    addAll (*this, { &inputLabel, &outputLabel, &rate, &pan, &inputGain, &outputGain, &compMakeupGain, &noiseMakeupGain });
    setLabelColour ({ &inputLabel, &outputLabel }, groupLabelColour);
    useLookAndFeel ({ &inputLabel, &outputLabel }, &lookAndFeel);
}

MultiEffects1ProcessorEditor::BasicControls::~BasicControls()
{
    useLookAndFeel ({ &inputLabel, &outputLabel }, nullptr);
}

void MultiEffects1ProcessorEditor::BasicControls::resized()
{
    const auto s = groupScale (*this);

    // Every resize stores the editor's size, in percent of the design, in `rate`.
    if (tracksEditorSize)
        rate.slider.setValue (100.0 * s, juce::sendNotificationAsync);

    // Positions are in design units within the group's 170 by 70 design area.
    place (inputLabel, s, 0, 0, 100, 20);
    place (outputLabel, s, 84, 0, 100, 20);
    place (inputGain, s, 0, 23, 45, 45);
    place (outputGain, s, 89, 23, 45, 45);
}

MultiEffects1ProcessorEditor::SplitterControls::SplitterControls (juce::AudioProcessorEditor& editor,
                                                                  juce::AudioParameterBool& enabledParameter,
                                                                  juce::RangedAudioParameter& low,
                                                                  juce::RangedAudioParameter& high,
                                                                  juce::RangedAudioParameter& frequency)
    : enabled (editor, enabledParameter),
      lowVolume (editor, low),
      highVolume (editor, high),
      freq (editor, frequency)
{
    // All four controls are added, but each splitter subclass places only one knob and one label.
    addAll (*this, { &enabled, &lowVolume, &highVolume, &freq, &bottomLabel, &exciterLabel, &freqLabel });
    setLabelColour ({ &bottomLabel, &exciterLabel, &freqLabel }, groupLabelColour);
    useLookAndFeel ({ &enabled, &bottomLabel, &exciterLabel, &freqLabel }, &lookAndFeel);
}

MultiEffects1ProcessorEditor::SplitterControls::~SplitterControls()
{
    useLookAndFeel ({ &enabled, &bottomLabel, &exciterLabel, &freqLabel }, nullptr);
}

MultiEffects1ProcessorEditor::MultiBand1Controls::MultiBand1Controls (juce::AudioProcessorEditor& editor,
                                                                      const Refs::MultiBand1Group& group)
    : SplitterControls (editor, group.multiBand1Enabled, group.multiBand1LowVolume, group.multiBand1HighVolume,
                        group.multiBand1Freq)
{
}

void MultiEffects1ProcessorEditor::MultiBand1Controls::resized()
{
    const auto s = groupScale (*this);
    // The first splitter's group shows its low-band knob, titled by `bottomLabel`.
    place (lowVolume, s, 0, 86, 45, 45);
    place (bottomLabel, s, 0, 63, 100, 20);
}

MultiEffects1ProcessorEditor::MultiBand2Controls::MultiBand2Controls (juce::AudioProcessorEditor& editor,
                                                                      const Refs::MultiBand2Group& group)
    : SplitterControls (editor, group.multiBand2Enabled, group.multiBand2LowVolume, group.multiBand2HighVolume,
                        group.multiBand2Freq)
{
}

void MultiEffects1ProcessorEditor::MultiBand2Controls::resized()
{
    const auto s = groupScale (*this);
    // The second splitter's group shows its high-band knob, titled by `exciterLabel`.
    place (highVolume, s, 0, 86, 45, 45);
    place (exciterLabel, s, 0, 63, 100, 20);
}

MultiEffects1ProcessorEditor::DynamicsControls::DynamicsControls (
    juce::AudioProcessorEditor& editor, juce::AudioParameterBool& enabledParameter,
    juce::RangedAudioParameter& thresholdParameter, juce::RangedAudioParameter& ratioParameter,
    juce::RangedAudioParameter& attackParameter, juce::RangedAudioParameter& releaseParameter,
    const juce::String& title, int titleXIn)
    : enabled (editor, enabledParameter),
      threshold (editor, thresholdParameter),
      ratio (editor, ratioParameter),
      attack (editor, attackParameter),
      release (editor, releaseParameter),
      label ({}, title),
      titleX (titleXIn)
{
    // Reversed over the parameter's own range, which stays as it is.
    const auto& range = thresholdParameter.getNormalisableRange();
    // Only the slider's mapping is reversed, so the stored parameter value and its range are
    // unchanged.
    threshold.slider.setNormalisableRange (reversedRange (range.start, range.end));
    addAll (*this, { &enabled, &threshold, &ratio, &attack, &release, &label });
    setLabelColour ({ &label }, groupLabelColour);
    useLookAndFeel ({ &enabled, &label }, &lookAndFeel);
}

MultiEffects1ProcessorEditor::DynamicsControls::~DynamicsControls()
{
    useLookAndFeel ({ &enabled, &label }, nullptr);
}

void MultiEffects1ProcessorEditor::DynamicsControls::resized()
{
    const auto s = groupScale (*this);
    // Only the toggle, the threshold knob and the title are placed; ratio, attack and release keep
    // their default bounds.
    place (enabled, s, 21, 22, 44, 30);
    place (threshold, s, 0, 73, 87, 87);
    place (label, s, titleX, 0, 100, 20);
}

MultiEffects1ProcessorEditor::CompressorControls::CompressorControls (juce::AudioProcessorEditor& editor,
                                                                      const Refs::CompressorGroup& group)
    : DynamicsControls (editor, group.compressorEnabled, group.compressorThreshold, group.compressorRatio,
                        group.compressorAttack, group.compressorRelease, "Comp", 22)
{
}

MultiEffects1ProcessorEditor::NoiseGateControls::NoiseGateControls (juce::AudioProcessorEditor& editor,
                                                                    const Refs::NoiseGateGroup& group)
    : DynamicsControls (editor, group.noiseGateEnabled, group.noiseGateThreshold, group.noiseGateRatio,
                        group.noiseGateAttack, group.noiseGateRelease, "Expander", 14)
{
}

MultiEffects1ProcessorEditor::LimiterControls::LimiterControls (juce::AudioProcessorEditor& editor,
                                                                const Refs::LimiterGroup& group)
    : enabled (editor, group.limiterEnabled),
      threshold (editor, group.limiterThreshold),
      release (editor, group.limiterRelease)
{
    addAll (*this, { &enabled, &threshold, &release });
}

MultiEffects1ProcessorEditor::LimiterControls::~LimiterControls() = default;

//==============================================================================
MultiEffects1ProcessorEditor::MultiEffects1ProcessorEditor (MultiEffects1Processor& p)
    : AudioProcessorEditor (p),
      voiceProcessor (p),
      basicControls (*this, p.parameterRefs.main),
      multiBand1Controls (*this, p.parameterRefs.multiBand1),
      multiBand2Controls (*this, p.parameterRefs.multiBand2),
      compressorControls (*this, p.parameterRefs.compressor),
      noiseGateControls (*this, p.parameterRefs.noiseGate),
      limiterControls (*this, p.parameterRefs.limiter)
{
    // Each group is added before `setSize` below, so the first `resized` can place all of them.
    addAll (*this, { &basicControls, &multiBand1Controls, &multiBand2Controls, &compressorControls, &noiseGateControls,
                     &limiterControls, &firstInitial, &firstRest, &secondInitial, &secondRest, &bandSwitch, &bandLabel });

    // The stored size, in percent of the design size.
    const auto scale = (float) basicControls.rate.slider.getValue() / 100.0f;
    // Set before `setSize`, so the resize it causes writes back the size just read, e.g. 120 gives
    // 660 by 420, then 660 / 550 = 1.2 stores 120 again.
    basicControls.tracksEditorSize = true;
    setSize (juce::roundToInt (designWidth * scale), juce::roundToInt (designHeight * scale));

    ownedConstrainer = std::make_unique<juce::ComponentBoundsConstrainer>();
    ownedConstrainer->setFixedAspectRatio ((double) (designWidth / designHeight));
    // The huge top amount keeps the whole top edge on screen, while the other three edges need
    // only 10 pixels visible.
    ownedConstrainer->setMinimumOnscreenAmounts (0xffffff, 10, 10, 10);
    ownedConstrainer->setSizeLimits (275, 250, 10000, 10000);
    setResizeLimits (275, 250, 10000, 10000);
    // The host may not resize the editor; a corner resizer is shown instead.
    setResizable (false, true);
    setConstrainer (ownedConstrainer.get());

    setLabelColour ({ &firstInitial, &secondInitial }, juce::Colour (0xff1aa6d9));
    setLabelColour ({ &firstRest, &secondRest }, juce::Colours::white);
    useLookAndFeel ({ &firstInitial, &firstRest, &secondInitial, &secondRest, &bandSwitch, &bandLabel }, &lookAndFeel);
    setLabelColour ({ &bandLabel }, juce::Colour (0xff737b86));

    bandSwitch.onClick = [this] { applyBandSwitch(); };
    // `onClick` is already set, so if the first splitter is on, the synchronous state change runs
    // `applyBandSwitch` and switches the second splitter on as well.
    bandSwitch.setToggleState (multiBand1Controls.enabled.button.getToggleState(), juce::sendNotificationSync);
    // Sets the text directly because no callback runs when the state is unchanged.
    bandSwitch.setButtonText (bandSwitch.getToggleState() ? "On" : "Off");

    compressorControls.threshold.onSliderValueChanged = [this] (double threshold)
    {
        // While the compressor is off, moving its threshold changes nothing coupled.
        if (compressorControls.enabled.button.getToggleState())
            applyCompressorCoupling (threshold);
    };
    compressorControls.enabled.onToggleStateChanged = [this] (bool on)
    {
        // With the compressor off the coupling uses -10, which gives a make-up of 0 dB and a
        // limiter threshold of -1.
        applyCompressorCoupling (on ? compressorControls.threshold.slider.getValue() : -10.0);
    };
    noiseGateControls.threshold.onSliderValueChanged = [this] (double threshold)
    {
        // While the expander is off, moving its threshold changes nothing coupled.
        if (noiseGateControls.enabled.button.getToggleState())
            applyExpanderCoupling (threshold);
    };
    noiseGateControls.enabled.onToggleStateChanged = [this] (bool on)
    {
        // With the expander off the coupling uses -60, which gives a noise make-up of about 0.002.
        applyExpanderCoupling (on ? noiseGateControls.threshold.slider.getValue() : -60.0);
    };
}

MultiEffects1ProcessorEditor::~MultiEffects1ProcessorEditor()
{
    useLookAndFeel ({ &firstInitial, &firstRest, &secondInitial, &secondRest, &bandSwitch, &bandLabel }, nullptr);
}

void MultiEffects1ProcessorEditor::applyCompressorCoupling (double threshold)
{
    // E.g. a threshold of -20 gives a make-up of 4 - 2 = 2 and a limiter threshold of -2. Setting
    // the sliders rather than the parameters lets the attachments carry the values, and the
    // asynchronous notification delays that until the message loop runs.
    basicControls.compMakeupGain.slider.setValue (-0.2 * threshold - 2.0, juce::sendNotificationAsync);
    limiterControls.threshold.slider.setValue (0.1 * threshold, juce::sendNotificationAsync);
}

void MultiEffects1ProcessorEditor::applyExpanderCoupling (double threshold)
{
    // E.g. a threshold of -30 gives 0.1333 × -30 + 8 ≈ 4.0.
    basicControls.noiseMakeupGain.slider.setValue (0.1333 * threshold + 8.0, juce::sendNotificationAsync);
}

void MultiEffects1ProcessorEditor::applyBandSwitch()
{
    const auto on = bandSwitch.getToggleState();
    bandSwitch.setButtonText (on ? "On" : "Off");
    // The synchronous notification runs each toggle's `onClick` right away, which updates its text
    // and lets its attachment push the value.
    multiBand1Controls.enabled.button.setToggleState (on, juce::sendNotificationSync);
    multiBand2Controls.enabled.button.setToggleState (on, juce::sendNotificationSync);
}

void MultiEffects1ProcessorEditor::resized()
{
    // The first `resized` comes from `setSize` in the constructor, before the constrainer exists,
    // so it can be null here.
    if (ownedConstrainer != nullptr)
    {
        ownedConstrainer->setFixedAspectRatio ((double) (designWidth / designHeight));
        // The minimum width follows the current width, e.g. a 550-wide editor can next shrink no
        // further than 275.
        ownedConstrainer->setSizeLimits (getWidth() / 2, 175, 10000, 10000);
    }

    // The same scale as `groupScale` gives the groups, so the groups and the editor's own children
    // stay in step.
    const auto s = (float) getWidth() / designWidth;
    place (firstInitial, s, 6, 5, 40, 70);
    place (firstRest, s, 30, 5, 120, 70);
    place (secondInitial, s, 123, 5, 40, 70);
    place (secondRest, s, 151, 5, 120, 70);
    place (basicControls, s, 319, 43, 170, 70);
    place (noiseGateControls, s, 30, 164, 139, 161);
    place (compressorControls, s, 188, 164, 139, 161);
    place (multiBand1Controls, s, 356, 164, 80, 132);
    place (multiBand2Controls, s, 456, 164, 180, 132);
    place (bandLabel, s, 401, 164, 100, 20);
    place (bandSwitch, s, 398, 184, 44, 30);
}

void MultiEffects1ProcessorEditor::paint (juce::Graphics& g)
{
    // Paints the background behind all child components.
    g.fillAll (juce::Colour (0xff272b34));

    const auto s = (float) getWidth() / designWidth;
    const std::pair<const juce::Component*, const AttachedSlider*> knobs[] = {
        { &noiseGateControls, &noiseGateControls.threshold },
        { &compressorControls, &compressorControls.threshold },
        { &multiBand1Controls, &multiBand1Controls.lowVolume },
        { &multiBand2Controls, &multiBand2Controls.highVolume },
    };

    // A band under each big knob, running from its centre towards the lower right.
    g.setColour (juce::Colour (0xff717b86));

    for (const auto& [group, knob] : knobs)
    {
        // A knob's bounds are relative to its group, so the group's position is added to get
        // editor coordinates.
        const auto x = (float) (group->getX() + knob->getX());
        const auto y = (float) (group->getY() + knob->getY());
        const auto w = (float) knob->slider.getWidth();
        const auto h = (float) knob->slider.getHeight();

        juce::Path band;
        // The band starts at the knob's vertical centre and is inset by 4 × s on each side; its
        // height is 5 × s × h, e.g. 225 for s = 1 and h = 45.
        band.addRectangle (x + 4.0f * s, y + h / 2.0f, w - 8.0f * s, 5.0f * s * h);
        // Turns the band by -0.9 radians about the knob's centre.
        band.applyTransform (juce::AffineTransform::rotation (-0.9f, x + w / 2.0f, y + h / 2.0f));
        g.fillPath (band);
    }
}

//==============================================================================
juce::AudioProcessorEditor* MultiEffects1ProcessorAudioProcessor::createEditor()
{
    // The caller takes ownership of the new editor; the editor reads its groups from this
    // processor's `parameterRefs`.
    return new MultiEffects1ProcessorEditor (*this);
}
