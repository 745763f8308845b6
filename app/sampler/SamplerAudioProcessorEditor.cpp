/*
 * Builds the sampler's editor, which copies the processor's voice, MPE and per-slot settings into
 * its own data models and sends each later model change back to the processor. createEditor and
 * reloadFromProcessor read the processor under its command-queue lock, then applyState writes that
 * copy into the models. Because the editor listens to both models, those writes travel back out
 * through the listener methods as processor commands. The copyingProcessorState flag tells
 * savedValueChanged whether a change came from this copy or from the user, so only user edits tell
 * the host that the state changed. MIDI learn requests go out through a handler the owner sets and
 * come back through showLearnedMapping.
 */
#include "sampler/SamplerAudioProcessorEditor.h"

using Editor = SamplerAudioProcessor::SamplerAudioProcessorEditor;

juce::AudioProcessorEditor* SamplerAudioProcessor::createEditor()
{
    // No command runs while the editor copies the processor and queues it all back.
    const juce::SpinLock::ScopedLockType lock (commandQueueLock);
    // The lock is held until this function returns, so the constructor's applyState also queues
    // its commands inside it.
    return new SamplerAudioProcessorEditor (*this, SamplerAudioProcessorEditor::readState (*this));
}

// Copies rather than refers: each slot's reader factory is cloned so the copy owns its own, and
// the loop and play modes are stored as ints and cast back in applyState.
Editor::ProcessorState Editor::readState (SamplerAudioProcessor& p)
{
    ProcessorState state;
    auto& synth = p.synthesiser;
    state.synthVoices = synth.getNumVoices();
    state.legacyModeEnabled = synth.isLegacyModeEnabled();
    state.legacyChannels = synth.getLegacyModeChannelRange();
    state.legacyPitchbendRange = synth.getLegacyModePitchbendRange();
    state.voiceStealingEnabled = synth.isVoiceStealingEnabled();
    state.mpeZoneLayout = synth.getZoneLayout();

    for (int slot = 0; slot < numSlots; ++slot)
    {
        auto& s = state.slots[(size_t) slot];
        // A slot without a factory keeps a null readerFactory, and applyState passes that null on
        // to the model.
        if (auto& factory = p.readerFactories[(size_t) slot])
            s.readerFactory = factory->clone();
        const auto& sound = p.getSound (slot);
        s.loopPoints = sound.getLoopPointsSeconds();
        s.centreFrequency = sound.getCentreFrequencyHz();
        s.volume = sound.getVolume();
        s.loopMode = (int) sound.getLoopMode();
        s.playMode = (int) sound.getPlayMode();
        s.name = p.sampleNames[(size_t) slot];
        s.path = p.samplePaths[(size_t) slot];
        s.colour = p.sampleColours[(size_t) slot];
    }
    return state;
}

Editor::SamplerAudioProcessorEditor (SamplerAudioProcessor& p, ProcessorState state)
    : juce::AudioProcessorEditor (p), samplerProcessor (p)
{
    // Rejects a slot outside 0 to numSlots-1 with std::out_of_range before it reaches the
    // processor; the same lambda fills two of the view's arguments.
    const auto position = [&p] (int slot) {
        if (! juce::isPositiveAndBelow (slot, numSlots))
            throw std::out_of_range ("slot");
        return p.getPlaybackPosition (slot);
    };
    const auto isPlaying = [&p] (int slot) { return p.isSlotPlaying (slot); };

    // Four pages of five slots each: page p holds slots 5p to 5p+4, so page 2 (tab "3") holds
    // slots 10 to 14. Because views are added in slot order, slotViews[i] is the view of slot i.
    for (int page = 0; page < 4; ++page)
    {
        auto* component = pages.add (new juce::Component());
        for (int slot = 5 * page; slot < 5 * page + 5; ++slot)
        {
            auto name = state.slots[(size_t) slot].name;
            auto* view = slotViews.add (new MainSamplerView (slot, dataModel, position, isPlaying, position, undoManager,
                                                             name, p.sampleColours[(size_t) slot]));
            // Captures the slot by value, so each pad asks the processor about its own slot only.
            view->getPad().sampleRefusal = [&p, slot] (const AudioFormatReaderFactory& factory, juce::AudioFormatManager& formats)
            { return p.prepareSample (slot, factory, formats); };
            component->addAndMakeVisible (view);
        }
        // The false argument stops the tabs from deleting the page; pages owns it.
        tabs.addTab (juce::String (page + 1), juce::Colours::transparentBlack, component, false);
    }

    tabs.setOutline (0);
    tabs.setIndent (0);
    tabs.setColour (juce::TabbedComponent::backgroundColourId, juce::Colours::transparentBlack);
    tabs.setColour (juce::TabbedComponent::outlineColourId, juce::Colours::transparentBlack);
    // The tab buttons read these from their bar, not from the tabbed component. Black reads on the
    // grey tabs and on the front tab's green or orange alike.
    auto& bar = tabs.getTabbedButtonBar();
    bar.setColour (juce::TabbedButtonBar::tabTextColourId, juce::Colours::black);
    bar.setColour (juce::TabbedButtonBar::frontTextColourId, juce::Colours::black);
    bar.setColour (juce::TabbedButtonBar::tabOutlineColourId, juce::Colours::transparentBlack);
    bar.setColour (juce::TabbedButtonBar::frontOutlineColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (tabs);

    // Registered before applyState so that its writes reach the listener methods and become
    // processor commands.
    dataModel.addListener (this);
    mpeSettings.addListener (this);

    applyState (std::move (state));

    setResizable (true, true);
    setSize (118, 216);
}

Editor::~SamplerAudioProcessorEditor()
{
    mpeSettings.removeListener (this);
    dataModel.removeListener (this);
    // The tabs are cleared first because they only borrow the pages, which are then deleted before
    // the slot views that were their children.
    tabs.clearTabs();
    pages.clear();
    slotViews.clear();
}

void Editor::applyState (ProcessorState state)
{
    // Every write reaches the listeners below, so the processor gets its whole state back: the
    // voice set first, then the MPE settings, then each slot with a fresh voice.
    const juce::ScopedValueSetter<bool> copying (copyingProcessorState, true);
    auto& mpe = mpeSettings;
    // Writes only when the value differs or the property is absent from the tree, so an equal
    // stored value raises no change, while a missing property is still written.
    const auto write = [this] (auto& cached, auto value) {
        if (! (cached.get() == value) || ! mpeSettings.valueTree.hasProperty (cached.getPropertyID()))
            cached.setValue (value, nullptr);
    };
    write (mpe.synthVoices, juce::jlimit (1, 20, state.synthVoices));
    write (mpe.legacyModeEnabled, state.legacyModeEnabled);
    // Clamped against the model's current last channel, read before the last channel is written:
    // with a stored last channel of 10 and an incoming start of 12, the first channel becomes 10.
    const auto first = juce::jlimit (1, juce::jmax (1, mpe.legacyLastChannel.get()), state.legacyChannels.getStart());
    write (mpe.legacyFirstChannel, first);
    // Keeps last between first and 15 (or first, if first is above 15): with first 3 and an
    // incoming end of 16, last becomes 15.
    write (mpe.legacyLastChannel, juce::jlimit (first, juce::jmax (first, 15), state.legacyChannels.getEnd()));
    write (mpe.legacyPitchbendRange, juce::jlimit (0, 95, state.legacyPitchbendRange));
    write (mpe.voiceStealingEnabled, state.voiceStealingEnabled);
    write (mpe.mpeZoneLayout, state.mpeZoneLayout);

    for (int slot = 0; slot < numSlots; ++slot)
    {
        auto& s = state.slots[(size_t) slot];
        // The factory is moved into the model, leaving this copy's slot empty.
        dataModel.setSampleReader (slot, std::move (s.readerFactory), nullptr);
        dataModel.setLoopPointsSeconds (slot, s.loopPoints, nullptr);
        dataModel.centreFrequencyHz[(size_t) slot].setValue (juce::jlimit (20.0, 20000.0, s.centreFrequency), nullptr);
        dataModel.volume[(size_t) slot].setValue (juce::jlimit (0.0f, 2.0f, s.volume), nullptr);
        dataModel.loopMode[(size_t) slot].setValue ((LoopMode) s.loopMode, nullptr);
        dataModel.playMode[(size_t) slot].setValue ((PlayMode) s.playMode, nullptr);
    }
}

// Rereads the processor and reapplies it, also setting each pad's name and colour directly, since
// applyState does not touch them; everything, applyState included, runs inside the lock.
void Editor::reloadFromProcessor()
{
    ProcessorState state;
    {
        const juce::SpinLock::ScopedLockType lock (samplerProcessor.commandQueueLock);
        state = readState (samplerProcessor);
        // The voice set must be queued even when the count is unchanged: a restore drops the voices.
        samplerProcessor.setNumberOfVoices (juce::jlimit (1, 20, state.synthVoices));
        for (int slot = 0; slot < numSlots; ++slot)
        {
            auto& pad = slotViews[slot]->getPad();
            pad.setButtonText (state.slots[(size_t) slot].name);
            // The colour is kept as a 32-bit ARGB value.
            pad.setColour (juce::TextButton::buttonColourId, juce::Colour (state.slots[(size_t) slot].colour));
            pad.updateSampleTextColour();
        }
        applyState (std::move (state));
    }
}

void Editor::setDarkMode (bool isDark)
{
    for (auto* view : slotViews)
        view->setDarkMode (isDark);
}

void Editor::resized()
{
    tabs.setBounds (getLocalBounds());
    // The tab bar is one sixth of the width, e.g. 19 px at the initial width of 118, and is set
    // only when that depth changes.
    const auto depth = getWidth() / 6;
    if (tabs.getTabBarDepth() != depth)
        tabs.setTabBarDepth (depth);

    const auto W = tabs.getWidth();
    const auto H = tabs.getHeight();
    // Each view is 93% of the tab width and centred; j % 5 puts the five views of every page in
    // the same five rows, each H / 6 tall. At a height of 216 the rows are 36 px, at y = 0, 36,
    // 72, 108 and 144.
    const auto w = juce::roundToInt (W * 0.93);
    for (int j = 0; j < slotViews.size(); ++j)
        slotViews[j]->setBounds ((W - w) / 2, (j % 5) * (H / 6), w, H / 6);
}

//==============================================================================
void Editor::savedValueChanged()
{
    // Changes made while applyState copies the processor are not reported, so only user edits mark
    // the state as changed for the host.
    if (! copyingProcessorState)
        samplerProcessor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
}

void Editor::sampleReaderChanged (int slot, std::shared_ptr<AudioFormatReaderFactory> factory)
{
    // The processor gets its own clone of the factory; a null factory clears the slot's sample.
    samplerProcessor.setSample (slot, factory != nullptr ? factory->clone() : nullptr, dataModel.getAudioFormatManager (slot));
    savedValueChanged();
}

// The centre frequency is not saved.
void Editor::centreFrequencyHzChanged (int slot, double hz) { samplerProcessor.setCentreFrequency (slot, hz); }

void Editor::volumeChanged (int slot, float gain)
{
    samplerProcessor.setVolume (slot, gain);
    savedValueChanged();
}

void Editor::loopPointsSecondsChanged (int slot, juce::Range<double> r)
{
    samplerProcessor.setLoopPoints (slot, r);
    savedValueChanged();
}

void Editor::loopModeChanged (int slot, LoopMode mode)
{
    samplerProcessor.setLoopMode (slot, mode);
    savedValueChanged();
}

void Editor::playModeChanged (int slot, PlayMode mode)
{
    samplerProcessor.setPlayMode (slot, mode);
    savedValueChanged();
}

void Editor::sampleNameChanged (int slot, juce::String name)
{
    samplerProcessor.sampleNameChanged (slot, name);
    savedValueChanged();
}

void Editor::samplePathChanged (int slot, juce::String path)
{
    samplerProcessor.samplePathChanged (slot, path);
    savedValueChanged();
}

void Editor::sampleColourChanged (int slot, unsigned int argb)
{
    samplerProcessor.sampleColourChanged (slot, argb);
    savedValueChanged();
}
// Uses the model's value rather than the argument, clamped to 1 to 20 voices.
void Editor::synthVoicesChanged (int) { samplerProcessor.setNumberOfVoices (juce::jlimit (1, 20, mpeSettings.synthVoices.get())); }
void Editor::voiceStealingEnabledChanged (bool enabled) { samplerProcessor.setVoiceStealingEnabled (enabled); }
void Editor::mpeZoneLayoutChanged (const juce::MPEZoneLayout&) { setProcessorMPEMode(); }

// Turning legacy mode on queues its channel and pitch-bend settings; turning it off sends the
// stored MPE zone layout instead.
void Editor::legacyModeEnabledChanged (bool enabled)
{
    if (enabled)
        queueLegacyMode();
    else
        setProcessorMPEMode();
}

void Editor::setProcessorMPEMode() { samplerProcessor.setMPEZoneLayout (mpeSettings.mpeZoneLayout.get()); }

void Editor::queueLegacyMode()
{
    const auto first = mpeSettings.legacyFirstChannel.get();
    // The last channel is never below the first: first 5 and last 3 send the range {5, 5}.
    const auto last = juce::jmax (first, mpeSettings.legacyLastChannel.get());
    samplerProcessor.setLegacyModeEnabled (mpeSettings.legacyPitchbendRange.get(), { first, last });
}

void Editor::playChanged (int slot, bool play)
{
    // Through the command queue: the audio thread applies it between two renders.
    samplerProcessor.setSlotPlaying (slot, play);
}

void Editor::midiLearnChanged (int slot, int request)
{
    // Without a handler, or for a slot outside range, the request is dropped.
    if (! midiLearnHandler || ! juce::isPositiveAndBelow (slot, numSlots))
        return;
    // The completion may come after the editor is gone; the SafePointer turns it into a no-op
    // then.
    juce::Component::SafePointer<Editor> safe (this);
    midiLearnHandler (&slotViews[slot]->getPad(), request, [safe, slot] (int channel, int note, int controller) {
        if (safe != nullptr)
            safe->showLearnedMapping (slot, channel, note, controller);
    });
}

void Editor::showLearnedMapping (int slot, int channel, int note, int controller)
{
    // A negative channel leaves the view as it is.
    if (channel < 0 || ! juce::isPositiveAndBelow (slot, numSlots))
        return;
    auto& view = *slotViews[slot];
    view.midiLearnButton.setButtonText ("Clear");
    // All three captions are shown first; each branch below then hides the one that does not
    // apply.
    for (auto* l : { &view.midiChannelCaption, &view.midiNoteCaption, &view.midiControllerCaption })
        l->setVisible (true);
    view.midiChannelValue.setText (juce::String (channel), juce::sendNotificationAsync);

    // A note of -1 marks a controller mapping. Controller names are looked up only for 0 to 127,
    // and a number with no name shows empty text.
    if (note == -1)
    {
        view.midiNoteCaption.setVisible (false);
        view.midiControllerCaption.setVisible (true);
        const auto* name = juce::isPositiveAndBelow (controller, 128) ? juce::MidiMessage::getControllerName (controller) : nullptr;
        view.midiControllerValue.setText (name != nullptr ? juce::String (name) : juce::String(), juce::sendNotificationAsync);
    }
    else
    {
        view.midiNoteCaption.setVisible (true);
        view.midiControllerCaption.setVisible (false);
        // Sharps, with octave number, middle C as octave 3, so note 60 reads "C3".
        view.midiNoteValue.setText (juce::MidiMessage::getMidiNoteName (note, true, true, 3), juce::sendNotificationAsync);
    }
}
