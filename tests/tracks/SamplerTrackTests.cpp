// The soundboard strip: its controls and their first states, its chain with the soundboard
// processor, the placement in both views at two scales, the hidden main fader's sends, the MIDI
// learn hook, the pads' play state, and pictures with a playing pad and an open settings call-out.
#include "TestStrip.h"
#include "TestSupport.h"

#include "engine/InternalPlugins.h"
#include "engine/KestleGainProcessor.h"
#include "base/Commands.h"
#include "sampler/SamplerAudioProcessorEditor.h"
#include "sampler/SamplerSettingsDialog.h"
#include "tracks/SamplerTrack.h"

#include <cmath>

using namespace trackstest;
using Editor = SamplerAudioProcessor::SamplerAudioProcessorEditor;

namespace
{
// Fixture that builds a soundboard strip on the session's mixer and waits until its chain has both
// the soundboard slot node and the main gain plug-in. Each test therefore starts with a complete
// chain, and `sampler()` and `gainOf` can dereference those nodes without checking.
class SoundboardStrip : public StripSession
{
protected:
    SoundboardStrip()
    {
        // The mixer owns the strip through `samplerTrack`. The `strip` member is only a raw
        // pointer into it, so it lives as long as the mixer does.
        mixer->samplerTrack = std::make_unique<SamplerTrack> ("Sampler", *mixer, *mixer->deviceSettingsPanel, mixer->graphPlayer, *document);
        strip = mixer->samplerTrack.get();
        // The strip is given a fixed 118 by 426 size. The expected bounds in the placement test
        // are measured against this size at scale 100.
        strip->setTrackPosition (10, 14, 118, 426);
        strip->setSize (118, 426);
        auto& panel = *strip->pluginPanel;
        // The message loop runs until the condition finds both nodes. If they never appear,
        // `EXPECT_TRUE` fails here, and any later use of `sampler()` would dereference a null
        // node.
        EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&panel]
        {
            return panel.getSlotNode (panel.samplerSlot) != nullptr && panel.getMainInternalPlugin (GraphEditorPanel::kestleGainPlugin) != nullptr;
        }));
    }

    ~SoundboardStrip() override
    {
        // Call-outs are closed first, then the loop runs briefly so that queued messages are
        // handled while the strip and mixer still exist.
        closeCallOuts();
        pravel::test::runMessageLoopFor (20);
    }

    // Reaches the soundboard processor through two layers. The slot node's processor must be an
    // `InternalPlugin`, or the reference cast throws `std::bad_cast`, and its inner processor is
    // cast down to `SamplerAudioProcessor`.
    SamplerAudioProcessor& sampler()
    {
        auto* node = strip->pluginPanel->getSlotNode (strip->pluginPanel->samplerSlot);
        return *dynamic_cast<SamplerAudioProcessor*> (dynamic_cast<InternalPlugin&> (*node->getProcessor()).getInnerProcessor());
    }

    // The editor as the launch hands it over: kept by the strip's panel.
    Editor& handOverEditor()
    {
        auto& panel = *strip->pluginPanel;
        // `reset` gives the panel ownership of the new editor and deletes any editor it held
        // before. The strip only receives it as a child, which mirrors the normal launch path.
        panel.samplerEditor.reset (sampler().createEditorIfNeeded());
        strip->addSamplerAsChildComponent (panel.samplerEditor.get());
        // Returns the editor through the strip's own handle, which shows that the strip accepted
        // it as a soundboard editor.
        return *strip->samplerEditor.getComponent();
    }

    SamplerTrack* strip = nullptr;
};

// Scales x, y, width and height separately, each rounded with `roundToInt`. For example, {5, 20,
// 108, 164} at 1.5 gives {8, 30, 162, 246}, which is what the check after the scale loop expects
// for the editor.
juce::Rectangle<int> scaled (juce::Rectangle<int> r, float s)
{
    return { juce::roundToInt ((float) r.getX() * s), juce::roundToInt ((float) r.getY() * s), juce::roundToInt ((float) r.getWidth() * s),
             juce::roundToInt ((float) r.getHeight() * s) };
}
} // namespace

// Checks every control's name, component ID and, for buttons only, the first toggle state. It also
// checks the strip's identity fields, the hidden labels, the meters' channels, the chain's
// soundboard processor, and how the strip behaves before any editor exists.
TEST_F (SoundboardStrip, ControlsNamesIdsAndFirstStates)
{
    auto& s = *strip;
    struct Row
    {
        juce::Component* control;
        const char* name;
        const char* id;
        bool toggledOn;
    };
    // The `toggledOn` column is read only for controls that are `juce::Button`s, so its value on
    // sliders, meters, labels and the panel is never checked.
    const Row rows[] = {
        { &s.outputVolume, "samplerVolume", "samplerVolume", false },
        { &s.stream1Volume, "samplerStream1Volume", "sampler_Stream1Volume", false },
        { &s.stream2Volume, "samplerStream2Volume", "sampler_Stream2Volume", false },
        { &s.streamVolumesLink, "samplerStreamVolumesLink0", "sampler_StreamVolumesLink", true },
        { s.meterL.get(), "samplerMeterL", "", false },
        { s.meterR.get(), "samplerMeterR", "", false },
        { &s.globalMute, "samplerGlobalMute", "sampler_Mute", true },
        { &s.muteMonitorA, "samplerMuteMonitorA", "sampler_MuteA", false },
        { &s.muteMonitorC, "samplerMuteMonitorC", "sampler_MuteC", false },
        { &s.recordArm, "samplerRecordArm", "sampler_RecordArm", true },
        { &s.directOutputDropDown, "samplerDirectOutputDropDown", "", false },
        { &s.viewStateButton, "viewStateButton", "viewStateButton", false },
        { &s.directOutputLabel, "", "samplerDirectOutputLabel", false },
        { &s.directOutButton, "samplerDirectOutButton", "samplerDirectOutButton", false },
        { &s.trackPan, "samplerTrackPan", "sampler_Pan", false },
        { s.pluginPanel.get(), "samplerPluginPanel", "", false },
    };
    for (const auto& row : rows)
    {
        // `ASSERT` stops the test here, because the loop dereferences each control right after
        // this line. Meters and the panel come from smart pointers and could be null.
        ASSERT_NE (row.control, nullptr) << row.name;
        // A row with an empty expected name skips the name check, as for the direct-out label,
        // whose component ID is checked instead.
        if (*row.name != 0)
        {
            EXPECT_EQ (row.control->getName(), row.name);
        }
        EXPECT_EQ (row.control->getComponentID(), row.id) << row.name;
        if (auto* button = dynamic_cast<juce::Button*> (row.control))
        {
            EXPECT_EQ (button->getToggleState(), row.toggledOn) << row.name;
        }
    }
    // These IDs must resolve to commands; -1 is what `getCommandIdFromComponentId` gives for an ID
    // with no command.
    for (auto* id : { "sampler_Stream1Volume", "sampler_Stream2Volume", "sampler_StreamVolumesLink", "sampler_MuteA",
                      "sampler_MuteC", "sampler_RecordArm", "sampler_Pan" })
        EXPECT_NE (Commands::getCommandIdFromComponentId (id), -1) << id;

    EXPECT_EQ (s.getName(), "Sampler");
    EXPECT_EQ (s.trackType, eTrackTypeSampler);
    EXPECT_EQ (s.trackIndex, 0);
    EXPECT_EQ (s.sourceClient, (eDevicesClients) 21);
    EXPECT_EQ (s.directOutClient, (eDevicesClients) 39);
    EXPECT_EQ (s.trackNameLabel.getText(), "Soundboard");
    EXPECT_EQ (s.bottomBarX, 18);
    EXPECT_EQ (s.viewPanelBounds, juce::Rectangle<int> (18, 238, 85, 116));
    // The remembered stream volumes start equal to the sliders' current values.
    EXPECT_EQ (s.lastStream1Volume, s.stream1Volume.getValue());
    EXPECT_EQ (s.lastStream2Volume, s.stream2Volume.getValue());
    for (auto* label : { &s.stream1VolumeLabel, &s.stream2VolumeLabel })
    {
        EXPECT_FALSE (label->isVisible());
        EXPECT_EQ (label->getText(), "+0.0");
        EXPECT_EQ (label->findColour (juce::Label::textColourId), juce::Colours::black);
    }
    EXPECT_FALSE (s.directOutputLabel.isVisible());
    EXPECT_FALSE (s.directOutputDropDown.isVisible());
    EXPECT_EQ (s.directOutputLabel.findColour (juce::Label::textColourId), juce::Colour (0xffc4c4c4));
    EXPECT_EQ (s.meterL->meterType, 0);
    EXPECT_EQ (s.meterR->meterType, 1);
    EXPECT_EQ (s.meterL->channelIndex, 0);
    EXPECT_EQ (s.meterR->channelIndex, 1);
    EXPECT_EQ (s.viewState, 0);
    EXPECT_EQ (document->documentComponent, mixer.get());

    // The chain holds the soundboard processor in its soundboard slot.
    EXPECT_EQ (s.pluginPanel->panelType, GraphEditorPanel::samplerPanel);
    // The reference cast throws if the slot node's processor is not an `AudioPluginInstance`. The
    // description name then identifies the processor in the slot.
    const auto description = dynamic_cast<juce::AudioPluginInstance&> (
        *s.pluginPanel->getSlotNode (s.pluginPanel->samplerSlot)->getProcessor()).getPluginDescription();
    EXPECT_EQ (description.name, "SamplerPlugin");

    // Without an editor nothing is placed and no pad plays.
    s.resized();
    // Without an editor, `resized()` places nothing, so the faders keep empty bounds.
    EXPECT_TRUE (s.stream1Volume.getBounds().isEmpty());
    EXPECT_FALSE (s.isPlaying (0));
    EXPECT_EQ (s.samplerEditor.getComponent(), nullptr);
}

// Walks both views at scales 100 and 150, checking every part's bounds and which parts each view
// shows. It also checks that the main fader and the direct-output drop-down stay hidden and that
// the global mute is never given any bounds.
TEST_F (SoundboardStrip, PlacesItsPartsInBothViewsAndNeverShowsTheMainFader)
{
    auto& s = *strip;
    // Once handed over, the editor must be a visible child of the strip.
    auto& editor = handOverEditor();
    EXPECT_EQ (editor.getParentComponent(), &s);
    EXPECT_TRUE (editor.isVisible());

    struct Place
    {
        juce::Component* part;
        juce::Rectangle<int> bounds;
    };
    // These bounds are for scale 100; for scale 150, `scaled` multiplies each one by 1.5 before
    // comparing.
    const Place places[] = {
        { &editor, { 5, 20, 108, 164 } },           { s.meterL.get(), { 13, 190, 90, 4 } },
        { s.meterR.get(), { 13, 196, 90, 4 } },     { &s.viewStateButton, { 49, 210, 20, 20 } },
        { &s.stream1Volume, { 32, 240, 18, 111 } }, { &s.stream2Volume, { 67, 240, 18, 111 } },
        { &s.pluginsLabel, { 26, 241, 57, 14 } },   { &s.streamVolumesLink, { 49, 252, 19, 14 } },
        { s.pluginPanel.get(), { 26, 257, 70, 20 } }, { &s.recordArm, { 51, 281, 19, 19 } },
        { &s.directToLabel, { 23, 302, 50, 10 } },  { &s.directOutButton, { 74, 302, 23, 12 } },
        { &s.directOutputLabel, { 25, 318, 70, 32 } }, { &s.stream1VolumeLabel, { 20, 345, 44, 25 } },
        { &s.stream2VolumeLabel, { 56, 345, 43, 25 } }, { &s.muteMonitorA, { 30, 365, 25, 24 } },
        { &s.muteMonitorC, { 65, 365, 25, 24 } },   { &s.trackPan, { 15, 395, 83, 15 } },
    };
    // Shown in the faders view (true) or the plug-ins view (false).
    const std::pair<juce::Component*, bool> byView[] = {
        { &s.stream1Volume, true }, { &s.stream2Volume, true }, { &s.streamVolumesLink, true }, { s.pluginPanel.get(), false },
        { &s.directOutButton, false }, { &s.pluginsLabel, false }, { &s.directToLabel, false }, { &s.recordArm, false },
    };

    // `applicationScale` is a percentage, hence the division by 100 when scaling the expected
    // bounds.
    for (const auto scale : { 100.0f, 150.0f })
    {
        mixer->applicationScale = scale;
        // Going 0, 1, 0 checks the switch in both directions. The second 0 shows that returning to
        // the faders view restores the first layout.
        for (const auto view : { 0, 1, 0 })
        {
            // The button switches the view, so it is clicked only when the view must change.
            // Otherwise `resized()` alone re-lays the parts out for the new scale.
            if (s.viewState != view)
                s.viewStateButton.triggerClick();
            else
                s.resized();
            // Lets work queued by the click finish before bounds and visibility are read.
            pravel::test::runMessageLoopFor (5);
            ASSERT_EQ (s.viewState, view);
            for (const auto& p : places)
                EXPECT_EQ (p.part->getBounds(), scaled (p.bounds, scale / 100.0f)) << p.part->getName() << " at " << scale << " view " << view;
            for (const auto& [part, fadersView] : byView)
                EXPECT_EQ (part->isVisible(), fadersView == (view == 0)) << part->getName() << " view " << view;
            // These three hold in every view and at both scales.
            EXPECT_FALSE (s.outputVolume.isVisible());
            EXPECT_FALSE (s.directOutputDropDown.isVisible());
            EXPECT_TRUE (s.globalMute.getBounds().isEmpty());
        }
    }
    // Repeats the scale-150 editor check outside the loop with an explicit rectangle, so the
    // expectation does not depend on `scaled` alone.
    mixer->applicationScale = 150.0f;
    s.resized();
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (8, 30, 162, 246)); // 7.5 rounds to the even 8

    // The plug-ins view shows the direct-out label while the direct out is on; off, it keeps its visibility.
    s.viewStateButton.triggerClick();
    pravel::test::runMessageLoopFor (5);
    // With the direct out off, `resized()` leaves the label's visibility as it was, whether shown
    // or hidden.
    for (const auto visibleBefore : { true, false })
    {
        s.directOutputLabel.setVisible (visibleBefore);
        s.resized();
        EXPECT_EQ (s.directOutputLabel.isVisible(), visibleBefore);
    }
    // The toggle is set without notification, so only `resized()` reacts to it. It then shows the
    // label.
    s.directOutButton.setToggleState (true, juce::dontSendNotification);
    s.resized();
    EXPECT_TRUE (s.directOutputLabel.isVisible());
    s.viewStateButton.triggerClick();
    pravel::test::runMessageLoopFor (5);
    // Back in the faders view the label is hidden, even though the direct out is still on.
    EXPECT_FALSE (s.directOutputLabel.isVisible());
}

// Sets the output level and reads the same stored value back from all three gain parameters of the
// main gain plug-in.
TEST_F (SoundboardStrip, OutputVolumeSetsTheThreeSends)
{
    auto& s = *strip;
    // Looks up the gain plug-in on each call and reads the parameter's normalised value through
    // its inner `KestleGainProcessor`.
    const auto gainOf = [&s] (int parameter)
    {
        auto* plugin = s.pluginPanel->getMainInternalPlugin (GraphEditorPanel::kestleGainPlugin);
        return dynamic_cast<KestleGainProcessor*> (plugin->getInnerProcessor())->getParameters()[parameter]->getValue();
    };
    // The gain parameters keep steps of 0.01: the linear gain of the level, so rounded.
    const struct
    {
        double decibels;
        float stored;
    } cases[] = { { -64.0, 0.0f }, { -80.0, 0.0f }, { -6.0, 0.5f }, { 0.0, 1.0f }, { -63.9, 0.0f }, { -20.0, 0.1f }, { -3.0, 0.71f } };

    for (const auto& c : cases)
    {
        s.updateOutputVolume (0.5, false); // a level in between, so every case is a change
        s.updateOutputVolume (c.decibels, true);
        // The slider holds the level clamped to [-64, 0], so -80 reads back as -64.
        EXPECT_DOUBLE_EQ (s.outputVolume.getValue(), juce::jlimit (-64.0, 0.0, c.decibels));
        for (const auto parameter : { KestleGainProcessor::gain1Index, KestleGainProcessor::gain2Index, KestleGainProcessor::gain3Index })
            EXPECT_NEAR (gainOf (parameter), c.stored, 1e-6f) << c.decibels << " parameter " << parameter;
    }
}

// Covers the MIDI learn handler that the strip installs on the editor, how pads report playing,
// and what happens when the strip is given a component that is not a soundboard editor.
TEST_F (SoundboardStrip, LearnHookAndPadStates)
{
    auto& s = *strip;
    auto& editor = handOverEditor();
    ASSERT_TRUE (editor.midiLearnHandler);

    editor.getSlotView (5).play (false, false, 1);
    // Only the started pad reports playing. Indices outside the slots, such as -1 or 20, report
    // false rather than failing.
    for (int slot = 0; slot < SamplerAudioProcessor::numSlots; ++slot)
        EXPECT_EQ (s.isPlaying (slot), slot == 5) << slot;
    EXPECT_FALSE (s.isPlaying (-1));
    EXPECT_FALSE (s.isPlaying (20));

    // Slot view 5's pad maps to the command of "sampler_Slot6", so pad commands count from one
    // while slot views count from zero.
    const auto slot6 = Commands::getCommandIdFromComponentId ("sampler_Slot6");
    ASSERT_NE (slot6, -1);
    const struct
    {
        int operation;
        int target;
        bool learning;
        // Each row gives the operation, the expected learn target, the learning flag, and whether
        // the reply is kept. A kept reply means both that the callback is stored and that the open
        // popup is closed; the two always move together here.
        bool replyKept;
    } learns[] = { { 1, slot6, true, true }, { 2, -1, false, true }, { 0, slot6, false, false }, { 3, slot6, false, true }, { 7, slot6, false, false } };
    // An open learn popup of another control: operations 1 to 3 close it, the others leave it.
    juce::Component popupContent;
    popupContent.setSize (40, 20);
    for (const auto& l : learns)
    {
        // State is reset before each row so that every outcome comes from this call alone. The
        // 12345 target shows whether the handler overwrote it, and every row does.
        mixer->isMidiLearning = false;
        mixer->midiLearnCommandId = 12345;
        mixer->midiLearnCallback = nullptr;
        mixer->midiLearnCallout = std::make_unique<juce::CallOutBox> (popupContent, juce::Rectangle<int> (0, 0, 10, 10), strip);
        editor.midiLearnHandler (&editor.getSlotView (5).getPad(), l.operation, [] (int, int, int) {});
        EXPECT_EQ (mixer->midiLearnCommandId, l.target) << l.operation;
        EXPECT_EQ (mixer->isMidiLearning, l.learning) << l.operation;
        EXPECT_EQ ((bool) mixer->midiLearnCallback, l.replyKept) << l.operation;
        EXPECT_EQ (mixer->midiLearnCallout == nullptr, l.replyKept) << l.operation;
    }
    // The call-out box shows `popupContent`, so it is released here, while that content still
    // exists.
    mixer->midiLearnCallout.reset();

    // Clearing removes the pad's first mapping only.
    mixer->noteOnMidiMappings = { { 60, { { slot6, 1 }, { slot6, 2 } } }, { 61, { { slot6 + 1, 1 } } } };
    editor.midiLearnHandler (&editor.getSlotView (5).getPad(), 3, [] (int, int, int) {});
    EXPECT_EQ (mixer->noteOnMidiMappings, (MidiMappingMap { { 60, { { slot6, 2 } } }, { 61, { { slot6 + 1, 1 } } } }));

    // A pad whose id is no command stores -1 and changes nothing else.
    juce::TextButton unknown;
    unknown.setComponentID ("sampler_Slot99");
    mixer->isMidiLearning = true;
    mixer->midiLearnCallback = nullptr;
    // Operation 2 with an unknown ID sets the target to -1. The learning flag stays on, and no
    // callback is stored.
    editor.midiLearnHandler (&unknown, 2, [] (int, int, int) {});
    EXPECT_EQ (mixer->midiLearnCommandId, -1);
    EXPECT_TRUE (mixer->isMidiLearning);
    EXPECT_FALSE (mixer->midiLearnCallback);

    // Another component is no soundboard: the strip lets the editor go and shows nothing.
    juce::Component other;
    // Handing over a component that is not a soundboard editor drops the current editor. Neither
    // component is left as a child, the learn handler is cleared, and no pad reports playing.
    s.addSamplerAsChildComponent (&other);
    EXPECT_EQ (s.samplerEditor.getComponent(), nullptr);
    EXPECT_EQ (editor.getParentComponent(), nullptr);
    EXPECT_EQ (other.getParentComponent(), nullptr);
    EXPECT_FALSE (editor.midiLearnHandler);
    EXPECT_FALSE (s.isPlaying (5));
}

// Runs the pad's command through the mixer's executor. Each `perform` toggles pad 5, and
// `getValue` reports its state as 0 or 1.
TEST_F (SoundboardStrip, SlotCommandsPlayAndQueryThePadsThroughTheExecutor)
{
    auto& s = *strip;
    auto& editor = handOverEditor();
    const auto slot6 = Commands::getCommandIdFromComponentId ("sampler_Slot6");
    // `i` starts at -7, so a `getValue` that left it unset would show up as a wrong answer rather
    // than a false 0.
    const auto query = [this, slot6]
    {
        int i = -7;
        float f = GraphDocumentComponent::noFloatValue;
        juce::String text;
        EXPECT_TRUE (mixer->getValue (juce::ApplicationCommandTarget::InvocationInfo (slot6), i, f, text));
        return i;
    };

    EXPECT_EQ (query(), 0);
    // Performing slot 6's command presses view 5's pad, which starts it. The neighbouring pad is
    // unaffected.
    EXPECT_TRUE (mixer->perform (juce::ApplicationCommandTarget::InvocationInfo (slot6), -1));
    EXPECT_TRUE (editor.getSlotView (5).getPad().getToggleState());
    EXPECT_TRUE (s.isPlaying (5));
    EXPECT_EQ (query(), 1);
    EXPECT_FALSE (s.isPlaying (4));
    // A second `perform` of the same command stops the pad again.
    EXPECT_TRUE (mixer->perform (juce::ApplicationCommandTarget::InvocationInfo (slot6), -1));
    EXPECT_FALSE (s.isPlaying (5));
    EXPECT_EQ (query(), 0);
}

// The direct-out button's pictures come from the shared light or dark image set. In dark mode the
// hover picture is the same as the off picture.
TEST_F (SoundboardStrip, DarkModeGivesTheDirectOutItsDarkPictures)
{
    auto& s = *strip;
    const auto& light = Track::StaticImagesHolder::get().forMode (false);
    const auto& dark = Track::StaticImagesHolder::get().forMode (true);
    EXPECT_TRUE (samePicture (s.directOutButton.getNormalImage(), light.directOutOff.get()));
    EXPECT_TRUE (samePicture (s.directOutButton.getDownImage(), light.directOutOn.get()));
    setDarkMode (true);
    EXPECT_TRUE (samePicture (s.directOutButton.getNormalImage(), dark.directOutOff.get()));
    EXPECT_TRUE (samePicture (s.directOutButton.getOverImage(), dark.directOutOff.get()));
    EXPECT_TRUE (samePicture (s.directOutButton.getDownImage(), dark.directOutOn.get()));
    EXPECT_EQ (s.backgroundColour, juce::Colour (0xff272b34));
    setDarkMode (false);
    // Switching back restores the light pictures, so the change works in both directions.
    EXPECT_TRUE (samePicture (s.directOutButton.getNormalImage(), light.directOutOff.get()));
}

// The strip's colour mode reaches the pads (their text beside the progress bar) and an open settings
// call-out (its ground and captions), and the tab numbers read on their tabs.
TEST_F (SoundboardStrip, ThePadsAndAnOpenCallOutFollowTheStripsMode)
{
    // The call-out opens without a modal loop, so the call returns and the box and dialog can be
    // inspected while open.
    auto& editor = handOverEditor();
    auto& view = editor.getSlotView (2);
    view.runDialogModally = false;
    view.showSampleSettingsDialog (&view.getPad());
    auto* box = view.getCallOutBox();
    auto* dialog = view.getSettingsDialog();
    ASSERT_NE (box, nullptr);
    ASSERT_NE (dialog, nullptr);

    // Snapshots the box and samples a pixel 3 px inside the dialog's top-left corner. Its
    // perceived brightness tells the call-out's ground colour: below 0.4 in dark mode, above 0.9
    // in light mode.
    const auto groundBrightness = [box, dialog]
    {
        const auto picture = box->createComponentSnapshot (box->getLocalBounds());
        const auto corner = dialog->getBoundsInParent().getTopLeft() + juce::Point<int> (3, 3);
        return picture.getPixelAt (corner.x, corner.y).getPerceivedBrightness();
    };
    struct Mode
    {
        bool dark;
        juce::Colour padText, caption, volumeText, swatchRing;
    };
    const juce::Colour darkGrey (0xff555555);
    // Light, dark, then light again, so the second light pass shows the colours return after dark
    // mode rather than only holding from the start.
    for (const auto& mode : { Mode { false, juce::Colours::black, darkGrey, juce::Colours::black, darkGrey },
                              Mode { true, juce::Colours::white, juce::Colour (0xffb8bcbc), juce::Colours::white, juce::Colours::white },
                              Mode { false, juce::Colours::black, darkGrey, juce::Colours::black, darkGrey } })
    {
        SCOPED_TRACE (mode.dark ? "dark" : "light");
        setDarkMode (mode.dark);
        for (int slot = 0; slot < SamplerAudioProcessor::numSlots; ++slot)
        {
            auto& v = editor.getSlotView (slot);
            EXPECT_EQ (v.getPad().findColour (juce::TextButton::textColourOnId), mode.padText) << slot;
            // The "more" button's white dots need a darker ground where the strip's is light.
            EXPECT_EQ (v.moreButton.findColour (juce::TextButton::buttonColourId), juce::Colour (mode.dark ? 0x20000000u : 0x4d000000u));
        }
        EXPECT_EQ (view.playModeCaption.findColour (juce::Label::textColourId), mode.caption);
        EXPECT_EQ (view.volumeSlider.findColour (juce::Slider::textBoxTextColourId), mode.volumeText);
        // Every swatch in the open dialog must follow the mode, not just the first one.
        for (auto* swatch : dialog->swatches)
            EXPECT_EQ (swatch->ringColour, mode.swatchRing);
        if (mode.dark)
        {
            EXPECT_LT (groundBrightness(), 0.4f);
        }
        else
            EXPECT_GT (groundBrightness(), 0.9f);
    }

    // A call-out opened later starts in the strip's mode.
    setDarkMode (true);
    // Reopened in dark mode, the call-out takes the dark caption colour at once, without waiting
    // for another mode change.
    view.showSampleSettingsDialog (&view.getPad());
    ASSERT_NE (view.getCallOutBox(), nullptr);
    EXPECT_EQ (view.playModeCaption.findColour (juce::Label::textColourId), juce::Colour (0xffb8bcbc));
    setDarkMode (false);

    // The tab buttons take their text colours from their bar.
    juce::TabbedButtonBar* bar = nullptr;
    // Searches only the editor's direct children for the tabbed component. If there were several,
    // the last one found would be used.
    for (auto* child : editor.getChildren())
        if (auto* tabs = dynamic_cast<juce::TabbedComponent*> (child))
            bar = &tabs->getTabbedButtonBar();
    ASSERT_NE (bar, nullptr);
    for (const auto id : { juce::TabbedButtonBar::tabTextColourId, juce::TabbedButtonBar::frontTextColourId })
    {
        // The colours must be set on the bar itself, not only found through a parent or the
        // look-and-feel default.
        EXPECT_TRUE (bar->isColourSpecified (id));
        EXPECT_EQ (bar->findColour (id), juce::Colours::black);
    }
}

// Pictures of the strip with a playing pad in both views and of a pad's open settings call-out,
// light and dark, kept in the build folder.
TEST_F (SoundboardStrip, PicturesWithAPlayingPadAndOpenSettings)
{
    // `createDirectory` succeeds when the folder already exists, so repeated runs reuse it.
    const juce::File folder (PRAVEL_TEST_ARTIFACT_DIR);
    folder.createDirectory();
    auto& s = *strip;
    auto& editor = handOverEditor();
    auto& board = sampler();
    // The processor is given its rate and block size and prepared before any `processBlock` call.
    board.setRateAndBufferSizeDetails (48000.0, 256);
    board.prepareToPlay (48000.0, 256);

    juce::MidiBuffer midi;
    // Each block renders into a fresh stereo buffer of 256 samples. The MIDI buffer is shared
    // across blocks and receives no events from the test.
    const auto render = [&board, &midi] (int blocks)
    {
        for (int i = 0; i < blocks; ++i)
        {
            juce::AudioBuffer<float> block (2, 256);
            board.processBlock (block, midi);
        }
    };
    render (1); // the editor's first commands: the voice set, then the slots
    editor.getSlotView (1).play (false, false, 1);
    // 40 blocks of 256 samples at 48 kHz is 10,240 samples, about 0.21 s, then the message loop
    // lets the strip pick up the play state.
    render (40);
    pravel::test::runMessageLoopFor (60);
    ASSERT_TRUE (s.isPlaying (1));

    const auto write = [&folder] (juce::Component& c, const juce::String& name)
    {
        // The snapshot includes child components and is rendered at scale 2, so the picture has
        // twice the component's pixel size.
        const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 2.0f);
        const auto file = folder.getChildFile (name + ".png");
        // `FileOutputStream` writes at the end of an existing file, so the old picture is deleted
        // first and each run writes a fresh PNG.
        file.deleteFile();
        juce::FileOutputStream out (file);
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    };

    for (const auto dark : { false, true })
    {
        setDarkMode (dark);
        const juce::String mode = dark ? "dark" : "light";
        // Moves a fader without notification so the picture shows a non-default level without side
        // effects.
        s.stream1Volume.setValue (-12.0, juce::dontSendNotification);
        write (s, "soundboard_strip_playing_" + mode);
        s.viewStateButton.triggerClick();
        pravel::test::runMessageLoopFor (5);
        write (s, "soundboard_strip_plugins_" + mode);
        // A second click returns to the faders view, so the next mode's pictures start from the
        // same view.
        s.viewStateButton.triggerClick();
        pravel::test::runMessageLoopFor (5);
    }

    auto& view = editor.getSlotView (1);
    view.runDialogModally = false;
    view.showSampleSettingsDialog (&view.getPad());
    auto* box = view.getCallOutBox();
    ASSERT_NE (box, nullptr);
    for (const auto dark : { false, true })
    {
        setDarkMode (dark);
        // Lets the mode change repaint the call-out before its snapshot is taken.
        pravel::test::runMessageLoopFor (20);
        write (*box, juce::String ("soundboard_strip_settings_") + (dark ? "dark" : "light"));
    }
    setDarkMode (false);
}
