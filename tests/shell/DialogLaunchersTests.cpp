// The settings dialogs' launchers: one window at a time for the guarded ones, their sizes at the
// interface scale, and what they close first.
#include "CommandsTestSupport.h"

#include "base/OneShotTimers.h"
#include "devices/VirtualDriversDialog.h"
#include "mixer/MidiDeviceSelectorComponent.h"
#include "mixer/VelmorKeyMappings.h"
#include "recorder/AudioRecorderComponent.h"
#include "recorder/RecordSettingsDialog.h"
#include "tracks/Track.h"

using namespace commandstest;

namespace
{
// An empty subclass gives these tests their own fixture name while reusing ShellTest.
class DialogLaunchers : public ShellTest
{
};

// The recording settings inside their call-out while its modal loop runs.
RecordSettingsDialog* openRecordSettings()
{
    // The settings are shown inside a CallOutBox that is the current modal component, so they are
    // looked for among its direct children.
    if (auto* box = dynamic_cast<juce::CallOutBox*> (juce::Component::getCurrentlyModalComponent()))
        for (auto* child : box->getChildren())
            if (auto* dialog = dynamic_cast<RecordSettingsDialog*> (child))
                return dialog;
    return nullptr;
}

// Runs `inside` once the recording settings' call-out is up, then dismisses it.
void whileRecordSettingsOpen (const std::function<void (RecordSettingsDialog&)>& inside)
{
    // A self-re-arming poll, held in a shared_ptr, because this function returns at once. The
    // timers then fire inside the modal loop of the launcher that the caller opens next.
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [poll, inside]
    {
        if (auto* dialog = openRecordSettings())
        {
            inside (*dialog);
            // Ending the call-out's modal state lets the launcher that is blocked in it return.
            dialog->getParentComponent()->exitModalState (0);
            *poll = nullptr;
            return;
        }
        OneShotTimers::callAfterDelay (10, [poll] { if (*poll) (*poll)(); });
    };
    OneShotTimers::callAfterDelay (10, [poll] { if (*poll) (*poll)(); });
}
} // namespace

TEST_F (DialogLaunchers, RecordingSettingsOpenOnceAtTheScaleAndReopenAfterClosing)
{
    showWindow();
    mixer().setApplicationScale (150.0f);

    int opened = 0;
    juce::Rectangle<int> size;
    // The poll is armed before the launcher opens the call-out. Every check after the launch runs
    // only once `inside` has dismissed it.
    whileRecordSettingsOpen ([&] (RecordSettingsDialog& dialog)
    {
        ++opened;
        size = dialog.getLocalBounds();
        EXPECT_EQ (dialog.getName(), "Recording Settings");
        EXPECT_TRUE (window().recordSettingsDialogOpen);
        // A second request while it is open is ignored (it would nest a second modal loop).
        window().showRecordSettingsDialog();
        writeArtifact (dialog, "recording_settings_150.png");
    });
    // The recorder panel's settings button goes through the same launcher.
    mixer().audioRecorderComponent->settingsButton->onClick();
    EXPECT_EQ (opened, 1);
    EXPECT_EQ (size, juce::Rectangle<int> (0, 0, 810, 450));
    EXPECT_FALSE (window().recordSettingsDialogOpen);

    // Re-arming and reopening counts a second open, which shows that closing cleared the open
    // flag.
    whileRecordSettingsOpen ([&] (RecordSettingsDialog&) { ++opened; });
    window().showRecordSettingsDialog();
    EXPECT_EQ (opened, 2);
}

TEST_F (DialogLaunchers, VirtualDevicesDialogAtTheScaleListsOnlyUserDevicesAndClosesATrackCallOutFirst)
{
    showWindow();
    mixer().setApplicationScale (150.0f);
    int channels = 2;
    // One user device is created, and a DirectOut device is created and then turned off. The
    // dialog is expected to list only the first UID.
    mixer().performDriverAction ("Orbrook C1", "Orbrook_Pravel_UID_1", channels, eDriverActionCreate, 0.0);
    mixer().performDriverAction ("PRAVEL Game", "Orbrook_UID_DirectOut-Game", channels, eDriverActionCreate, 0.0);
    mixer().performDriverAction ("PRAVEL Game", "Orbrook_UID_DirectOut-Game", channels, eDriverActionTurnOff, 0.0);
    // Lets the simulated server take in the driver changes before the dialog reads them.
    pravel::hal::test::settle();

    // An open track-settings call-out goes first.
    auto* anchor = mixer().applicationTracks[0];
    auto content = std::make_unique<juce::Component>();
    content->setSize (100, 100);
    // Opens a call-out on the first application strip and registers it as the track-settings
    // call-out, which the launcher is expected to close first.
    auto& box = juce::CallOutBox::launchAsynchronously (std::move (content), anchor->getScreenBounds(), nullptr);
    juce::Component::SafePointer<juce::CallOutBox> callOut (&box);
    Track::trackSettingsCallOutBox = &box;

    // The second call must not open another window, as the count of 1 below checks.
    window().showVirtualDriversSetup();
    window().showVirtualDriversSetup();
    EXPECT_EQ (Track::trackSettingsCallOutBox.getComponent(), nullptr);
    // The call-out is removed asynchronously, so the loop runs until the SafePointer goes null.
    EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&] { return callOut == nullptr; }));

    EXPECT_EQ (countWindows ("Orbrook Audio Bridge Devices"), 1);
    auto* window = findDialog ("Orbrook Audio Bridge Devices");
    ASSERT_NE (window, nullptr);
    auto* dialog = dynamic_cast<VirtualDriversDialog*> (window->getContentComponent());
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getLocalBounds(), juce::Rectangle<int> (0, 0, 1020, 600));
    EXPECT_EQ (dialog->viewport.getBounds(), juce::Rectangle<int> (0, 60, 1020, 473));
    EXPECT_EQ (dialog->viewport.getScrollBarThickness(), 23);
    EXPECT_EQ (dialog->driverUIDs, juce::StringArray ("Orbrook_Pravel_UID_1"));
    writeArtifact (*window, "virtual_devices_150.png");

    // Closing must clear the open flag, or the reopen below would be refused.
    closeDialogs ("Orbrook Audio Bridge Devices");
    EXPECT_FALSE (this->window().virtualDriversDialogIsOpen);
    this->window().showVirtualDriversSetup();
    EXPECT_EQ (countWindows ("Orbrook Audio Bridge Devices"), 1);
}

TEST_F (DialogLaunchers, HotKeysSaveTheMappingsFirstOpenOnceAndFollowStripNames)
{
    showWindow();
    // Assigns Command+M to this command before opening. Opening re-registers the commands, and the
    // key must still be assigned afterwards.
    commands().getKeyMappings()->addKeyPress (0x5000d, juce::KeyPress ('m', juce::ModifierKeys::commandModifier, 0));
    // The label changes without notifications. The command name checked below still carries the
    // new strip name.
    mixer().applicationTracks[0]->trackNameLabel.setText ("Game", juce::dontSendNotification);

    window().showKeyMappingsDialog();
    window().showKeyMappingsDialog();
    EXPECT_EQ (countWindows ("Hot Keys"), 1);
    EXPECT_NE (dynamic_cast<VelmorKeyMappings*> (findDialog ("Hot Keys")->getContentComponent()), nullptr);
    EXPECT_TRUE (window().keyMappingsDialogOpen);
    // Written and saved by the time the window exists; the keys survive the re-registration.
    const auto stored = settings().getXmlValue ("keyMappings");
    ASSERT_NE (stored, nullptr);
    EXPECT_EQ (stored->getTagName(), "KEYMAPPINGS");
    EXPECT_TRUE (settings().getFile().loadFileAsString().contains ("keyMappings"));
    EXPECT_EQ (commands().getKeyMappings()->getKeyPressesAssignedToCommand (0x5000d).size(), 1);
    EXPECT_EQ (commands().getNameOfCommand (0x5000d), "Game - Send to Stream on/off");
    // Gives the dialog time to lay out and paint before the snapshot.
    pravel::test::runMessageLoopFor (100);
    writeArtifact (*findDialog ("Hot Keys"), "hot_keys.png");

    closeDialogs ("Hot Keys");
    EXPECT_FALSE (window().keyMappingsDialogOpen);
    window().showKeyMappingsDialog();
    EXPECT_EQ (countWindows ("Hot Keys"), 1);
}

TEST_F (DialogLaunchers, MidiSetupOpensOnceAndStoresOnlyTheMidiStateOfTheManagerInUse)
{
    showWindow();
    window().showMidiSettings();
    window().showMidiSettings();
    EXPECT_EQ (countWindows ("MIDI Setup"), 1);
    auto* dialog = findDialog ("MIDI Setup");
    ASSERT_NE (dialog, nullptr);
    auto* selector = dynamic_cast<MidiDeviceSelectorComponent*> (dialog->getContentComponent());
    ASSERT_NE (selector, nullptr);
    EXPECT_EQ (selector->getTimerInterval(), 1000);
    // The window holds the whole content at 500 x 450, the output selector included, also without
    // any MIDI device (this machine has no sequencer).
    EXPECT_EQ (selector->getBounds(), juce::Rectangle<int> (0, 0, 500, 450));
    // The content border plus the 450-pixel content equals the window's height, so nothing is
    // clipped.
    EXPECT_EQ (dialog->getContentComponentBorder().getTopAndBottom() + 450, dialog->getHeight());
    EXPECT_EQ (selector->midiOutputSelector->getBounds(),
               juce::Rectangle<int> (175, selector->bluetoothButton->getBottom() + 6, 300, 24));
    EXPECT_TRUE (selector->midiOutputSelector->isShowing());
    pravel::test::runMessageLoopFor (50);
    writeArtifact (*dialog, "midi_setup.png");

    // The routing replaces the device manager while the dialog is open; the new one has chosen settings.
    mixer().deviceManager = std::make_unique<juce::AudioDeviceManager>();
    auto& manager = *mixer().deviceManager;
    manager.initialise (0, 2, nullptr, false);
    auto setup = manager.getAudioDeviceSetup();
    // With treatAsChosenDevice set to true, the settings count as chosen, so createStateXml
    // returns a state instead of null.
    manager.setAudioDeviceSetup (setup, true);
    ASSERT_NE (manager.createStateXml(), nullptr);

    closeDialogs ("MIDI Setup");
    EXPECT_FALSE (window().midiSettingsDialogOpen);
    const auto stored = settings().getXmlValue ("midiDeviceState");
    ASSERT_NE (stored, nullptr);
    // These are the audio attributes such a state carries. None of them may reach the stored MIDI
    // state.
    for (const auto* attribute : { "deviceType", "audioOutputDeviceName", "audioInputDeviceName", "audioDeviceRate",
                                   "audioDeviceBufferSize", "audioDeviceInChans", "audioDeviceOutChans" })
        EXPECT_FALSE (stored->hasAttribute (attribute)) << attribute;
    // Closes the audio device this test opened.
    manager.closeAudioDevice();

    window().showMidiSettings();
    EXPECT_EQ (countWindows ("MIDI Setup"), 1);
}
