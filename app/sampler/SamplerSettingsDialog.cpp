/*
 * Paints the colour swatches and builds the per-slot settings call-out. The dialog borrows
 * controls owned by a MainSamplerView (browse and mode buttons, volume slider, waveform editor,
 * MIDI read-outs) as its own children, adds its captions, name editor, play button and swatches,
 * and hands the borrowed controls back hidden when it is destroyed. Edits go to the slot's pad:
 * the name into the data model with undo, a swatch choice through setSampleColour, and play
 * presses through the callback the view supplies. showSampleSettingsDialog wraps the dialog in a
 * CallOutBox anchored on a button, and setDarkMode pushes the colour mode into the pad, the dialog
 * and the box.
 */
#include "sampler/SamplerSettingsDialog.h"

#include "sampler/SamplerTypes.h"

void SamplerShapeButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // A disabled swatch never draws as pressed.
    if (! isEnabled())
        highlighted = down = false;
    juce::ignoreUnused (highlighted);

    const auto on = getToggleState();
    // An unchosen swatch is a smaller circle; the shadow's room follows the scale.
    auto r = getLocalBounds().toFloat().reduced (on ? 0.0f : (float) juce::roundToInt (5.0f * scale));
    r = r.reduced (2.0f * scale);
    // A pressed swatch shrinks a further 2% per side.
    if (down)
        r = r.reduced (r.getWidth() * 0.02f, r.getHeight() * 0.02f);
    if (r.isEmpty())
        return;

    juce::Path p;
    // A 30 by 30 ellipse scaled to fit r with its proportions kept, so the swatch stays a circle
    // centred in r.
    p.addEllipse (0.0f, 0.0f, 30.0f, 30.0f);
    p.applyTransform (p.getTransformToScaleToFit (r, true));

    // The shadow is drawn before the fill so it lies under the circle.
    juce::DropShadow (juce::Colours::black.withAlpha (0.5f), 3, {}).drawForPath (g, p);
    g.setColour (fill);
    g.fillPath (p);
    if (on)
    {
        g.setColour (ringColour);
        // Only the chosen swatch gets a ring, 3 * scale thick.
        g.strokePath (p, juce::PathStrokeType (3.0f * scale));
    }
}

//==============================================================================
SamplerSettingsDialog::SamplerSettingsDialog (MainSamplerView& v, std::function<void (SamplerTextButton*)> callback)
    : view (v), pad (v.getPad()), playCallback (std::move (callback))
{
    // The listener also receives buttonStateChanged, which handles the play button.
    playButton.addListener (this);
    // Acts on the press itself: a release never re-presses it (the framework shows a click too short
    // to have been drawn, such as a tap on a touchpad, as a second, brief press).
    playButton.setTriggeredOnMouseDown (true);

    // The false argument sets the pad's name without sending a change message.
    nameEditor.setText (pad.getButtonText(), false);
    nameEditor.addListener (this);
    nameEditor.setSelectAllWhenFocused (true);
    nameEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff8b8c8c));
    nameEditor.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xffb8bcbc));
    nameEditor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xffb8bcbc));
    nameEditor.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    nameEditor.setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::white);

    for (auto* l : captions())
        addAndMakeVisible (l);
    // "Loop Mode:" is a little wider than its place: squeezed, never cut short.
    for (auto* l : { &view.loopModeCaption, &view.playModeCaption })
        l->setMinimumHorizontalScale (0.5f);
    view.volumeSlider.setSliderSnapsToMousePosition (false);

    for (auto* b : { &view.browseButton, &view.loopNone, &view.loopForward, &view.loopPingPong, &view.playToggle,
                     &view.playHold, &view.playOneShot, &view.midiLearnButton, &playButton })
    {
        b->setColour (juce::TextButton::buttonColourId, juce::Colour (0xffb8bcbc));
        b->setColour (juce::TextButton::textColourOffId, juce::Colours::black);
        // Mode buttons get white text when on; browse, MIDI learn and play keep the grey text.
        const auto modeButton = b != &view.browseButton && b != &view.midiLearnButton && b != &playButton;
        b->setColour (juce::TextButton::textColourOnId, modeButton ? juce::Colours::white : juce::Colour (0xffb8bcbc));
        addAndMakeVisible (b);
    }

    addAndMakeVisible (nameEditor);
    addAndMakeVisible (view.volumeSlider);
    addAndMakeVisible (view.getWaveformEditor());

    const auto padColour = pad.findColour (juce::TextButton::buttonColourId);
    // One swatch per entry of SamplerPlugin::colour. The component ID holds its index, which
    // buttonClicked reads back, and radio group 1001 keeps one swatch on at a time.
    for (int i = 0; i < (int) SamplerPlugin::colour.size(); ++i)
    {
        const juce::Colour c (SamplerPlugin::colour[(size_t) i]);
        auto* swatch = swatches.add (new SamplerShapeButton ("colourButton" + juce::String (i), c, c, c));
        swatch->fill = c;
        swatch->setComponentID (juce::String (i));
        juce::Path shape;
        shape.addEllipse (0.0f, 0.0f, 30.0f, 30.0f);
        swatch->setShape (shape, true, true, true);
        swatch->setOutline (juce::Colours::white, 1.0f);
        swatch->setRadioGroupId (1001);
        swatch->addListener (this);
        // The swatch equal to the pad's current colour starts chosen; if none matches, none is
        // chosen.
        swatch->setToggleState (c == padColour, juce::dontSendNotification);
        addAndMakeVisible (swatch);
    }

    // Each value label stays visible, but its caption is added hidden and shown only when the
    // value holds text other than "-1".
    for (auto [value, caption] : { std::pair (&view.midiChannelValue, &view.midiChannelCaption),
                                   std::pair (&view.midiNoteValue, &view.midiNoteCaption),
                                   std::pair (&view.midiControllerValue, &view.midiControllerCaption) })
    {
        const auto text = value->getText();
        addAndMakeVisible (value);
        addChildComponent (caption);
        caption->setVisible (text.isNotEmpty() && text != "-1");
    }

    // Runs last, once the swatches whose rings it colours exist.
    applyColourMode (view.isDarkMode());
}

// The eight labels coloured together by the constructor and by applyColourMode.
std::array<juce::Label*, 8> SamplerSettingsDialog::captions()
{
    return { &nameCaption, &fileCaption, &midiCaption, &editorCaption, &colourCaption, &volumeCaption,
             &view.loopModeCaption, &view.playModeCaption };
}

void SamplerSettingsDialog::applyColourMode (bool dark)
{
    // Kept for buttonClicked, which picks a swatch's ring from it.
    darkGround = dark;
    // A light ring would vanish on the light ground.
    for (auto* swatch : swatches)
        swatch->ringColour = dark ? juce::Colours::white : juce::Colour (lightGroundRing);
    for (auto* l : captions())
        l->setColour (juce::Label::textColourId, juce::Colour (dark ? 0xffb8bcbc : 0xff555555));
    view.volumeSlider.setColour (juce::Slider::textBoxTextColourId, dark ? juce::Colours::white : juce::Colours::black);
    // The MIDI read-outs keep the application's label colour on the dark ground.
    for (auto* l : { &view.midiChannelValue, &view.midiChannelCaption, &view.midiNoteValue, &view.midiNoteCaption,
                     &view.midiControllerValue, &view.midiControllerCaption })
        if (dark)
            l->removeColour (juce::Label::textColourId);
        else
            l->setColour (juce::Label::textColourId, juce::Colour (0xff555555));
    repaint();
}

SamplerSettingsDialog::~SamplerSettingsDialog()
{
    // Listeners are removed before the members they listen to are destroyed.
    for (auto* s : swatches)
        s->removeListener (this);
    nameEditor.removeListener (this);
    playButton.removeListener (this);

    // The borrowed controls go back to the slot view, hidden, for the next opening.
    for (auto* c : { (juce::Component*) &view.browseButton, (juce::Component*) &view.loopNone, (juce::Component*) &view.loopForward,
                     (juce::Component*) &view.loopPingPong, (juce::Component*) &view.playToggle, (juce::Component*) &view.playHold,
                     (juce::Component*) &view.playOneShot, (juce::Component*) &view.midiLearnButton,
                     (juce::Component*) &view.loopModeCaption, (juce::Component*) &view.playModeCaption,
                     (juce::Component*) &view.volumeSlider, (juce::Component*) &view.getWaveformEditor(),
                     (juce::Component*) &view.midiChannelValue, (juce::Component*) &view.midiChannelCaption,
                     (juce::Component*) &view.midiNoteValue, (juce::Component*) &view.midiNoteCaption,
                     (juce::Component*) &view.midiControllerValue, (juce::Component*) &view.midiControllerCaption })
    {
        // Adding the control to the view takes it out of the dialog again; it stays hidden until
        // the next dialog shows it.
        view.addChildComponent (c);
        c->setVisible (false);
    }
}

void SamplerSettingsDialog::paint (juce::Graphics& g) { g.fillAll (juce::Colours::transparentBlack); }

void SamplerSettingsDialog::resized()
{
    // Positions are given in a 250-unit-wide design scaled by s = width / 250 * 0.8: at a width of
    // 250, s is 0.8 and the name editor sits at x 52 and is 184 px wide.
    const auto s = (float) getWidth() / 250.0f * 0.8f;
    const auto place = [s] (juce::Component& c, int x, int y, int w, int h) {
        c.setBounds (juce::roundToInt ((float) x * s), juce::roundToInt ((float) y * s), juce::roundToInt ((float) w * s),
                     juce::roundToInt ((float) h * s));
    };

    place (nameCaption, 5, 16, 60, 20);
    place (nameEditor, 65, 16, 230, 25);
    place (fileCaption, 5, 57, 60, 20);
    place (view.browseButton, 65, 52, 100, 30);
    place (colourCaption, 5, 100, 60, 20);
    for (int i = 0; i < swatches.size(); ++i)
    {
        swatches[i]->scale = s;
        // Seven swatches per row, 30 units apart, with rows 26 units apart: swatch 9 is in column
        // 2, row 1, at design point (135, 121).
        place (*swatches[i], 75 + 30 * (i % 7), 95 + 26 * (i / 7), 30, 30);
    }
    place (midiCaption, 5, 188, 60, 20);
    place (view.midiLearnButton, 75, 185, 100, 26);
    place (view.midiChannelCaption, 75, 220, 120, 16);
    place (view.midiChannelValue, 210, 220, 120, 16);
    // The note and controller captions and values share one place; showLearnedMapping makes only
    // one of each pair visible.
    place (view.midiNoteCaption, 75, 240, 120, 16);
    place (view.midiControllerCaption, 75, 240, 120, 16);
    place (view.midiNoteValue, 210, 240, 120, 16);
    place (view.midiControllerValue, 210, 240, 120, 16);
    place (editorCaption, 5, 269, 60, 20);
    place (playButton, 75, 266, 100, 26);
    place (volumeCaption, 5, 318, 68, 20);
    place (view.volumeSlider, 75, 318, 220, 30);
    place (view.getWaveformEditor(), 10, 364, 290, 100);
    place (view.playModeCaption, 3, 490, 76, 20);
    place (view.playToggle, 76, 490, 70, 24);
    place (view.playHold, 151, 490, 70, 24);
    place (view.playOneShot, 226, 490, 70, 24);
    place (view.loopModeCaption, 3, 524, 76, 20);
    place (view.loopNone, 76, 524, 70, 24);
    place (view.loopForward, 151, 524, 70, 24);
    place (view.loopPingPong, 226, 524, 70, 24);

    // Font and slider text box grow with the same scale as the layout.
    nameEditor.applyFontToAllText (juce::Font (16.0f * s));
    view.volumeSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, juce::roundToInt (40.0f * s),
                                       juce::roundToInt (24.0f * s));
}

// Updates the pad's text only when it differs, but always writes the name into the slot's
// sampleName through the pad's undo manager.
void SamplerSettingsDialog::rename()
{
    const auto text = nameEditor.getText();
    if (text != pad.getButtonText())
    {
        pad.setButtonText (text);
        pad.repaint();
    }
    pad.getDataModel().sampleName[(size_t) view.getSlot()].setValue (text, &pad.getUndoManager());
}

// Runs on every state change of the play button. In hold mode a press takes the second branch and
// turns the pad on; the next change to a state other than down, without the right button held,
// turns the pad off. Outside hold mode each press toggles the pad, and a release does nothing.
void SamplerSettingsDialog::buttonStateChanged (juce::Button* button)
{
    if (button != &playButton)
        return;

    const auto pressed = playButton.getState() == juce::Button::buttonDown;
    if (view.playHold.getToggleState() && ! juce::ModifierKeys::currentModifiers.isRightButtonDown() && ! pressed)
    {
        pad.setToggleState (false, juce::dontSendNotification);
        playButton.setToggleState (false, juce::dontSendNotification);
        playCallback (&pad);
    }
    else if (pressed)
    {
        // The label shows what the next press will do: a pad that was on before this press reads
        // "Play".
        playButton.setButtonText (pad.getToggleState() ? "Play" : "Stop");
        pad.setToggleState (! pad.getToggleState(), juce::dontSendNotification);
        playCallback (&pad);
    }
}

void SamplerSettingsDialog::buttonClicked (juce::Button* button)
{
    // The play button is handled in buttonStateChanged.
    if (button == &playButton)
        return;
    auto* swatch = dynamic_cast<SamplerShapeButton*> (button);
    if (swatch == nullptr)
        return;

    swatch->setToggleState (! swatch->getToggleState(), juce::dontSendNotification);
    const auto index = swatch->getComponentID().getIntValue();
    // The index is clamped to 0 to 20 before indexing the colour table.
    const auto white = juce::Colour (SamplerPlugin::colour[(size_t) juce::jlimit (0, 20, index)]) == juce::Colours::white;
    // On the light ground the ring is lightGroundRing; on the dark ground a white swatch gets a
    // black ring and any other a mintcream one.
    swatch->ringColour = ! darkGround ? juce::Colour (lightGroundRing) : white ? juce::Colours::black : juce::Colours::mintcream;
    swatch->setOutline (swatch->ringColour, 1.0f);
    pad.setSampleColour (index);
}

//==============================================================================
void MainSamplerView::showSampleSettingsDialog (juce::Button* anchor)
{
    // The old dialog is destroyed first so its destructor gives the borrowed controls back before
    // the new dialog takes them.
    settingsDialog.reset();
    // Notes whether the pad was on before play(false, false, -1), and calls startTimers only when
    // it was.
    settingsDialog = std::make_unique<SamplerSettingsDialog> (*this, [this] (SamplerTextButton* p) {
        const auto wasOn = p->getToggleState();
        play (false, false, -1);
        if (wasOn)
            startTimers();
    });
    showPlayStateInSettings();
    settingsDialog->setName ("background");
    settingsDialog->setColour (juce::ResizableWindow::backgroundColourId, juce::Colours::transparentBlack);
    const auto vw = (float) getWidth();
    // The dialog is 2.5 view widths wide and 4.5 view widths tall: a 100 px view gives 250 by 450.
    settingsDialog->setSize (juce::roundToInt (250.0f * vw / 100.0f), juce::roundToInt (450.0f * vw / 100.0f));

    callOutBox.reset();
    auto* top = getTopLevelComponent();
    // The anchor's screen bounds, converted into the top-level component's coordinates, where the
    // box is placed.
    const auto area = top->getLocalArea (nullptr, anchor->getScreenBounds());
    // The box draws its ground in the strip's mode; the dialog keeps the window's look.
    settingsDialog->setLookAndFeel (&top->getLookAndFeel());
    callOutBox = std::make_unique<juce::CallOutBox> (*settingsDialog, area, top);
    callOutBox->setLookAndFeel (&callOutLook);
    // With runDialogModally set, this call blocks in the box's modal loop.
    if (runDialogModally)
        callOutBox->runModalLoop();
}

void MainSamplerView::setDarkMode (bool isDark)
{
    darkMode = isDark;
    // Beside the progress bar the pad's text stands on the strip's own background.
    pad.setColour (juce::TextButton::textColourOnId, isDark ? juce::Colours::white : juce::Colours::black);
    pad.repaint();
    // The "more" button's white dots stand on the light ground too while the pad plays.
    moreButton.setColour (juce::TextButton::buttonColourId, juce::Colour (isDark ? 0x20000000u : 0x4d000000u));
    moreButton.repaint();
    callOutLook.dark = isDark;
    if (settingsDialog != nullptr)
        settingsDialog->applyColourMode (isDark);
    if (callOutBox != nullptr)
        callOutBox->repaint();
}

void MainSamplerView::CallOutLook::drawCallOutBoxBackground (juce::CallOutBox& box, juce::Graphics& g, const juce::Path& path,
                                                             juce::Image& cachedImage)
{
    // The framework's shadow in both modes.
    LookAndFeel_V4::drawCallOutBoxBackground (box, g, path, cachedImage);
    if (dark)
        return;
    // On the light ground the default fill is covered by a light fill with a grey outline.
    g.setColour (juce::Colour (0xfff2f4f4));
    g.fillPath (path);
    g.setColour (juce::Colour (0xffb8bcbc));
    g.strokePath (path, juce::PathStrokeType (2.0f));
}
