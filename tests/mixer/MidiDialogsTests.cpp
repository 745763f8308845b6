// The MIDI setup content over devices the test lists, and the hot-key editor's content.

#include "ApplicationStrips.h"

#include "mixer/MidiDeviceSelectorComponent.h"
#include "mixer/VelmorKeyMappings.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace
{
// The devices a test plugs in and out; notices go through its own broadcaster.
struct FakeMidiDevices : MidiDeviceAccess
{
    juce::Array<juce::MidiDeviceInfo> inputs, outputs;
    std::set<juce::String> enabled;
    juce::String defaultOutput;
    juce::ChangeBroadcaster notices;

    juce::Array<juce::MidiDeviceInfo> getInputs() override { return inputs; }
    juce::Array<juce::MidiDeviceInfo> getOutputs() override { return outputs; }
    bool isInputEnabled (const juce::String& id) override { return enabled.count (id) > 0; }
    void setInputEnabled (const juce::String& id, bool on) override
    {
        if (on)
            enabled.insert (id);
        else
            enabled.erase (id);
        notices.sendChangeMessage();
    }
    juce::String getDefaultOutput() override { return defaultOutput; }
    void setDefaultOutput (const juce::String& id) override { defaultOutput = id; }
    void addChangeListener (juce::ChangeListener* l) override { notices.addChangeListener (l); }
    void removeChangeListener (juce::ChangeListener* l) override { notices.removeChangeListener (l); }
};

juce::MidiDeviceInfo device (const char* name, const char* identifier) { return { name, identifier }; }

juce::MouseEvent press (juce::Component& c, juce::Point<float> at)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), at, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, at, now, 1, false };
}

void writeArtifact (juce::Component& c, const char* fileName)
{
    const juce::File folder (PRAVEL_TEST_ARTIFACT_DIR);
    folder.createDirectory();
    // On the dialogs' dark background.
    juce::Image picture (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    {
        juce::Graphics g (picture);
        g.fillAll (juce::Colour (0xff2b2f33));
        c.paintEntireComponent (g, false);
    }
    juce::FileOutputStream out (folder.getChildFile (fileName));
    out.setPosition (0);
    out.truncate();
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, out));
}

class MidiDeviceSelector : public trackstest::ApplicationStrips
{
protected:
    MidiDeviceSelector()
    {
        fake->inputs = { device ("Keys", "in-keys"), device ("Pads", "in-pads") };
        fake->outputs = { device ("Synth", "out-synth"), device ("Lights", "out-lights") };
        fake->enabled = { "in-pads" };
    }
    std::unique_ptr<MidiDeviceSelectorComponent> open()
    {
        auto selector = std::make_unique<MidiDeviceSelectorComponent> (std::move (owned), [this] { ++closings; });
        selector->setSize (500, 450);
        return selector;
    }

    std::unique_ptr<FakeMidiDevices> owned = std::make_unique<FakeMidiDevices>();
    FakeMidiDevices* fake = owned.get();
    int closings = 0;
};

TEST_F (MidiDeviceSelector, RowsTickAndFlipByTickClickDoubleClickOrReturn)
{
    auto selector = open();
    auto& list = *selector->midiInputsList;
    ASSERT_EQ (list.getNumRows(), 2);
    EXPECT_EQ (list.getRowHeight(), 22);

    // A click on the name selects only; one left of the tick x flips.
    list.listBoxItemClicked (0, press (list, { 100.0f, 5.0f }));
    EXPECT_EQ (list.getSelectedRow(), 0);
    EXPECT_EQ (fake->enabled, (std::set<juce::String> { "in-pads" }));
    list.listBoxItemClicked (0, press (list, { 10.0f, 5.0f }));
    EXPECT_EQ (fake->enabled, (std::set<juce::String> { "in-keys", "in-pads" }));
    list.listBoxItemDoubleClicked (1, press (list, { 100.0f, 5.0f }));
    EXPECT_EQ (fake->enabled, (std::set<juce::String> { "in-keys" }));
    list.returnKeyPressed (0);
    EXPECT_TRUE (fake->enabled.empty());
    // Rows outside the list do nothing.
    list.returnKeyPressed (2);
    list.listBoxItemDoubleClicked (-1, press (list, { 10.0f, 5.0f }));
    EXPECT_TRUE (fake->enabled.empty());

    // A device plugged in shows at the next notice or tick, ticked only when the manager has it on.
    fake->inputs.add (device ("Drums", "in-drums"));
    fake->enabled.insert ("in-drums");
    selector->timerCallback();
    EXPECT_EQ (list.getNumRows(), 3);
    fake->inputs.remove (0);
    fake->notices.sendChangeMessage();
    EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&] { return list.getNumRows() == 2; }));

    // Three rows: the list is as high as its rows; then the button and the output row. The content
    // keeps its dialog's size.
    fake->inputs.add (device ("Keys", "in-keys"));
    selector->updateAllControls();
    EXPECT_EQ (list.getBounds(), juce::Rectangle<int> (175, 15, 300, 68));
    EXPECT_EQ (selector->bluetoothButton->getBounds(), juce::Rectangle<int> (175, 89, 300, 24));
    EXPECT_EQ (selector->midiOutputSelector->getBounds(), juce::Rectangle<int> (175, 119, 300, 24));
    EXPECT_EQ (selector->getBounds(), juce::Rectangle<int> (0, 0, 500, 450));

    pravel::test::runMessageLoopFor (20);
    writeArtifact (*selector, "midi-setup.png");
}

TEST_F (MidiDeviceSelector, TheOutputChoiceSetsTheDefaultOutputOrNone)
{
    auto selector = open();
    auto& box = *selector->midiOutputSelector;
    pravel::test::runMessageLoopFor (20);
    // No default: nothing selected, and the clearing's notice leaves the default empty.
    EXPECT_EQ (box.getSelectedId(), 0);
    EXPECT_EQ (box.getItemText (0), "<< none >>");
    EXPECT_EQ (box.getItemId (0), -1);
    EXPECT_EQ (box.getItemId (2), 2);
    EXPECT_EQ (fake->defaultOutput, "");

    box.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (fake->defaultOutput, "out-lights");
    // A refresh re-selects the same item; the coalesced notice changes nothing.
    selector->updateAllControls();
    pravel::test::runMessageLoopFor (20);
    EXPECT_EQ (box.getSelectedId(), 2);
    EXPECT_EQ (fake->defaultOutput, "out-lights");

    box.setSelectedId (-1, juce::sendNotificationSync);
    EXPECT_EQ (fake->defaultOutput, "");

    // The default's device goes while the dialog is open: nothing to select, so the default becomes none.
    box.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (fake->defaultOutput, "out-synth");
    fake->outputs.remove (0);
    selector->timerCallback();
    pravel::test::runMessageLoopFor (20);
    EXPECT_EQ (box.getSelectedId(), 0);
    EXPECT_EQ (fake->defaultOutput, "");
}

TEST_F (MidiDeviceSelector, WithoutInputsTheListSaysSoInItsTopHalf)
{
    fake->inputs.clear();
    auto selector = open();
    auto& list = *selector->midiInputsList;
    EXPECT_EQ (list.noItemsMessage, "(No MIDI inputs available)");
    EXPECT_EQ (list.getHeight(), 46); // two rows high at least
    // The whole content at its size: the dialog does not shrink to the rows, and the output row
    // below the button is there without any device.
    EXPECT_EQ (selector->getBounds(), juce::Rectangle<int> (0, 0, 500, 450));
    auto& output = *selector->midiOutputSelector;
    EXPECT_EQ (output.getBounds(), juce::Rectangle<int> (175, 97, 300, 24));
    EXPECT_TRUE (output.isVisible());
    EXPECT_EQ (output.getSelectedId(), 0);
    EXPECT_EQ (output.getTextWhenNothingSelected(), "<< none >>");
    ASSERT_NE (selector->midiOutputLabel->getAttachedComponent(), nullptr);
    EXPECT_EQ (selector->midiOutputLabel->getBounds().getRight(), output.getX());
    EXPECT_EQ (selector->midiOutputLabel->getY(), output.getY());

    auto picture = list.createComponentSnapshot (list.getLocalBounds());
    auto greyPixels = [&picture] (int top, int bottom)
    {
        int count = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 2; x < picture.getWidth() - 2; ++x) // inside the outline
                count += picture.getPixelAt (x, y).getBrightness() > 0.3f ? 1 : 0;
        return count;
    };
    EXPECT_GT (greyPixels (2, list.getHeight() / 2), 20);
    EXPECT_EQ (greyPixels (list.getHeight() / 2 + 1, list.getHeight() - 2), 0);

    // The selector draws its box, its arrow and its text: its row is not the bare background.
    const auto box = output.createComponentSnapshot (output.getLocalBounds(), true, 1.0f);
    int drawn = 0;
    for (int y = 0; y < box.getHeight(); ++y)
        for (int x = 0; x < box.getWidth(); ++x)
            drawn += box.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
    EXPECT_GT (drawn, box.getWidth() * box.getHeight() / 2);
    writeArtifact (*selector, "midi-setup-no-inputs.png");
}

TEST_F (MidiDeviceSelector, FollowsTheDocumentsDeviceManagerWhenARoutingChangeReplacesIt)
{
    struct Counting : MidiDeviceSelectorComponent
    {
        using MidiDeviceSelectorComponent::MidiDeviceSelectorComponent;
        void changeListenerCallback (juce::ChangeBroadcaster* source) override
        {
            ++notices;
            MidiDeviceSelectorComponent::changeListenerCallback (source);
        }
        int notices = 0;
    };
    // The selector lives in storage of the test's own, overwritten once it is destroyed: a notice that
    // still reached it would find no object there (and crash on the pattern) instead of a stale one.
    struct alignas (Counting) Storage
    {
        unsigned char bytes[sizeof (Counting)];
    };
    auto storage = std::make_unique<Storage>();
    const auto listenersBefore = mixer->deviceManagerListeners.size();
    auto* selector = new (storage->bytes) Counting (MidiDeviceAccess::forDocument (*mixer), [this] { ++closings; });
    EXPECT_EQ (mixer->deviceManagerListeners.size(), listenersBefore + 1);
    EXPECT_TRUE (mixer->deviceManagerListeners.contains (selector));
    const auto* before = mixer->deviceManager.get();

    auto setup = mixer->audioDeviceSetup;
    mixer->internalUpdateAudioDeviceSetup (setup);
    ASSERT_NE (mixer->deviceManager.get(), nullptr);
    pravel::test::runMessageLoopFor (20);
    selector->notices = 0;

    // The new manager's notices reach the open dialog; the old one is gone without a dangling listener.
    mixer->deviceManager->sendChangeMessage();
    EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&] { return selector->notices > 0; }));
    SUCCEED() << (before == mixer->deviceManager.get() ? "same address reused" : "new address");

    selector->~Counting();
    constexpr unsigned char pattern = 0xA5;
    std::memset (storage->bytes, pattern, sizeof (storage->bytes));
    EXPECT_EQ (closings, 1);
    EXPECT_EQ (mixer->deviceManagerListeners.size(), listenersBefore);
    EXPECT_FALSE (mixer->deviceManagerListeners.contains (selector));

    // Gone from the manager's listeners: a notice after the dialog closed reaches nothing. A listener
    // that stays shows the notice went out.
    struct Probe : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++notices; }
        int notices = 0;
    } probe;
    mixer->addDeviceManagerListener (&probe);
    mixer->deviceManager->sendChangeMessage();
    EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&] { return probe.notices > 0; }));
    mixer->removeDeviceManagerListener (&probe);
    EXPECT_TRUE (std::all_of (std::begin (storage->bytes), std::end (storage->bytes), [] (unsigned char b) { return b == pattern; }));
}

//==============================================================================
class KeyMappings : public ::testing::Test
{
protected:
    juce::ApplicationCommandManager commands;
};

TEST_F (KeyMappings, TheEditorKeepsAFourPixelMarginAndTheCloseCallbackRunsOnce)
{
    int closings = 0;
    {
        VelmorKeyMappings content (*commands.getKeyMappings(), [&closings] { ++closings; });
        EXPECT_TRUE (content.isOpaque());
        content.setSize (500, 500);
        EXPECT_EQ (content.editor.getBounds(), juce::Rectangle<int> (4, 4, 492, 492));
        content.setSize (7, 30);
        EXPECT_EQ (content.editor.getBounds(), juce::Rectangle<int> (4, 4, 0, 22));
        EXPECT_EQ (closings, 0);
    }
    EXPECT_EQ (closings, 1);
}

TEST_F (KeyMappings, ColoursComeFromTheDefaultLookAndFeelOrBlack)
{
    auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
    const auto backgroundId = juce::KeyMappingEditorComponent::backgroundColourId;
    const auto textId = juce::KeyMappingEditorComponent::textColourId;
    const auto hadBackground = lookAndFeel.isColourSpecified (backgroundId);
    const auto oldBackground = lookAndFeel.findColour (backgroundId);

    struct Target : juce::ApplicationCommandTarget
    {
        juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
        void getAllCommands (juce::Array<juce::CommandID>& ids) override { ids.addArray ({ 1, 2 }); }
        void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) override
        {
            info.setInfo (id == 1 ? "Mute A" : "Listen to B", {}, "Mixer", 0);
            info.addDefaultKeypress ('m' + id - 1, juce::ModifierKeys::commandModifier);
        }
        bool perform (const InvocationInfo&) override { return true; }
    } target;
    commands.registerAllCommandsForTarget (&target);

    lookAndFeel.setColour (backgroundId, juce::Colour (0xff202428));
    VelmorKeyMappings content (*commands.getKeyMappings(), {});
    EXPECT_EQ (content.editor.findColour (backgroundId), juce::Colour (0xff202428));
    EXPECT_EQ (content.editor.findColour (textId),
               lookAndFeel.isColourSpecified (textId) ? lookAndFeel.findColour (textId) : juce::Colours::black);

    content.setSize (500, 500);
    pravel::test::runMessageLoopFor (50);
    writeArtifact (content, "hot-keys.png");

    // The editor takes exactly the colours the default look and feel holds, for either pair.
    const auto oldText = lookAndFeel.findColour (textId);
    struct Case
    {
        juce::uint32 background, text;
    };
    for (const auto& c : { Case { 0xff202428, 0xffd0d4d8 }, Case { 0xfff0f0f0, 0xff101010 } })
    {
        lookAndFeel.setColour (backgroundId, juce::Colour (c.background));
        lookAndFeel.setColour (textId, juce::Colour (c.text));
        VelmorKeyMappings pinned (*commands.getKeyMappings(), {});
        EXPECT_EQ (pinned.editor.findColour (backgroundId).getARGB(), c.background);
        EXPECT_EQ (pinned.editor.findColour (textId).getARGB(), c.text);
    }
    lookAndFeel.setColour (textId, oldText);

    if (hadBackground)
        lookAndFeel.setColour (backgroundId, oldBackground);
}
} // namespace
