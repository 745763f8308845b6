/*
 * Builds one soundboard slot's view: its pad, waveform editor, volume slider, loop-mode and
 * play-mode radio buttons, MIDI-learn, browse and settings buttons. Controls write the slot's
 * entries in the data model with undo, and the model's callbacks set controls back with
 * dontSendNotification, so an update never writes back. The pad's toggle state stands for
 * "playing": play() turns it into the model's play value according to the play mode. While on, an
 * 8 ms timer polls isPlaying and reports the sound's end through play (true, false, -1).
 */
#include "sampler/MainSamplerView.h"

#include "sampler/SamplerSettingsDialog.h"

#include <BinaryData.h>

MainSamplerView::MainSamplerView (int s, const DataModel& model, std::function<float (int)> waveformPosition,
                                  std::function<bool (int)> playing, std::function<float (int)> padPosition,
                                  juce::UndoManager& um, juce::String& name, unsigned int colour)
    : slot (s), dataModel (model.getValueTree()), visibleRange (visibleRangeTree),
      waveformEditor (s, model.getValueTree(), visibleRangeTree, um, std::move (waveformPosition)),
      pad (s, model.getValueTree(), um, std::move (padPosition), visibleRangeTree), undoManager (um),
      isPlaying (std::move (playing))
{
    dataModel.addListener (this);

    // Slots are zero-based, and the IDs start at 1.
    pad.setComponentID ("sampler_Slot" + juce::String (slot + 1));
    pad.setButtonText (name);
    pad.setColour (juce::TextButton::buttonColourId, juce::Colour (colour));
    pad.updateSampleTextColour();
    pad.addListener (this);

    volumeSlider.setName ("Volume");
    volumeSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    volumeSlider.setRange (0.0, 2.0, 0.01);
    volumeSlider.setSliderSnapsToMousePosition (false);
    volumeSlider.setDoubleClickReturnValue (true, 1.0);
    // A drag writes without the undo manager, so the many steps of one drag do not each become an
    // undo entry. A click or double-click stays undoable.
    volumeSlider.onValueChange = [this] {
        undoManager.beginNewTransaction();
        const auto dragging = juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown();
        dataModel.volume[(size_t) slot].setValue ((float) juce::jlimit (0.0, 2.0, volumeSlider.getValue()),
                                                  dragging ? nullptr : &undoManager);
    };

    // The counter gives each button its position, which is cast to the enum. The button order must
    // therefore match LoopMode's and PlayMode's values.
    int mode = 0;
    for (auto* b : { &loopNone, &loopForward, &loopPingPong })
    {
        b->setRadioGroupId (1);
        b->onClick = [this, b, m = mode++] {
            // Only the button that ends up on writes the mode.
            if (! b->getToggleState())
                return;
            undoManager.beginNewTransaction();
            dataModel.loopMode[(size_t) slot].setValue ((LoopMode) m, &undoManager);
        };
    }
    mode = 0;
    for (auto* b : { &playToggle, &playHold, &playOneShot })
    {
        b->setRadioGroupId (2);
        b->onClick = [this, b, m = mode++] {
            if (! b->getToggleState())
                return;
            undoManager.beginNewTransaction();
            dataModel.playMode[(size_t) slot].setValue ((PlayMode) m, &undoManager);
        };
    }
    // Added hidden. These controls are shown outside this constructor.
    for (auto* b : { &loopNone, &loopForward, &loopPingPong, &playToggle, &playHold, &playOneShot })
    {
        b->setClickingTogglesState (true);
        b->setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff008cfa));
        addChildComponent (b);
    }
    addChildComponent (volumeSlider);
    addChildComponent (loopModeCaption);
    addChildComponent (playModeCaption);

    midiLearnButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff0000ff));
    // The button's text holds the learn state: "MIDI Learn" asks to learn (1), "Cancel Learn"
    // cancels (2), and "Clear" empties the shown mapping (3). Any other text writes nothing.
    midiLearnButton.onClick = [this] {
        const auto text = midiLearnButton.getButtonText();
        int request = 0;
        if (text == "MIDI Learn")
        {
            midiLearnButton.setButtonText ("Cancel Learn");
            request = 1;
        }
        else if (text == "Cancel Learn")
        {
            midiLearnButton.setButtonText ("MIDI Learn");
            request = 2;
        }
        else if (text == "Clear")
        {
            midiLearnButton.setButtonText ("MIDI Learn");
            for (auto* l : { &midiChannelValue, &midiNoteValue, &midiControllerValue })
                l->setText ({}, juce::sendNotificationAsync);
            for (auto* l : { &midiChannelCaption, &midiNoteCaption, &midiControllerCaption })
                l->setVisible (false);
            request = 3;
        }
        if (request != 0)
            dataModel.midiLearn[(size_t) slot].setValue (request, &undoManager);
    };

    browseButton.onClick = [this] { browse(); };
    // Built once with the wildcard of every format this slot's format manager reads.
    fileChooser = std::make_unique<juce::FileChooser> ("Select a file to load...", juce::File(),
                                                       dataModel.getAudioFormatManager (slot).getWildcardForAllFormats());

    moreImage = juce::Drawable::createFromImageData (BinaryData::sampler_more_svg, (size_t) BinaryData::sampler_more_svgSize);
    // The same drawable is used for every button state.
    moreButton.setImages (moreImage.get(), moreImage.get(), moreImage.get(), moreImage.get(), moreImage.get(),
                          moreImage.get(), moreImage.get(), moreImage.get());
    moreButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0x20000000));
    moreButton.onClick = [this] { showSampleSettingsDialog (&pad); };

    addAndMakeVisible (pad);
    addAndMakeVisible (moreButton);
}

MainSamplerView::~MainSamplerView()
{
    // The timer stops first, so no callback runs while the members it touches are torn down.
    stopTimer();
    pad.removeListener (this);
    callOutBox.reset();
    settingsDialog.reset();
    moreButton.setImages (nullptr);
    moreImage.reset();
    dataModel.removeListener (this);
}

void MainSamplerView::startTimers()
{
    startTimer (8);
    pad.startTimer (8);
}

void MainSamplerView::stopTimers()
{
    pad.stopTimer();
    stopTimer();
}

// value -1 leaves the pad as it is, 0 or 1 forces it, and 1 also starts polling. toggle flips it.
// The play value is then written by mode. In one-shot, a press that turns a playing pad off
// restarts the sound instead: it writes false, then true, and the pad is left on.
void MainSamplerView::play (bool endFlag, bool toggle, int value)
{
    if (value != -1)
    {
        pad.setToggleState (value != 0, juce::dontSendNotification);
        if (value == 1)
            startTimers();
    }

    auto state = pad.getToggleState();
    if (toggle)
    {
        pad.setToggleState (! state, juce::dontSendNotification);
        if (! state)
            startTimers();
        state = ! state;
    }

    auto& playValue = dataModel.play[(size_t) slot];
    switch (dataModel.playMode[(size_t) slot].get())
    {
        case PlayMode::toggle:
        case PlayMode::hold:
            playValue.setValue (state, &undoManager);
            break;
        case PlayMode::oneShot:
            if (state)
                playValue.setValue (true, &undoManager);
            else if (endFlag)
                playValue.setValue (false, &undoManager);
            else
            {
                // Polling stops during the restart so the timer cannot see the stopped slot and
                // end it.
                stopTimers();
                playValue.setValue (false, &undoManager);
                pad.setToggleState (true, juce::dontSendNotification);
                startTimers();
                playValue.setValue (true, &undoManager);
            }
            break;
        default:
            break;
    }
    showPlayStateInSettings();
}

void MainSamplerView::showPlayStateInSettings()
{
    // Whoever started or stopped the slot (a press, a command, the end of the sound), an open
    // settings dialog's "Play" names what a press on it will do.
    if (settingsDialog != nullptr)
        settingsDialog->playButton.setButtonText (pad.getToggleState() ? "Stop" : "Play");
}

// When the slot stops playing, endFlag is true, so a one-shot writes false here instead of
// restarting.
void MainSamplerView::timerCallback()
{
    if (isPlaying (slot))
        return;
    stopTimer();
    pad.setToggleState (false, juce::dontSendNotification);
    play (true, false, -1);
    repaint();
}

// The pad's toggle is flipped here, before play() reads it. Example: a one-shot pad that is on
// goes off, and play() then restarts it and turns it on again.
void MainSamplerView::buttonClicked (juce::Button* button)
{
    if (button != &pad)
        return;
    const auto wasOn = pad.getToggleState();
    pad.setToggleState (! wasOn, juce::dontSendNotification);
    play (false, false, -1);
    if (! wasOn)
        startTimers();
}

void MainSamplerView::buttonStateChanged (juce::Button* button)
{
    if (button != &pad)
        return;
    // A right-button press opens the settings and never starts or stops the slot.
    if (juce::ModifierKeys::currentModifiers.isRightButtonDown())
    {
        if (pad.getState() == juce::Button::buttonDown)
            showSampleSettingsDialog (&pad);
        return;
    }
    // In hold mode, releasing the pad while it is on stops the slot.
    if (pad.getState() != juce::Button::buttonDown && dataModel.playMode[(size_t) slot].get() == PlayMode::hold
        && pad.getToggleState())
    {
        pad.setToggleState (false, juce::dontSendNotification);
        stopTimers();
        play (false, false, -1);
    }
}

void MainSamplerView::browse()
{
    // The chooser is modal. A cancel, or an empty path, loads nothing.
    if (! fileChooser->showDialog (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles, nullptr))
        return;
    const auto file = fileChooser->getResult();
    if (file.getFullPathName().isEmpty())
        return;
    loadSlotFile (dataModel, slot, file.getFullPathName(), undoManager, pad.loadFailureAlert, pad.sampleRefusal);
}

void MainSamplerView::loopModeChanged (int s, LoopMode mode)
{
    // In one-shot the loop buttons are disabled, so they are not updated. A mode outside the three
    // buttons is ignored.
    if (s != slot || dataModel.playMode[(size_t) slot].get() == PlayMode::oneShot)
        return;
    const std::array<juce::Button*, 3> buttons { &loopNone, &loopForward, &loopPingPong };
    if (juce::isPositiveAndBelow ((int) mode, 3))
        buttons[(size_t) mode]->setToggleState (true, juce::dontSendNotification);
}

void MainSamplerView::playModeChanged (int s, PlayMode mode)
{
    if (s != slot)
        return;
    const std::array<juce::Button*, 3> buttons { &playToggle, &playHold, &playOneShot };
    if (juce::isPositiveAndBelow ((int) mode, 3))
        buttons[(size_t) mode]->setToggleState (true, juce::dontSendNotification);

    const auto oneShot = mode == PlayMode::oneShot;
    for (auto* b : { &loopNone, &loopForward, &loopPingPong })
        b->setEnabled (! oneShot);
    // The loop overlay is shown or hidden only when a loop mode is set.
    if (dataModel.loopMode[(size_t) slot].get() != LoopMode::none)
        waveformEditor.getLoopPointsOverlay().setVisible (! oneShot);
}

void MainSamplerView::volumeChanged (int s, float volume)
{
    if (s == slot)
        volumeSlider.setValue (volume, juce::dontSendNotification);
}

// The top 15% of the height stays above the pad. The settings button takes the right 15% of the
// width over the pad's rows. Example: 200×100 gives a pad at (0, 15, 200, 85) and the button at
// (170, 15, 30, 85).
void MainSamplerView::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto top = juce::jmin (h, juce::roundToInt (0.15 * h));
    pad.setBounds (0, top, w, h - top);
    const auto side = juce::jmin (w, juce::roundToInt (0.15 * w));
    moreButton.setBounds (w - side, top, side, h - top);
}
