// The soundboard's editor, slot views, pads and settings on the real processor and models.
#include "SamplerTestSupport.h"

#include "AllocationCounter.h"

#include "BinaryData.h"

#include "base/OneShotTimers.h"
#include "sampler/SamplerAudioProcessorEditor.h"
#include "sampler/SamplerSettingsDialog.h"

#include <thread>

using namespace samplertest;
using Editor = SamplerAudioProcessor::SamplerAudioProcessorEditor;

namespace
{
void pump (int ms = 20) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

juce::MouseEvent mouseAt (juce::Component& c, juce::ModifierKeys mods = {})
{
    const juce::Point<float> p { 2.0f, 2.0f };
    return { juce::Desktop::getInstance().getMainMouseSource(), p, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
             juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false };
}

// Writes c, scaled, on a light or dark backdrop, as a PNG test artifact.
juce::Image writePicture (juce::Component& c, float scale, bool dark, const juce::String& name)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) c.getWidth() * scale), juce::roundToInt ((float) c.getHeight() * scale), true);
    {
        juce::Graphics g (image);
        g.fillAll (dark ? juce::Colour (0xff1e2433) : juce::Colour (0xffe9ecef));
        g.addTransform (juce::AffineTransform::scale (scale));
        c.paintEntireComponent (g, true);
    }
    const juce::File dir (PRAVEL_TEST_ARTIFACT_DIR);
    dir.createDirectory();
    const auto file = dir.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
    return image;
}

class EditorTest : public SamplerTest
{
protected:
    EditorTest()
    {
        proc.loadFailureAlert = [] (auto&, auto&) {};
        prepare (48000.0);
    }

    ~EditorTest() override { proc.editorBeingDeleted (editor.get()); }

    // The editor as the launch makes it, then the block that runs what it queued.
    void open()
    {
        editor.reset (dynamic_cast<Editor*> (proc.createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
        render();
    }

    // A short loud sample in a slot, through the slot's model as a browse would.
    void loadShort (int slot, int length = 48000)
    {
        editor->getDataModel().setSampleReader (slot, factoryFor (constant (length, 0.5f), 48000.0), nullptr);
        render();
    }

    MainSamplerView& view (int slot) { return editor->getSlotView (slot); }

    // The editor in a window of its own, so pointer events reach the pads as the user's do.
    void showOnDesktop()
    {
        editor->addToDesktop (0);
        editor->setVisible (true);
        pump (50);
    }

    // The pointer, through the window, over the slot's pad or beside it, with the given buttons down.
    void pointer (int slot, bool overPad, juce::ModifierKeys buttons = {})
    {
        auto& pad = view (slot).getPad();
        const auto p = overPad ? editor->getLocalPoint (&pad, pad.getLocalBounds().getCentre()).toFloat() : juce::Point<float> (1.0f, 1.0f);
        juce::ModifierKeys::currentModifiers = buttons;
        editor->getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, buttons, 0.0f, 0.0f,
                                             juce::Time::currentTimeMillis());
    }

    // Whether a button is under the pointer the framework reads from the display itself: the window
    // goes where the slot's pad lies under it.
    void placeUnderTheDisplaysPointer (int slot)
    {
        auto& pad = view (slot).getPad();
        const auto offset = editor->getLocalPoint (&pad, pad.getLocalBounds().getCentre());
        editor->setTopLeftPosition (juce::Desktop::getMousePosition() - offset);
        pump (20);
    }

    std::unique_ptr<Editor> editor;
};

// Counts every change written into a tree.
struct TreeWrites : juce::ValueTree::Listener
{
    explicit TreeWrites (juce::ValueTree t) : tree (t) { tree.addListener (this); }
    ~TreeWrites() override { tree.removeListener (this); }
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++count; }
    juce::ValueTree tree;
    int count = 0;
};
} // namespace

TEST_F (EditorTest, ConstructionQueuesTheVoiceSetThenEverySlotAndClampsStoredValues)
{
    proc.setCentreFrequency (2, 5.0);
    proc.setVolume (2, 3.5f);
    proc.setVoiceStealingEnabled (true);
    render();
    ASSERT_EQ (proc.getSynthesiser().getNumVoices(), 0);
    std::array<const float*, 20> frames {};
    for (int slot = 0; slot < 20; ++slot)
        frames[(size_t) slot] = proc.getSound (slot).getSample()->getBuffer().getReadPointer (0);

    editor.reset (dynamic_cast<Editor*> (proc.createEditorIfNeeded()));
    ASSERT_NE (editor, nullptr);
    // Undone behind the editor's back: its queued MPE settings put them back in the next block.
    auto& synth = proc.getSynthesiser();
    synth.setVoiceStealingEnabled (false);
    synth.setZoneLayout ({});
    render();

    auto& mpe = editor->getMPESettings();
    EXPECT_TRUE (mpe.voiceStealingEnabled.get());
    EXPECT_TRUE (synth.isVoiceStealingEnabled());
    EXPECT_EQ (mpe.mpeZoneLayout.get().getLowerZone().numMemberChannels, 15);
    EXPECT_EQ (synth.getZoneLayout().getLowerZone().numMemberChannels, 15);

    auto& model = editor->getDataModel();
    EXPECT_EQ (model.centreFrequencyHz[2].get(), 20.0);
    EXPECT_EQ (model.volume[2].get(), 2.0f);
    EXPECT_EQ (proc.getSound (2).getCentreFrequencyHz(), 20.0);
    EXPECT_EQ (proc.getSound (2).getVolume(), 2.0f);
    EXPECT_EQ (editor->getMPESettings().synthVoices.get(), 1); // none yet, limited to 1 to 20

    // The voice set ran before the slots: every slot has its own voice, playing its own sound.
    ASSERT_EQ (proc.getSynthesiser().getNumVoices(), 20);
    for (int slot = 0; slot < 20; ++slot)
        EXPECT_EQ (&voice (slot)->getSound(), &proc.getSound (slot)) << slot;
    // Each slot handed back unchanged plays on from the frames it held, never a second decoded copy.
    for (int slot = 0; slot < 20; ++slot)
        EXPECT_EQ (proc.getSound (slot).getSample()->getBuffer().getReadPointer (0), frames[(size_t) slot]) << slot;
    start (7);
    EXPECT_GT (nextPeak(), 0.0f);
}

TEST_F (EditorTest, LaysOutTwentyPadsOnFourTabs)
{
    open();
    EXPECT_EQ (editor->getWidth(), 118);
    EXPECT_EQ (editor->getHeight(), 216);
    EXPECT_EQ (editor->getTabs().getNumTabs(), 4);
    EXPECT_EQ (editor->getTabs().getTabNames(), juce::StringArray ({ "1", "2", "3", "4" }));
    EXPECT_EQ (editor->getTabs().getTabBarDepth(), 19);
    for (int slot : { 0, 4, 5, 19 })
    {
        EXPECT_EQ (view (slot).getWidth(), 110);
        EXPECT_EQ (view (slot).getY(), (slot % 5) * (216 / 6));
        EXPECT_EQ (view (slot).getPad().getComponentID(), "sampler_Slot" + juce::String (slot + 1));
    }
}

TEST_F (EditorTest, PlayChangedRestartsAndStopsASlotWithinOneBlock)
{
    open();
    loadShort (3);
    editor->playChanged (3, true);
    renderJoined (4800);
    EXPECT_GT (proc.getPlaybackPosition (3), 0.09f);

    editor->playChanged (3, true);
    render (16);
    EXPECT_LT (proc.getPlaybackPosition (3), 0.01f);

    editor->playChanged (3, false);
    EXPECT_EQ (peak (render()), 0.0f);
    EXPECT_FALSE (isActive (3));

    // A slot without voice or sample: nothing happens.
    editor->playChanged (25, true);
}

// A slot's voice that notes, for a pad's note change, the thread it came on and whether a render of
// the voice was under way then.
struct NoteChangeWatchingVoice : MPESamplerVoice
{
    explicit NoteChangeWatchingVoice (std::shared_ptr<const MPESamplerSound> sound) : MPESamplerVoice (std::move (sound)) {}

    void renderNextBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples) override
    {
        rendering = true;
        MPESamplerVoice::renderNextBlock (output, startSample, numSamples);
        rendering = false;
    }

    void noteStarted() override
    {
        startedOn = std::this_thread::get_id();
        startedWhileRendering = rendering;
        MPESamplerVoice::noteStarted();
    }

    void noteStopped (bool allowTailOff) override
    {
        stoppedOn = std::this_thread::get_id();
        stoppedWhileRendering = rendering;
        MPESamplerVoice::noteStopped (allowTailOff);
    }

    std::atomic<bool> rendering { false };
    std::thread::id startedOn, stoppedOn;
    bool startedWhileRendering = false, stoppedWhileRendering = false;
};

// A pad's note change reaches its voice through the command queue: the audio thread makes it at the
// start of a block, between two renders, and the block renders the note it started; the message
// thread never touches the voice, and the published state answers at once.
TEST_F (EditorTest, APadsNoteChangeReachesTheVoiceBetweenTwoRenders)
{
    open();
    loadShort (3);
    auto& synth = proc.getSynthesiser();
    // The slot's own sound, which the processor keeps for as long as the voice lives.
    const std::shared_ptr<const MPESamplerSound> sound (std::shared_ptr<void>(), &voice (3)->getSound());
    auto* watching = new NoteChangeWatchingVoice (sound);
    std::unique_ptr<juce::MPESynthesiserVoice> swapped (watching);
    synth.replaceVoice (3, swapped);
    ASSERT_NE (swapped.get(), watching);

    const auto renderOnAnAudioThread = [this]
    {
        float blockPeak = 0.0f;
        std::thread::id audioThread;
        std::thread ([&] {
            audioThread = std::this_thread::get_id();
            blockPeak = peak (render());
        }).join();
        return std::pair { audioThread, blockPeak };
    };

    editor->playChanged (3, true);
    EXPECT_EQ (watching->startedOn, std::thread::id());
    EXPECT_TRUE (proc.isSlotPlaying (3));
    const auto [startThread, startPeak] = renderOnAnAudioThread();
    EXPECT_EQ (watching->startedOn, startThread);
    EXPECT_FALSE (watching->startedWhileRendering);
    EXPECT_GT (startPeak, 0.0f);
    EXPECT_TRUE (proc.isSlotPlaying (3));

    editor->playChanged (3, false);
    EXPECT_EQ (watching->stoppedOn, std::thread::id());
    EXPECT_FALSE (proc.isSlotPlaying (3));
    const auto [stopThread, stopPeak] = renderOnAnAudioThread();
    EXPECT_EQ (watching->stoppedOn, stopThread);
    EXPECT_FALSE (watching->stoppedWhileRendering);
    EXPECT_EQ (stopPeak, 0.0f);
    EXPECT_FALSE (proc.isSlotPlaying (3));
}

// Play mode x command value x pad state: the pad, the model's play value, and whether it sounds.
TEST_F (EditorTest, PlayFollowsThePlayModeTable)
{
    open();
    loadShort (0);
    auto& v = view (0);
    auto& model = editor->getDataModel();

    struct Case { PlayMode mode; int value; bool padOn; bool padAfter; bool playAfter; bool restarted; };
    const Case cases[] {
        { PlayMode::toggle, 1, false, true, true, false },   { PlayMode::toggle, 1, true, true, true, false },
        { PlayMode::toggle, 0, true, false, false, false },  { PlayMode::toggle, -1, false, true, true, false },
        { PlayMode::toggle, -1, true, false, false, false }, { PlayMode::hold, 1, false, true, true, false },
        { PlayMode::hold, 0, true, false, false, false },    { PlayMode::hold, -1, false, true, true, false },
        { PlayMode::hold, -1, true, false, false, false },   { PlayMode::oneShot, 1, false, true, true, false },
        { PlayMode::oneShot, 1, true, true, true, false },   { PlayMode::oneShot, 0, true, true, true, true },
        { PlayMode::oneShot, -1, false, true, true, false }, { PlayMode::oneShot, -1, true, true, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("mode " + std::to_string ((int) c.mode) + " value " + std::to_string (c.value) + " pad " + std::to_string (c.padOn));
        model.playMode[0].setValue (c.mode, nullptr);
        v.play (false, false, 0);
        if (c.mode == PlayMode::oneShot)
            editor->playChanged (0, false);
        model.play[0].setValue (false, nullptr);
        render();
        if (c.padOn)
        {
            v.play (false, false, 1);
            renderJoined (4800);
        }

        v.play (false, c.value == -1, c.value);
        render (16);

        EXPECT_EQ (v.getPad().getToggleState(), c.padAfter);
        EXPECT_EQ (model.play[0].get(), c.playAfter);
        EXPECT_EQ (isActive (0), c.playAfter);
        if (c.padOn && c.playAfter)
        {
            EXPECT_EQ (proc.getPlaybackPosition (0) < 0.01f, c.restarted);
        }
    }
}

TEST_F (EditorTest, TheEndOfAVoiceReturnsThePadToOff)
{
    open();
    loadShort (1, 480);
    auto& v = view (1);
    v.setSize (100, 40);
    v.runDialogModally = false;
    v.showSampleSettingsDialog (&v.getPad());
    v.play (false, false, 1);
    EXPECT_EQ (v.getSettingsDialog()->playButton.getButtonText(), "Stop");
    renderJoined (2048);
    EXPECT_FALSE (isActive (1));
    // The pad follows on the message thread, however busy the machine is.
    EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&v] { return ! v.getPad().getToggleState(); }));
    EXPECT_FALSE (editor->getDataModel().play[1].get());
    EXPECT_EQ (v.getSettingsDialog()->playButton.getButtonText(), "Play");
}

// A press and release on a pad start it; then a Hold pad stops when the pointer leaves it, a
// Toggle pad plays on.
TEST_F (EditorTest, AHoldPadStopsWhenThePointerLeavesIt)
{
    open();
    loadShort (0);
    showOnDesktop();
    placeUnderTheDisplaysPointer (0);
    auto& pad = view (0).getPad();
    auto& model = editor->getDataModel();
    for (const auto& [mode, playsAfterLeaving] : { std::pair (PlayMode::hold, false), std::pair (PlayMode::toggle, true) })
    {
        SCOPED_TRACE ((int) mode);
        model.playMode[0].setValue (mode, nullptr);
        view (0).play (false, false, 0);
        render();
        pointer (0, true);
        pointer (0, true, juce::ModifierKeys::leftButtonModifier);
        (void) pad.createComponentSnapshot (pad.getLocalBounds()); // drawn pressed, as a hand's press is
        EXPECT_FALSE (pad.getToggleState());
        pointer (0, true);
        ASSERT_EQ (pad.getState(), juce::Button::buttonOver);
        EXPECT_TRUE (pad.getToggleState());
        EXPECT_TRUE (proc.isSlotPlaying (0));
        render();
        EXPECT_TRUE (isActive (0));

        pointer (0, false);
        EXPECT_EQ (pad.getToggleState(), playsAfterLeaving);
        EXPECT_EQ (model.play[0].get(), playsAfterLeaving);
        EXPECT_EQ (proc.isSlotPlaying (0), playsAfterLeaving);
        render();
        EXPECT_EQ (isActive (0), playsAfterLeaving);
    }
    view (0).play (false, false, 0);
    editor->removeFromDesktop();
}

// One Shot never loops: it disables the loop-mode buttons and hides the markers of a looping slot;
// Toggle and Hold enable and show them again. Without a loop the markers stay hidden.
TEST_F (EditorTest, OneShotTakesTheLoopControlsAway)
{
    open();
    auto& v = view (6);
    auto& model = editor->getDataModel();
    const struct { LoopMode loop; PlayMode play; bool buttonsEnabled; bool markersShown; } cases[] {
        { LoopMode::forward, PlayMode::oneShot, false, false }, { LoopMode::forward, PlayMode::toggle, true, true },
        { LoopMode::pingPong, PlayMode::oneShot, false, false }, { LoopMode::pingPong, PlayMode::hold, true, true },
        { LoopMode::none, PlayMode::oneShot, false, false },     { LoopMode::none, PlayMode::toggle, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string ((int) c.loop) + " " + std::to_string ((int) c.play));
        model.loopMode[6].setValue (c.loop, nullptr);
        model.playMode[6].setValue (c.play, nullptr);
        for (auto* b : { &v.loopNone, &v.loopForward, &v.loopPingPong })
            EXPECT_EQ (b->isEnabled(), c.buttonsEnabled);
        EXPECT_EQ (v.getWaveformEditor().getLoopPointsOverlay().isVisible(), c.markersShown);
    }
}

TEST_F (EditorTest, MidiLearnAsksTheStripsHandlerAndShowsWhatWasLearnt)
{
    open();
    auto& v = view (2);
    v.midiLearnButton.triggerClick();
    pump();
    EXPECT_EQ (v.midiLearnButton.getButtonText(), "Cancel Learn"); // no handler: only the text changes

    std::vector<std::pair<juce::String, int>> requests;
    std::function<void (int, int, int)> complete;
    editor->midiLearnHandler = [&] (juce::Button* b, int request, std::function<void (int, int, int)> done) {
        requests.emplace_back (b->getComponentID(), request);
        complete = done;
    };
    v.midiLearnButton.triggerClick();
    pump();
    v.midiLearnButton.triggerClick();
    pump();
    EXPECT_EQ (requests, (std::vector<std::pair<juce::String, int>> { { "sampler_Slot3", 2 }, { "sampler_Slot3", 1 } }));

    complete (1, 60, -1);
    pump();
    EXPECT_EQ (v.midiLearnButton.getButtonText(), "Clear");
    EXPECT_EQ (v.midiChannelValue.getText(), "1");
    EXPECT_EQ (v.midiNoteValue.getText(), "C3");
    EXPECT_TRUE (v.midiNoteCaption.isVisible());
    EXPECT_FALSE (v.midiControllerCaption.isVisible());

    complete (1, -1, 7);
    pump();
    EXPECT_EQ (v.midiControllerValue.getText(), juce::String (juce::MidiMessage::getControllerName (7)));
    EXPECT_FALSE (v.midiNoteCaption.isVisible());
    EXPECT_TRUE (v.midiControllerCaption.isVisible());

    v.midiLearnButton.triggerClick();
    pump();
    EXPECT_EQ (requests.back().second, 3);
    EXPECT_EQ (v.midiLearnButton.getButtonText(), "MIDI Learn");
    EXPECT_EQ (v.midiChannelValue.getText(), "");
    EXPECT_FALSE (v.midiChannelCaption.isVisible());
}

TEST_F (EditorTest, AStateRestoredWhileTheEditorIsOpenPlaysAndShows)
{
    open();
    SamplerAudioProcessor other;
    other.loadFailureAlert = [] (auto&, auto&) {};
    other.sampleNameChanged (4, "Restored");
    other.sampleColourChanged (4, SamplerPlugin::colour[11]);
    juce::MemoryBlock state;
    other.getStateInformation (state);

    proc.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (view (4).getPad().getButtonText(), "Restored");
    EXPECT_EQ (view (4).getPad().findColour (juce::TextButton::buttonColourId), juce::Colour (SamplerPlugin::colour[11]));

    render();
    ASSERT_EQ (proc.getSynthesiser().getNumVoices(), 20);
    view (4).play (false, false, 1);
    EXPECT_TRUE (proc.isSlotPlaying (4));
    render();
    EXPECT_TRUE (isActive (4));
    EXPECT_GT (nextPeak(), 0.0f);
}

// A file dropped on a pad that its slot cannot take is refused with the reason, and nothing of the
// slot changes: its pad, its path in the model and the processor, its waveform's length and its sound.
// The check is the decode the slot then takes, so nothing fails after it: not a file gone since.
TEST_F (EditorTest, APadRefusesAFileItsSlotCannotTakeWithTheReasonAndNothingChanges)
{
    pravel::test::TemporaryFolder folder;
    const auto big = folder.get().getChildFile ("big.wav");
    ASSERT_TRUE (pravel::test::writeSilentWav (big, 1u << 28));
    // Past the room the first leaves: half of it and a little more.
    const auto half = folder.get().getChildFile ("half.wav");
    ASSERT_TRUE (pravel::test::writeSilentWav (half, (1u << 27) + (1u << 20)));
    const auto quarter = folder.get().getChildFile ("quarter.wav");
    ASSERT_TRUE (pravel::test::writeSilentWav (quarter, 1u << 26));
    const auto long51 = folder.get().getChildFile ("fifty-one minutes.wav");
    ASSERT_TRUE (pravel::test::writeSilentWav (long51, 51u * 60 * 44100, 2));
    juce::XmlElement xml ("SAMPLERPLUGIN");
    xml.setAttribute ("version", "1.0");
    auto* e = xml.createNewChildElement ("SAMPLE0");
    e->setAttribute ("SampleName", "big");
    e->setAttribute ("SamplePath", big.getFullPathName());
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (xml, state);
    proc.setStateInformation (state.getData(), (int) state.getSize());
    open();
    ASSERT_EQ (proc.getSound (0).getSample()->getLength(), 1 << 28);

    const struct
    {
        const char* what;
        juce::File file;
        juce::String reason;
        bool needsItsOwnAllocator = false;
    } rows[] = {
        { "no room beside the samples held", half,
          "The soundboard samples may take 1.5 GB of memory together: this one needs 516.0 MB, and the other slots leave 514.1 MB." },
        { "past what one source may hold", long51,
          "A sample may hold 268435456 values at most, its frames times its channels (1.0 GB as floats): this one holds 269892000 "
          "(2 channels of 51 min 0 s at 44100 Hz)." },
        { "128 MB of memory left for 256 MB", quarter, "There is not enough memory to decode it (256.0 MB).", true },
    };
    auto& pad = view (1).getPad();
    auto& model = editor->getDataModel();
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // The sanitizers' allocator ends the process when the address space runs out.
        if (row.needsItsOwnAllocator && ! pravel::test::ScopedAllocationCounter::isAvailable())
            continue;

        const auto name = pad.getButtonText();
        const auto length = pad.getSampleLength();
        const auto* sound = proc.getSound (1).getSample();
        juce::StringArray padAlerts;
        pad.loadFailureAlert = [&] (auto& title, auto& message) { padAlerts.add (title + " / " + message); };
        {
            std::optional<AddressSpaceLeft> limit;
            if (row.needsItsOwnAllocator)
                limit.emplace (128 << 20);
            pad.filesDropped ({ row.file.getFullPathName() }, 0, 0);
        }
        render();

        ASSERT_EQ (padAlerts.size(), 1);
        EXPECT_TRUE (padAlerts[0].startsWith ("Failed to load the sample: " + row.file.getFileNameWithoutExtension() + " / Please check this path: "
                                              + row.file.getFullPathName() + "\n\n" + row.reason))
            << padAlerts[0];
        EXPECT_EQ (pad.getButtonText(), name);
        EXPECT_EQ (model.samplePath[1].get(), juce::String());
        EXPECT_EQ (proc.getSamplePath (1), juce::String());
        EXPECT_EQ (pad.getSampleLength(), length);
        EXPECT_EQ (proc.getSound (1).getSample(), sound);
    }

    // A file gone between the check and the load: the slot takes what the check decoded.
    const auto small = folder.get().getChildFile ("small.wav");
    ASSERT_TRUE (small.replaceWithData (wavBytes (constant (4800, 0.25f), 48000.0).getData(), wavBytes (constant (4800, 0.25f), 48000.0).getSize()));
    const FileAudioFormatReaderFactory checked (small);
    ASSERT_EQ (proc.prepareSample (1, checked, model.getAudioFormatManager (1)), std::nullopt);
    ASSERT_TRUE (small.deleteFile());
    proc.loadFailureAlert = [this] (auto& title, auto& message) { alerts.add (title + " | " + message); };
    model.setSampleReader (1, checked.clone(), nullptr);
    render();
    EXPECT_TRUE (alerts.isEmpty()) << alerts.joinIntoString ("\n");
    ASSERT_NE (proc.getSound (1).getSample(), nullptr);
    EXPECT_EQ (proc.getSound (1).getSample()->getLength(), 4800);
    EXPECT_EQ (proc.getSound (1).getSample()->getBuffer().getSample (0, 100), 0.25f);

    // A check of one file, then a load of another: the slot takes the other, not what the check decoded.
    const auto other = folder.get().getChildFile ("other.wav");
    const auto smallBytes = wavBytes (constant (4800, 0.25f), 48000.0), otherBytes = wavBytes (constant (2400, 0.5f), 48000.0);
    ASSERT_TRUE (small.replaceWithData (smallBytes.getData(), smallBytes.getSize()));
    ASSERT_TRUE (other.replaceWithData (otherBytes.getData(), otherBytes.getSize()));
    ASSERT_EQ (proc.prepareSample (1, FileAudioFormatReaderFactory (small), model.getAudioFormatManager (1)), std::nullopt);
    model.setSampleReader (1, std::make_unique<FileAudioFormatReaderFactory> (other), nullptr);
    render();
    EXPECT_TRUE (alerts.isEmpty()) << alerts.joinIntoString ("\n");
    ASSERT_NE (proc.getSound (1).getSample(), nullptr);
    EXPECT_EQ (proc.getSound (1).getSample()->getLength(), 2400);
    EXPECT_EQ (proc.getSound (1).getSample()->getBuffer().getSample (0, 100), 0.5f);
}

// A slot's saved value changed by the user is a new state of the soundboard, reported to the
// processor's listeners (the session then saves it rather than a saved state it kept); the editor
// copying the processor, at its construction or after a restore, and values the state does not hold
// report nothing.
TEST_F (EditorTest, TheUsersEditsOfSavedValuesReportANewState)
{
    struct StateReports final : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            count += details.nonParameterStateChanged ? 1 : 0;
        }
        int count = 0;
    } reports;
    proc.addListener (&reports);

    open();
    juce::MemoryBlock state;
    proc.getStateInformation (state);
    proc.setStateInformation (state.getData(), (int) state.getSize());
    render();
    EXPECT_EQ (reports.count, 0) << "copying the processor";

    auto& model = editor->getDataModel();
    juce::UndoManager undo;
    const struct
    {
        const char* what;
        std::function<void()> edit;
        bool reported;
    } rows[] = {
        { "volume", [&] { model.volume[3].setValue (0.5f, &undo); }, true },
        { "name", [&] { model.sampleName[3].setValue ("Intro", &undo); }, true },
        { "path", [&] { model.samplePath[3].setValue ("/music/intro.wav", &undo); }, true },
        { "colour", [&] { view (3).getPad().setSampleColour (7); }, true },
        { "loop mode", [&] { model.loopMode[3].setValue (LoopMode::forward, &undo); }, true },
        { "play mode", [&] { model.playMode[3].setValue (PlayMode::hold, &undo); }, true },
        { "loop points", [&] { model.setLoopPointsSeconds (3, { 0.1, 0.2 }, &undo); }, true },
        { "sample", [&] { loadShort (3); }, true },
        { "an undo", [&] { undo.undo(); }, true },
        { "centre frequency", [&] { model.centreFrequencyHz[3].setValue (440.0, &undo); }, false },
        { "play", [&] { view (3).play (false, false, 1); }, false },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        undo.beginNewTransaction();
        const auto before = reports.count;
        row.edit();
        render();
        EXPECT_EQ (reports.count > before, row.reported);
    }
    proc.removeListener (&reports);
}

//==============================================================================
class PadTest : public SamplerTest
{
protected:
    juce::ValueTree tree { IDs::DATA_MODEL }, ranges { IDs::VISIBLE_RANGE };
    juce::UndoManager undo;
    float position = 0.0f;
    SamplerTextButton pad { 0, tree, undo, [this] (int) { return position; }, ranges };
    DataModel model { tree };
    juce::TemporaryFile folder;
};

TEST_F (PadTest, AcceptsOneAudioFileAndRefusesAFileNoFormatReads)
{
    folder.getFile().createDirectory();
    const auto dir = folder.getFile();
    const auto good = dir.getChildFile ("Kick.wav");
    const auto block = wavBytes (constant (4800, 0.5f), 48000.0);
    good.replaceWithData (block.getData(), block.getSize());
    const auto garbage = dir.getChildFile ("Noise.wav");
    juce::MemoryBlock noise (4096);
    juce::Random r (7);
    r.fillBitsRandomly (noise.getData(), noise.getSize());
    garbage.replaceWithData (noise.getData(), noise.getSize());

    const struct { juce::StringArray files; bool interested; } drags[] {
        { { good.getFullPathName(), garbage.getFullPathName() }, false },
        { { dir.getChildFile ("notes.txt").getFullPathName() }, false },
        { { dir.getChildFile ("LOUD.WAV").getFullPathName() }, true },
        { { good.getFullPathName() }, true },
    };
    for (const auto& d : drags)
        EXPECT_EQ (pad.isInterestedInFileDrag (d.files), d.interested) << d.files[0];

    juce::StringArray alerts;
    pad.loadFailureAlert = [&] (auto& title, auto& message) { alerts.add (title + " / " + message); };
    pad.filesDropped ({ good.getFullPathName() }, 0, 0);
    EXPECT_EQ (pad.getButtonText(), "Kick");
    EXPECT_EQ (model.samplePath[0].get(), good.getFullPathName());
    EXPECT_TRUE (alerts.isEmpty());

    // A .wav of noise: the slot keeps its name, path and sound, and the user is told.
    pad.filesDropped ({ garbage.getFullPathName() }, 0, 0);
    EXPECT_EQ (pad.getButtonText(), "Kick");
    EXPECT_EQ (model.samplePath[0].get(), good.getFullPathName());
    EXPECT_NE (model.sampleReader[0].get(), nullptr);
    EXPECT_EQ (alerts, juce::StringArray ("Failed to load the sample: Noise / Please check this path: " + garbage.getFullPathName()
                                          + "\n\nIt is not a WAV file: its first bytes are not \"RIFF\" or \"RF64\" followed by \"WAVE\"."));
    dir.deleteRecursively();
}

TEST_F (PadTest, RefusesFilesThatHoldNoSoundItCanPlayAndKeepsItsSlot)
{
    folder.getFile().createDirectory();
    const auto dir = folder.getFile();
    const auto good = dir.getChildFile ("Kick.wav");
    const auto block = wavBytes (constant (4800, 0.5f), 48000.0);
    good.replaceWithData (block.getData(), block.getSize());
    juce::StringArray alerts;
    pad.loadFailureAlert = [&] (auto& title, auto& message) { alerts.add (title + " / " + message); };
    pad.filesDropped ({ good.getFullPathName() }, 0, 0);
    ASSERT_EQ (pad.getButtonText(), "Kick");
    const auto reader = model.sampleReader[0].get();

    struct Case
    {
        const char* fileName;
        juce::MemoryBlock bytes;
        juce::String reason;
    };
    const Case cases[] = {
        { "Damaged.mp3", randomBytes (200000, 1), {} },
        { "Damaged too.mp3", randomBytes (200000, 3), {} },
        { "Empty.wav", headerOnlyWav(), "\n\nIt holds no sound: its data chunk holds no bytes of sound data." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        const auto file = dir.getChildFile (c.fileName);
        file.replaceWithData (c.bytes.getData(), c.bytes.getSize());
        ASSERT_TRUE (pad.isInterestedInFileDrag ({ file.getFullPathName() }));
        alerts.clear();
        pad.filesDropped ({ file.getFullPathName() }, 0, 0);
        EXPECT_EQ (alerts, juce::StringArray ("Failed to load the sample: " + file.getFileNameWithoutExtension()
                                              + " / Please check this path: " + file.getFullPathName() + c.reason));
        EXPECT_EQ (pad.getButtonText(), "Kick");
        EXPECT_EQ (model.samplePath[0].get(), good.getFullPathName());
        EXPECT_EQ (model.sampleReader[0].get(), reader);
    }

    // A file cut short still plays what it holds.
    const auto cut = dir.getChildFile ("Half.mp3");
    cut.replaceWithData (BinaryData::applause_mp3, (size_t) BinaryData::applause_mp3Size / 2);
    alerts.clear();
    pad.filesDropped ({ cut.getFullPathName() }, 0, 0);
    EXPECT_TRUE (alerts.isEmpty());
    EXPECT_EQ (pad.getButtonText(), "Half");
    dir.deleteRecursively();
}

TEST_F (PadTest, TextIsBlackOnLightColoursAndWhiteOtherwise)
{
    const struct { juce::Colour colour; juce::Colour text; } cases[] {
        { juce::Colours::gold, juce::Colours::black }, { juce::Colours::white, juce::Colours::black },
        { juce::Colours::aquamarine, juce::Colours::black }, { juce::Colour (0xff5e8798), juce::Colours::white },
    };
    for (const auto& c : cases)
    {
        pad.setColour (juce::TextButton::buttonColourId, c.colour);
        pad.updateSampleTextColour();
        EXPECT_EQ (pad.findColour (juce::TextButton::textColourOffId), c.text) << c.colour.toString();
    }
}

TEST_F (PadTest, APlayingPadShowsHowFarTheSampleHasPlayed)
{
    VisibleRangeDataModel visible (ranges);
    visible.setTotalRange (0, { 0.0, 2.0 }, nullptr);
    ASSERT_EQ (pad.getSampleLength(), 2.0);
    position = 1.0f;
    pad.setButtonText ({});
    pad.setColour (juce::TextButton::buttonColourId, juce::Colour (0xffff0000));
    pad.setToggleState (true, juce::dontSendNotification);
    pad.setSize (101, 40);
    const auto image = pad.createComponentSnapshot (pad.getLocalBounds());
    EXPECT_EQ (image.getPixelAt (30, 20), juce::Colour (0xffff0000));
    EXPECT_EQ (image.getPixelAt (70, 20).getAlpha(), 0);
}

TEST_F (PadTest, APlayingPadsTextReadsOnTheBarAndOnTheGroundBesideIt)
{
    VisibleRangeDataModel visible (ranges);
    visible.setTotalRange (0, { 0.0, 2.0 }, nullptr);
    position = 1.0f;
    pad.setButtonText ("WWWWWWWWWWWW");
    pad.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff1f4e9a));
    pad.updateSampleTextColour(); // white on the dark slot colour
    // Beside the bar the strip's light ground shows: the strip gives the pad black for it.
    pad.setColour (juce::TextButton::textColourOnId, juce::Colours::black);
    pad.setToggleState (true, juce::dontSendNotification);
    pad.setSize (200, 40);

    juce::Image image (juce::Image::ARGB, 200, 40, true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xfff2f4f4));
        g.drawImageAt (pad.createComponentSnapshot (pad.getLocalBounds()), 0, 0);
    }
    // Text pixels: white (the ground is a little darker) or near black, away from the outline.
    const auto count = [&image] (int fromX, int toX, bool white)
    {
        int n = 0;
        for (int y = 8; y < 32; ++y)
            for (int x = fromX; x < toX; ++x)
            {
                const auto c = image.getPixelAt (x, y);
                const auto lightest = juce::jmin (c.getRed(), c.getGreen(), c.getBlue());
                const auto darkest = juce::jmax (c.getRed(), c.getGreen(), c.getBlue());
                n += white ? lightest > 248 : darkest < 40;
            }
        return n;
    };
    EXPECT_GT (count (10, 96, true), 0);
    EXPECT_EQ (count (10, 96, false), 0);
    EXPECT_GT (count (104, 190, false), 0);
    EXPECT_EQ (count (104, 190, true), 0);
}

//==============================================================================
class DialogTest : public EditorTest
{
protected:
    SamplerSettingsDialog& openDialog (int slot)
    {
        auto& v = view (slot);
        v.setSize (100, 40);
        v.runDialogModally = false;
        v.showSampleSettingsDialog (&v.getPad());
        return *v.getSettingsDialog();
    }
};

TEST_F (DialogTest, LaysOutItsControlsAtTheSlotsScale)
{
    open();
    auto& d = openDialog (0);
    EXPECT_EQ (d.getBounds().getWidth(), 250);
    EXPECT_EQ (d.getHeight(), 450);
    EXPECT_EQ (d.nameEditor.getBounds(), juce::Rectangle<int> (52, 13, 184, 20));
    EXPECT_EQ (d.swatches[20]->getBounds(), juce::Rectangle<int> (204, 118, 24, 24));
    EXPECT_EQ (d.getName(), "background");
    EXPECT_FALSE (view (0).midiChannelCaption.isVisible());
}

TEST_F (DialogTest, SwatchesRecolourThePadAndTheNameEditorRenamesIt)
{
    open();
    auto& v = view (1);
    v.getPad().setSampleColour (5);
    auto& d = openDialog (1);
    for (int i = 0; i < 21; ++i)
        EXPECT_EQ (d.swatches[i]->getToggleState(), i == 5) << i;
    EXPECT_EQ (d.swatches[5]->ringColour, juce::Colours::white);

    d.swatches[3]->triggerClick();
    pump();
    EXPECT_TRUE (d.swatches[3]->getToggleState());
    EXPECT_FALSE (d.swatches[5]->getToggleState());
    EXPECT_EQ (d.swatches[3]->ringColour, juce::Colours::mintcream);
    EXPECT_EQ (v.getPad().findColour (juce::TextButton::buttonColourId), juce::Colour (SamplerPlugin::colour[3]));
    EXPECT_EQ ((juce::uint32) editor->getDataModel().sampleColour[1].get(), SamplerPlugin::colour[3]);

    d.nameEditor.setText ("Dru", true);
    pump();
    EXPECT_EQ (v.getPad().getButtonText(), "Dru");
    d.nameEditor.setText ("Drum", true);
    pump();
    EXPECT_EQ (v.getPad().getButtonText(), "Drum");
    EXPECT_EQ (proc.getSampleName (1), "Drum");
}

// "Play": in Hold mode the slot plays while it is held down; in Toggle mode each press starts or
// stops it and the release does nothing, however short the press.
TEST_F (DialogTest, PlayStartsAndStopsAHoldSlotWhileHeld)
{
    open();
    loadShort (2);
    auto& d = openDialog (2);
    d.addToDesktop (0);
    d.setVisible (true);
    auto& play = static_cast<juce::Component&> (d.playButton);

    // The button names what a press on it will do next.
    const struct { PlayMode mode; bool press; bool playing; const char* text; } steps[] {
        { PlayMode::hold, true, true, "Stop" },      { PlayMode::hold, false, false, "Play" },
        { PlayMode::toggle, true, true, "Stop" },    { PlayMode::toggle, false, true, "Stop" },
        { PlayMode::toggle, true, false, "Play" },   { PlayMode::toggle, false, false, "Play" },
        { PlayMode::oneShot, true, true, "Stop" },   { PlayMode::oneShot, false, true, "Stop" },
        { PlayMode::oneShot, true, true, "Stop" },   { PlayMode::oneShot, false, true, "Stop" },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (std::to_string ((int) step.mode) + (step.press ? " press" : " release"));
        editor->getDataModel().playMode[2].setValue (step.mode, nullptr);
        // Quick presses, released before the pressed button is drawn, as a tap on a touchpad is.
        if (step.press)
            play.mouseDown (mouseAt (d.playButton));
        else
            play.mouseUp (mouseAt (d.playButton));
        EXPECT_EQ (view (2).getPad().getToggleState(), step.playing);
        EXPECT_EQ (editor->getDataModel().play[2].get(), step.playing);
        EXPECT_EQ (proc.isSlotPlaying (2), step.playing);
        render();
        EXPECT_EQ (isActive (2), step.playing);
        EXPECT_EQ (d.playButton.getButtonText(), step.text);
    }
    d.removeFromDesktop();
}

// A right press on a pad opens its settings in a modal call-out, the one run of the loop here: the
// pads get no input until Escape dismisses it, neither the press nor the release plays or writes
// anything, and the dialog and its box stay with the view afterwards.
TEST_F (DialogTest, ARightPressOpensTheSettingsModallyUntilDismissed)
{
    open();
    loadShort (0);
    showOnDesktop();
    auto& v = view (0);
    TreeWrites writes (editor->getDataModel().getValueTree());

    // Never hang on a loop that does not end.
    juce::Component::SafePointer<MainSamplerView> safeView (&v);
    OneShotTimers::callAfterDelay (5000, [safeView] {
        if (safeView != nullptr && safeView->getCallOutBox() != nullptr)
            safeView->getCallOutBox()->exitModalState (0);
    });

    struct
    {
        bool modal = false, padBlocked = false, borrowed = false, played = true;
        int writes = -1;
    } inside;
    juce::MessageManager::callAsync ([&] {
        pointer (0, true); // the release, while the call-out runs
        juce::MessageManager::callAsync ([&] {
            auto* box = v.getCallOutBox();
            auto* dialog = v.getSettingsDialog();
            inside.modal = box != nullptr && box->isCurrentlyModal();
            inside.padBlocked = v.getPad().isCurrentlyBlockedByAnotherModalComponent();
            inside.borrowed = dialog != nullptr && v.browseButton.getParentComponent() == dialog
                              && v.getWaveformEditor().getParentComponent() == dialog;
            inside.played = v.getPad().getToggleState() || proc.isSlotPlaying (0) || isActive (0);
            inside.writes = writes.count;
            if (box != nullptr)
                box->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        });
    });
    pointer (0, true);
    pointer (0, true, juce::ModifierKeys::rightButtonModifier); // returns once the call-out is dismissed
    juce::ModifierKeys::currentModifiers = {};

    EXPECT_TRUE (inside.modal);
    EXPECT_TRUE (inside.padBlocked);
    EXPECT_TRUE (inside.borrowed);
    EXPECT_FALSE (inside.played);
    ASSERT_NE (v.getCallOutBox(), nullptr);
    EXPECT_FALSE (v.getCallOutBox()->isCurrentlyModal());
    EXPECT_NE (v.getSettingsDialog(), nullptr);
    EXPECT_FALSE (v.getPad().getToggleState());
    EXPECT_FALSE (proc.isSlotPlaying (0));
    EXPECT_FALSE (isActive (0));
    EXPECT_EQ (inside.writes, 0);
    editor->removeFromDesktop();
}

//==============================================================================
// Pictures of the soundboard with a playing pad and of an open settings call-out, in both modes.
TEST_F (DialogTest, PicturesOfTheEditorAndTheSettings)
{
    open();
    loadShort (0);
    view (0).play (false, false, 1);
    renderJoined (12000);
    ASSERT_NEAR (proc.getPlaybackPosition (0), 0.25f, 0.01f);
    // A point of a pad in the picture, at fractions of its width and height.
    const auto at = [this] (const juce::Image& picture, int slot, float x, float y)
    {
        auto& pad = view (slot).getPad();
        const auto bounds = editor->getLocalArea (&pad, pad.getLocalBounds()).toFloat() * 3.0f;
        return picture.getPixelAt (juce::roundToInt (bounds.getX() + x * bounds.getWidth()),
                                   juce::roundToInt (bounds.getY() + y * bounds.getHeight()));
    };
    for (auto dark : { false, true })
    {
        editor->setDarkMode (dark);
        const auto picture = writePicture (*editor, 3.0f, dark, juce::String ("soundboard_editor_") + (dark ? "dark" : "light"));
        // The playing pad's bar has reached a quarter of it; an idle pad is of one colour there.
        SCOPED_TRACE (dark ? "dark" : "light");
        EXPECT_EQ (picture.getBounds(), (editor->getLocalBounds().toFloat() * 3.0f).toNearestInt());
        EXPECT_NE (at (picture, 0, 0.1f, 0.85f), at (picture, 0, 0.6f, 0.85f));
        EXPECT_EQ (at (picture, 1, 0.1f, 0.85f), at (picture, 1, 0.6f, 0.85f));
    }

    openDialog (0);
    editor->getDataModel().loopMode[0].setValue (LoopMode::forward, nullptr);
    auto* box = view (0).getCallOutBox();
    ASSERT_NE (box, nullptr);
    std::vector<juce::Image> settings;
    for (auto dark : { false, true })
    {
        editor->setDarkMode (dark);
        settings.push_back (writePicture (*box, 2.0f, dark, juce::String ("soundboard_settings_") + (dark ? "dark" : "light")));
        EXPECT_EQ (settings.back().getBounds(), (box->getLocalBounds().toFloat() * 2.0f).toNearestInt());
    }
    // The dialog takes the mode's colours: its ground differs between the two pictures.
    auto* dialog = view (0).getSettingsDialog();
    ASSERT_NE (dialog, nullptr);
    const auto area = box->getLocalArea (dialog, dialog->getLocalBounds());
    const auto ground = juce::Point<int> (area.getCentreX(), area.getY() + 4) * 2;
    EXPECT_NE (settings[0].getPixelAt (ground.x, ground.y), settings[1].getPixelAt (ground.x, ground.y));
}

//==============================================================================
class WaveformTest : public SamplerTest
{
protected:
    WaveformTest()
    {
        model.setSampleReader (0, factoryFor (constant (5 * 8000, 0.5f), 8000.0), nullptr);
        model.loopMode[0].setValue (LoopMode::forward, nullptr);
        model.setLoopPointsSeconds (0, { 1.0, 3.0 }, nullptr);
        editor.setSize (250, 100);
    }

    // A mouse event on c at the overlay's x for time t.
    juce::MouseEvent at (juce::Component& c, double t, float y = 5.0f)
    {
        const auto x = (float) (t / 5.0 * overlay().getWidth());
        const auto p = c.getLocalPoint (&overlay(), juce::Point<float> (x, y));
        return { juce::Desktop::getInstance().getMainMouseSource(), p, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                 juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false };
    }

    LoopPointsOverlay& overlay() { return editor.getLoopPointsOverlay(); }

    juce::ValueTree tree { IDs::DATA_MODEL }, ranges { IDs::VISIBLE_RANGE };
    DataModel model { tree };
    juce::UndoManager undo;
    WaveformEditor editor { 0, tree, ranges, undo, [] (int) { return 1.0f; } };
};

// A waveform keeps the channels its slot's sample keeps and no more: a file of 64 channels (which the
// framework's thumbnail would keep every one of) draws its first two.
TEST_F (WaveformTest, AWideFilesWaveformKeepsTheChannelsItsSampleKeeps)
{
    for (const int channels : { 1, 2, 8, 64 })
    {
        SCOPED_TRACE (channels);
        model.setSampleReader (0, factoryFor (constant (4800, 0.5f, channels), 48000.0), nullptr);
        const auto& thumbnail = editor.getWaveformView().getThumbnail();
        EXPECT_EQ (thumbnail.getNumChannels(), juce::jmin (2, channels));
        EXPECT_EQ (thumbnail.getTotalLength(), 0.1);
        // Read on the cache's thread: what it draws is the sound.
        for (int waited = 0; waited < 5000 && ! thumbnail.isFullyLoaded(); waited += 10)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        EXPECT_NEAR (thumbnail.getApproximatePeak(), 0.5f, 0.02f);
    }
}

TEST_F (WaveformTest, LaysOutTheRulerMarkersAndTicksAtItsScale)
{
    EXPECT_EQ (editor.getRuler().getHeight(), 16);
    EXPECT_TRUE (overlay().isVisible());
    EXPECT_EQ (overlay().beginMarker.getWidth(), 11);
    EXPECT_EQ (overlay().beginMarker.getX(), juce::roundToInt (250.0 * 1.0 / 5.0 - 7 * 0.8));

    juce::StringArray labels;
    for (const auto& tick : Ruler::ticks ({ 0.0, 5.0 }, 250.0f, 0.8f))
        labels.add (tick.label);
    EXPECT_EQ (labels, juce::StringArray ({ "0", "1", "2", "3", "4" }));

    // An empty range has no ticks and nowhere to draw the line or the markers.
    EXPECT_TRUE (Ruler::ticks ({ 2.0, 2.0 }, 250.0f, 0.8f).empty());
    VisibleRangeDataModel (ranges).setTotalRange (0, { 0.0, 0.0 }, nullptr);
    editor.createComponentSnapshot (editor.getLocalBounds());
    EXPECT_TRUE (overlay().beginMarker.getBounds().isEmpty());

    model.loopMode[0].setValue (LoopMode::none, nullptr);
    EXPECT_FALSE (overlay().isVisible());
}

TEST_F (WaveformTest, ABeginMarkerDraggedPastTheEndAndBackIsOneUndoStep)
{
    auto& begin = overlay().beginMarker;
    begin.mouseDown (at (begin, 1.0));
    begin.mouseDrag (at (begin, 4.0));
    EXPECT_EQ (model.loopPointsSeconds[0].get(), juce::Range<double> (4.0, 4.0));
    begin.mouseDrag (at (begin, 2.0));
    begin.mouseUp (at (begin, 2.0));
    EXPECT_EQ (model.loopPointsSeconds[0].get(), juce::Range<double> (2.0, 3.0));

    EXPECT_TRUE (undo.undo());
    EXPECT_EQ (model.loopPointsSeconds[0].get(), juce::Range<double> (1.0, 3.0));
    EXPECT_FALSE (undo.canUndo());
}

TEST_F (WaveformTest, TheRulerZoomsAroundTheMouseDownToNoLessThanTwelveHundredths)
{
    VisibleRangeDataModel visible (ranges);
    auto& ruler = editor.getRuler();
    const auto event = [&] (float x, float y) {
        const juce::Point<float> p (x, y), down (125.0f, 5.0f);
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &ruler, &ruler, juce::Time::getCurrentTime(), down, juce::Time::getCurrentTime(), 1, true);
    };
    ruler.mouseDown (event (125.0f, 5.0f));
    ruler.mouseDrag (event (125.0f, 105.0f));
    EXPECT_NEAR (visible.getVisibleRange (0).getLength(), 2.5, 1e-9);
    EXPECT_NEAR (visible.getVisibleRange (0).getStart(), 1.25, 1e-9);
    ruler.mouseDrag (event (125.0f, 5005.0f));
    EXPECT_NEAR (visible.getVisibleRange (0).getLength(), 0.12, 1e-9);
    ruler.mouseDrag (event (125.0f, -5000.0f));
    EXPECT_EQ (visible.getVisibleRange (0), juce::Range<double> (0.0, 5.0));
}
