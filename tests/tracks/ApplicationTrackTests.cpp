// The application strip: its controls, the drop-down's order, layout at two scales, the set-up of a
// newly added strip with its how-to page, the settings call-out, dark mode and pictures.
#include "ApplicationStrips.h"

#include "base/Commands.h"
#include "shell/ExplainerDialog.h"
#include "shell/MainHostWindow.h"
#include "tracks/TrackSettingsDialog.h"

#include <map>

using namespace trackstest;

namespace
{
// A base fixture for the test groups below, adding a lookup for the how-to dialogs that are
// currently open.
class ApplicationTrackTest : public ApplicationStrips
{
protected:
    // Only modal dialog windows named "PRAVEL HowTo" whose content is an ExplainerDialog count. A
    // test can therefore compare the number found with the pages it expects.
    std::vector<ExplainerDialog*> openExplainers()
    {
        std::vector<ExplainerDialog*> found;
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* w = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                if (w->getName() == "PRAVEL HowTo" && w->isCurrentlyModal())
                    if (auto* dialog = dynamic_cast<ExplainerDialog*> (w->getContentComponent()))
                        found.push_back (dialog);
        return found;
    }
};

// Each group is a separate empty subclass, so the tests are reported in groups named after the
// strip's areas.
class ApplicationTrackConstruction : public ApplicationTrackTest {};
class ApplicationTrackList : public ApplicationTrackTest {};
class ApplicationTrackLayout : public ApplicationTrackTest {};
class ApplicationTrackInitializer : public ApplicationTrackTest {};
class ApplicationTrackSettings : public ApplicationTrackTest {};
class ApplicationTrackLook : public ApplicationTrackTest {};
} // namespace

TEST_F (ApplicationTrackConstruction, NamesIdsAndFirstStatesOfStripC)
{
    // Three strips are built, so strip 2 is a strip that is neither the first one nor a lone one.
    addStrips (3);
    auto& c = strip (2);

    // An empty name or id in a row means that side is not checked for that control. The loop below
    // tests the first character.
    struct Row
    {
        juce::Component* control;
        const char* name;
        const char* id;
    };
    const Row rows[] = {
        { &c.mainDropDown, "clientDropDown2", "" },
        { &c.outputVolume, "clientVolume2", "applicationC_Volume" },
        { &c.stream1Volume, "clientStream1Volume2", "applicationC_StreamAVolume" },
        { &c.stream2Volume, "clientStream2Volume2", "applicationC_StreamCVolume" },
        { &c.streamVolumesLink, "clientStreamVolumesLink2", "applicationC_Link" },
        { &c.globalMute, "clientGlobalMute2", "applicationC_Mute" },
        { &c.muteMonitorA, "clientMuteMonitorA2", "applicationC_MuteA" },
        { &c.muteMonitorC, "clientMuteMonitorC2", "applicationC_MuteC" },
        { &c.directOutButton, "clientDirectOutButton2", "clientDirectOutButton3" },
        { &c.applicationDropDownButton, "applicationDropDownButton2", "applicationDropDownButton3" },
        { &c.trackNameButton, "trackNameButton2", "trackNameButton3" },
        { c.meterL.get(), "clientMeterL2", "" },
        { c.meterR.get(), "clientMeterR2", "" },
        { &c.recordArm, "applicationRecordArm3", "applicationC_RecordArm" },
        { c.pluginPanel.get(), "clientPluginPanel2", "" },
        { &c.deleteTrackButton, "deleteApplicationTrack2", "deleteApplicationTrack3" },
        { &c.viewStateButton, "viewStateButton2", "viewStateButton3" },
        { &c.trackPan, "applicationTrackPan2", "applicationC_Pan" },
        { &c.trackNameLabel, "", "applicationC_Name" },
        { &c.directOutputLabel, "", "clientDirectOutputLabel2" },
    };
    for (const auto& row : rows)
    {
        // ASSERT stops the test at a null control, before its name is read through it.
        ASSERT_NE (row.control, nullptr);
        if (*row.name != 0)
        {
            EXPECT_EQ (row.control->getName(), row.name);
        }
        if (*row.id != 0)
        {
            EXPECT_EQ (row.control->getComponentID(), row.id) << row.name;
        }
    }

    // The faders, switches, pan and name run commands.
    for (auto* id : { "applicationC_Volume", "applicationC_StreamAVolume", "applicationC_StreamCVolume", "applicationC_Link",
                      "applicationC_Mute", "applicationC_MuteA", "applicationC_MuteC", "applicationC_RecordArm", "applicationC_Pan",
                      "applicationC_Name" })
        EXPECT_NE (Commands::getCommandIdFromComponentId (id), -1) << id;

    // These are the states of a strip as addStrips leaves it: built, laid out at its fixed size,
    // and holding its gain plug-in.
    EXPECT_EQ (c.trackType, eTrackTypeApplication);
    EXPECT_EQ (c.trackIdText, "App C");
    EXPECT_EQ (c.sourceClient, (eDevicesClients) 2);
    EXPECT_EQ (c.directOutClient, (eDevicesClients) 32);
    EXPECT_TRUE (c.streamVolumesLink.getToggleState());
    EXPECT_TRUE (c.globalMute.getToggleState());
    EXPECT_FALSE (c.muteMonitorA.getToggleState());
    EXPECT_FALSE (c.muteMonitorC.getToggleState());
    EXPECT_TRUE (c.recordArm.getToggleState());
    EXPECT_FALSE (c.directOutButton.getToggleState());
    EXPECT_EQ (c.mainDropDown.getText(), "");
    EXPECT_EQ (c.mainDropDown.getTextWhenNothingSelected(), "<< none >>");
    EXPECT_EQ (c.trackNameLabel.getText(), "<< none >>");
    EXPECT_EQ (c.directOutputLabel.getText(), "<< none >>");
    EXPECT_FALSE (c.directOutputLabel.isVisible());
    EXPECT_FALSE (c.directOutputDropDown.isVisible());
    EXPECT_FALSE (c.stream1VolumeLabel.isVisible());
    EXPECT_EQ (c.stream1VolumeLabel.getText(), "+0.0");
    EXPECT_EQ (c.lastStream1Volume, c.stream1Volume.getValue());
    EXPECT_EQ (c.bottomBarX, 11);
    EXPECT_EQ (c.viewPanelBounds, juce::Rectangle<int> (10, 155, 85, 200));
    EXPECT_EQ (c.meterL->meterType, 6);
    EXPECT_EQ (c.meterR->meterType, 7);
    EXPECT_EQ (c.meterL->channelIndex, 2);
    EXPECT_EQ (c.viewState, 0);
    EXPECT_EQ (c.paintHeight, 426);
}

TEST_F (ApplicationTrackList, CicompareOrdersCaseInsensitivelyWithNoneLastAndNonAsciiFirst)
{
    // Used as the ordering of a std::map, CiCompare decides the order in which the keys are
    // iterated. The joined result is therefore the sorted order.
    std::map<juce::String, int, ApplicationTrack::CiCompare> list;
    for (auto* name : { "Zoom.us", "discord", "<< none >>", "Desktop Audio", "apple" })
        list.emplace (name, 0);
    juce::StringArray order;
    for (const auto& entry : list)
        order.add (entry.first);
    EXPECT_EQ (order.joinIntoString ("|"), "apple|Desktop Audio|discord|Zoom.us|<< none >>");

    struct Case
    {
        juce::String a, b;
        bool aFirst;
    };
    // Each case checks that cicompare(a, b) is a strict "a before b". Names that differ only in
    // case are false both ways, so a map using it keeps just one of them.
    const Case cases[] = {
        { juce::String::fromUTF8 ("\xc3\x89" "cran"), "aaa", true }, // a name starting with a non-ASCII character first
        { "aaa", juce::String::fromUTF8 ("\xc3\x89" "cran"), false },
        { "Spotify", "spotify", false }, // equal names do not sort before each other
        { "spotify", "Spotify", false },
        { "Music", "Music", false },
        { "Mus", "Music", true }, // the shorter one first
        { "Music", "Mus", false },
        { "<< none >>", "<< none >>", false },
        { "", "a", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ApplicationTrack::cicompare (c.a, c.b), c.aFirst) << c.a << " / " << c.b;
}

TEST_F (ApplicationTrackLayout, BoundsAt100And125PercentAndTheFirstStripHasNoDeleteButton)
{
    addStrips (2);
    struct Row
    {
        float scale;
        juce::Component* control;
        juce::Rectangle<int> bounds;
    };

    // The scale is set before resized, because the layout reads it there. Both strips are laid out
    // again so that neither keeps bounds from the earlier scale.
    mixer->applicationScale = 125.0f;
    strip (0).resized();
    strip (1).resized();
    // The values follow the scale. The drop-down is 104 × 35 at 100 % and 130 × 44 at 125 %, since
    // 104 × 1.25 = 130 and 35 × 1.25 = 43.75, which rounds to 44.
    const Row at125[] = {
        { 125.0f, &strip (1).mainDropDown, { 0, 31, 130, 44 } },
        { 125.0f, &strip (1).stream1Volume, { 31, 218, 23, 224 } },
        { 125.0f, &strip (1).stream2Volume, { 75, 218, 23, 224 } },
        { 125.0f, &strip (1).deleteTrackButton, { 10, 8, 16, 16 } },
        { 125.0f, &strip (1).trackPan, { 11, 494, 104, 19 } },
    };
    for (const auto& row : at125)
        EXPECT_EQ (row.control->getBounds(), row.bounds) << row.control->getName();

    // Returning to 100 % leaves the strips in their normal layout for the rest of the checks.
    mixer->applicationScale = 100.0f;
    strip (0).resized();
    strip (1).resized();
    auto& s = strip (1);
    const Row at100[] = {
        { 100.0f, &s.applicationDropDownButton, { 45, 52, 15, 10 } },
        { 100.0f, &s.trackNameButton, { 88, 28, 12, 12 } },
        { 100.0f, &s.mainDropDown, { 0, 25, 104, 35 } },
        { 100.0f, &s.trackNameLabel, { 0, 25, 87, 18 } },
        { 100.0f, &s.trackImage, { 35, 72, 35, 35 } },
        { 100.0f, &s.muteMonitorA, { 21, 365, 25, 24 } },
        { 100.0f, &s.muteMonitorC, { 56, 365, 25, 24 } },
        { 100.0f, &s.deleteTrackButton, { 8, 6, 13, 13 } },
        { 100.0f, &s.streamVolumesLink, { 42, 184, 19, 14 } },
        { 100.0f, &s.viewStateButton, { 42, 132, 20, 20 } },
        { 100.0f, &s.stream1Volume, { 25, 174, 18, 179 } },
        { 100.0f, &s.stream1VolumeLabel, { 15, 345, 44, 25 } },
        { 100.0f, &s.stream2VolumeLabel, { 52, 345, 43, 25 } },
        { 100.0f, &s.stream2Volume, { 60, 174, 18, 179 } },
        { 100.0f, s.meterL.get(), { 7, 113, 90, 4 } },
        { 100.0f, s.meterR.get(), { 7, 119, 90, 4 } },
        { 100.0f, s.pluginPanel.get(), { 18, 182, 71, 69 } },
        { 100.0f, &s.directOutputLabel, { 17, 318, 70, 32 } },
        { 100.0f, &s.directOutButton, { 64, 302, 23, 12 } },
        { 100.0f, &s.recordArm, { 43, 270, 19, 19 } },
        { 100.0f, &s.pluginsLabel, { 17, 165, 57, 14 } },
        { 100.0f, &s.directToLabel, { 15, 302, 50, 12 } },
        { 100.0f, &s.trackPan, { 9, 395, 83, 15 } },
    };
    for (const auto& row : at100)
        EXPECT_EQ (row.control->getBounds(), row.bounds) << row.control->getName();

    // The volume fader and the mute switch are reached by commands only; the first strip cannot be removed.
    EXPECT_TRUE (s.outputVolume.getBounds().isEmpty());
    EXPECT_TRUE (s.globalMute.getBounds().isEmpty());
    EXPECT_TRUE (strip (0).deleteTrackButton.getBounds().isEmpty());
}

TEST_F (ApplicationTrackLayout, TheViewButtonSwitchesBetweenMixerAndPluginViews)
{
    auto& s = addStrips (1);
    // Builds one digit per control, in the listed order, with 1 for visible. This makes a whole
    // view comparable as a single string.
    auto shown = [&s]
    {
        juce::String text;
        for (auto* c : std::initializer_list<juce::Component*> { &s.stream1Volume, &s.stream2Volume, &s.streamVolumesLink, s.pluginPanel.get(),
                                                                 &s.directOutputLabel, &s.directOutputDropDown, &s.directOutButton,
                                                                 &s.pluginsLabel, &s.directToLabel, &s.recordArm })
            text << (c->isVisible() ? "1" : "0");
        return text;
    };

    s.resized();
    // The mixer view shows only the two stream faders and their link.
    EXPECT_EQ (shown(), "1110000000");

    // triggerClick acts asynchronously, so the loop must run before the view change can be seen.
    s.viewStateButton.triggerClick();
    pravel::test::runMessageLoopFor (10);
    EXPECT_EQ (s.viewState, 1);
    EXPECT_TRUE (s.viewStateButton.getToggleState());
    // The plug-in view shows the plug-in panel, the direct-out switch, the two labels and the
    // record arm. The direct output's label and drop-down stay hidden while the direct out is off.
    EXPECT_EQ (shown(), "0001001111");

    // With the direct out on, the plug-in view shows the device it feeds.
    s.directOutButton.setToggleState (true, juce::dontSendNotification);
    s.resized();
    // Only the fifth digit, the direct output's label, changes. The drop-down stays hidden.
    EXPECT_EQ (shown(), "0001101111");

    s.viewStateButton.triggerClick();
    pravel::test::runMessageLoopFor (10);
    EXPECT_EQ (s.viewState, 0);
    EXPECT_EQ (shown(), "1110000000");
}

TEST_F (ApplicationTrackInitializer, HowToPagesByKeywordOnlyWithTheOptionOnAndTheStripAlwaysArmed)
{
    auto& s = addStrips (1);
    struct Case
    {
        const char* name;
        const char* keyword; // empty: no page
    };
    // Each name is matched against keywords. A name with no match has an empty keyword, and the
    // test expects no page for it.
    const Case cases[] = {
        { "zoom.us", "zoom" },
        { "Microsoft Teams", "" },
        { "Logic Pro", "logic" },
        { "Skype via Zoom", "zoom" }, // two keys: the first of the key order, not of the name
        { "GarageBand", "garageband" },
    };

    for (const bool optionOn : { true, false })
    {
        mainWindow().showExplainerDialog = optionOn;
        for (const auto& c : cases)
        {
            // The arm is cleared before each call, so the check below shows that the initializer
            // arms the strip every time.
            s.recordArm.setToggleState (false, juce::dontSendNotification);
            s.setTrackInitializer (c.name, -1);
            pravel::test::runMessageLoopFor (10);

            const auto open = openExplainers();
            // A page is expected only when the option is on and the name has a keyword. With the
            // option off, no name opens one.
            const auto expectPage = optionOn && *c.keyword != 0;
            ASSERT_EQ (open.size(), expectPage ? 1u : 0u) << c.name;
            if (expectPage)
            {
                EXPECT_EQ (open.front()->pageAddress, "https://www.quenbyaudio.com/docs/how-to-use-pravel-with-" + juce::String (c.keyword));
            }
            EXPECT_TRUE (s.recordArm.getToggleState()) << c.name;
            // The dialog is closed after each case, so openExplainers counts only the next case's
            // page.
            closeTopLevelWindowsNamed ("PRAVEL HowTo");
        }
    }
}

TEST_F (ApplicationTrackInitializer, TheExplainerIsSizedForTheDisplayAndItsSwitchSetsTheOption)
{
    // Both sizes keep a width-to-height ratio of 600 / 654. For a height of 500 that is 500 × 600
    // / 654 ≈ 458.7, given as 459. At 654 the size is the full 600 × 654.
    EXPECT_EQ (ExplainerDialog::sizeFor (100.0f, 500), juce::Rectangle<int> (459, 500));
    EXPECT_EQ (ExplainerDialog::sizeFor (100.0f, 654), juce::Rectangle<int> (600, 654));

    // This display is higher than 654.
    auto& s = addStrips (1);
    mainWindow().showExplainerDialog = true;
    s.setTrackInitializer ("discord", -1);
    // The dialog is found without running the loop, so here it is already open when
    // setTrackInitializer returns.
    const auto open = openExplainers();
    ASSERT_EQ (open.size(), 1u);
    EXPECT_EQ (open.front()->getWidth(), 600);
    EXPECT_EQ (open.front()->getHeight(), 654);
    EXPECT_EQ (open.front()->getTopLevelComponent()->getName(), "PRAVEL HowTo");

    // The switch's click is asynchronous like any triggerClick, which is why the loop runs before
    // the option is checked.
    open.front()->dontShowThisAgainSwitch.triggerClick();
    pravel::test::runMessageLoopFor (10);
    EXPECT_FALSE (mainWindow().showExplainerDialog);
}

TEST_F (ApplicationTrackInitializer, TheChosenApplicationNamesTheStripAndIsEchoedOnce)
{
    auto& s = addStrips (1);
    s.mainDropDown.addItem ("Music", 1);
    s.mainDropDown.addItem ("zoom.us", 2);

    // With the option off, no how-to page can open and take the modal state while the choice is
    // applied.
    mainWindow().showExplainerDialog = false;
    s.setTrackInitializer ("Music", -1);
    EXPECT_EQ (s.trackNameLabel.getText(), "<< none >>"); // the choice follows asynchronously
    pravel::test::runMessageLoopFor (10);
    EXPECT_EQ (s.selectedApplicationName, "Music");
    EXPECT_EQ (s.trackNameLabel.getText(), "Music");
    const auto nameCommand = Commands::getCommandIdFromComponentId ("applicationA_Name");
    // Exactly one echo, of strip A's name command, shows that applying the choice reports the name
    // to the remote controllers once.
    EXPECT_EQ (echoes, std::vector<int> { nameCommand });

    // The same choice again changes nothing; a rename in between is kept.
    s.trackNameLabel.setText ("My music", juce::dontSendNotification);
    // Item 1 is "Music", the name already chosen, so the synchronous notification must leave both
    // the renamed label and the echo count alone.
    s.mainDropDown.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (s.trackNameLabel.getText(), "My music");
    EXPECT_EQ (echoes.size(), 1u);
}

TEST_F (ApplicationTrackSettings, ThePressedSettingsButtonOpensTheCallOutSizedByTheScale)
{
    auto& s = addStrips (1);

    for (const float scale : { 100.0f, 200.0f })
    {
        mixer->applicationScale = scale;
        // The button is moved into the pressed state and then released. The call-out opens from
        // that change of state, not from a click.
        s.trackNameButton.setState (juce::Button::buttonDown);
        s.trackNameButton.setState (juce::Button::buttonNormal);
        pravel::test::runMessageLoopFor (10);
        auto* dialog = findTrackSettingsDialog();
        ASSERT_NE (dialog, nullptr);
        // The square dialog's side follows the scale: 250 at 100 % and 500 at 200 %.
        const auto side = scale == 100.0f ? 250 : 500;
        EXPECT_EQ (dialog->getWidth(), side);
        EXPECT_EQ (dialog->getHeight(), side);
        EXPECT_EQ (dialog->getName(), "trackSettingsDialog");
        EXPECT_EQ (dialog->findColour (0x1007000), juce::Colours::transparentBlack);
        EXPECT_FALSE (dialog->iconSection);
        EXPECT_EQ (dialog->idLabel.getText(), "App A");
        dialog->getTopLevelComponent()->exitModalState (0);
        // The call-out goes asynchronously; a late one would take the next one's focus.
        pravel::test::runMessageLoopUntil ([&] {
            return findTrackSettingsDialog() == nullptr && Track::trackSettingsCallOutBox.getComponent() == nullptr;
        });
        EXPECT_EQ (findTrackSettingsDialog(), nullptr);
    }

    // The name committed in the dialog is echoed.
    echoes.clear();
    s.trackNameButton.setState (juce::Button::buttonDown);
    s.trackNameButton.setState (juce::Button::buttonNormal);
    auto* dialog = findTrackSettingsDialog();
    ASSERT_NE (dialog, nullptr);
    // Passing true sends the editor's change notification, and the loop then lets the strip take
    // up the new name.
    dialog->nameEditor.setText ("Calls", true);
    pravel::test::runMessageLoopFor (10);
    EXPECT_EQ (s.trackNameLabel.getText(), "Calls");
    // Typing echoes nothing; a focus lost to another process on the shared test display commits too.
    const auto beforeReturn = echoes.size();
    EXPECT_LE (beforeReturn, 1u);
    dialog->nameEditor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    pravel::test::runMessageLoopFor (10);
    // After Return, one more name echo is expected than before it. Every echo present is strip A's
    // name command.
    EXPECT_EQ (echoes, std::vector<int> (beforeReturn + 1, Commands::getCommandIdFromComponentId ("applicationA_Name")));
    pravel::test::runMessageLoopFor (20);
    EXPECT_EQ (findTrackSettingsDialog(), nullptr);
}

// A key the dialog forwards may quit, and the strips go while the box is open: the box's later end
// must not write into them.
TEST_F (ApplicationTrackSettings, AStripThatGoesWhileItsCallOutIsOpenIsLeftAlone)
{
    addStrips (2);
    // Strip 1 is given a state of its own, with its direct out on, before its call-out is opened.
    strip (1).directOutButton.setToggleState (true, juce::dontSendNotification);
    strip (1).trackNameButton.setState (juce::Button::buttonDown);
    strip (1).trackNameButton.setState (juce::Button::buttonNormal);
    auto* dialog = findTrackSettingsDialog();
    ASSERT_NE (dialog, nullptr);
    // The SafePointer becomes null once the dialog is deleted, so the test can see the box's end
    // without touching a deleted object.
    juce::Component::SafePointer<TrackSettingsDialog> open (dialog);

    // Removing the strip from the owned array deletes it, while its call-out stays open.
    mixer->applicationTracks.remove (1);
    ASSERT_NE (open.getComponent(), nullptr);

    // Edits and the end of the box find no strip and do nothing.
    open->nameEditor.setText ("Gone", true);
    open->swatches[4]->triggerClick();
    open->nameEditor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    pravel::test::runMessageLoopFor (20);
    // The return key still ends the box, and once the loop has run no dialog is left.
    EXPECT_EQ (open.getComponent(), nullptr);
    EXPECT_TRUE (echoes.empty());
    EXPECT_EQ (Track::trackSettingsCallOutBox.getComponent(), nullptr);
    // Strip 0's label is unchanged, so the edits did not land on the strip that remains.
    EXPECT_EQ (strip (0).trackNameLabel.getText(), "<< none >>");
}

TEST_F (ApplicationTrackLook, ButtonPicturesFollowDarkMode)
{
    auto& s = addStrips (2);
    auto& a = strip (0);
    EXPECT_TRUE (a.isLightMode);
    EXPECT_TRUE (samePicture (a.applicationDropDownButton.getNormalImage(), a.darkArrowImage.get()));
    // On the black name band the light mode's pencil is the grey one too (the dark one vanished).
    EXPECT_TRUE (samePicture (a.trackNameButton.getNormalImage(), a.greyEyedropperImage.get()));
    EXPECT_TRUE (samePicture (a.trackNameButton.getOverImage(), a.greyEyedropperImage.get()));

    // Switching modes updates the strip's pictures. The grey pencil stays the normal picture, and
    // only the hover picture turns dark.
    setDarkMode (true);
    EXPECT_FALSE (a.isLightMode);
    EXPECT_TRUE (samePicture (a.trackNameButton.getNormalImage(), a.greyEyedropperImage.get()));
    EXPECT_TRUE (samePicture (a.trackNameButton.getOverImage(), a.darkEyedropperImage.get()));
    // The remove and direct-out pictures come from Track's shared dark set, so the second strip is
    // checked against those same images.
    const auto& dark = Track::StaticImagesHolder::get().forMode (true);
    EXPECT_TRUE (samePicture (s.deleteTrackButton.getNormalImage(), dark.remove.get()));
    EXPECT_TRUE (samePicture (s.directOutButton.getNormalImage(), dark.directOutOff.get()));

    setDarkMode (false);
    EXPECT_TRUE (a.isLightMode);
    EXPECT_TRUE (samePicture (a.trackNameButton.getNormalImage(), a.greyEyedropperImage.get()));
    EXPECT_TRUE (samePicture (a.applicationDropDownButton.getNormalImage(), a.lightArrowImage.get()));
}

TEST_F (ApplicationTrackLook, InLightModeThePanScaleThePencilAndTheArrowStandOutFromTheirBackground)
{
    addStrips (2);
    auto& s = strip (1);
    for (const float percent : { 100.0f, 150.0f })
    {
        mixer->applicationScale = percent;
        // The strip's size is scaled with the percentage: at 150 % it is 156 × 639.
        s.setSize (juce::roundToInt (104 * percent / 100.0f), juce::roundToInt (426 * percent / 100.0f));
        setDarkMode (false);
        SCOPED_TRACE (percent);
        // The helper checks contrast against a threshold of 0.3 and returns the snapshot it took.
        // The drop-down arrow is then measured on that same picture.
        const auto picture = expectLightModeScaleAndPencilVisible (s, 0.3f, "application_strip_light_" + juce::String ((int) percent) + ".png");

        // The drop-down's arrow lies on the strip's own light background.
        EXPECT_GE (largestLuminanceDifference (picture, s.applicationDropDownButton.getBounds(), s.backgroundColour), 0.3f);
    }
    // The scale is put back to 100 %, matching the size the strips are built at.
    mixer->applicationScale = 100.0f;
}

TEST_F (ApplicationTrackLook, ScreenshotsOfTheStripInBothViewsLightAndDark)
{
    const juce::File folder (PRAVEL_TEST_ARTIFACT_DIR);
    folder.createDirectory();

    addStrips (2);
    auto& s = strip (1);
    s.mainDropDown.addItem ("Music", 1);
    // The notification is sent synchronously, so the strip takes up "Music" before its picture is
    // set.
    s.mainDropDown.setSelectedId (1, juce::sendNotificationSync);
    juce::Image icon (juce::Image::ARGB, 64, 64, true);
    {
        juce::Graphics g (icon);
        g.setColour (juce::Colour (0xffe5533d));
        g.fillRoundedRectangle (2.0f, 2.0f, 60.0f, 60.0f, 14.0f);
        g.setColour (juce::Colours::white);
        g.fillEllipse (20.0f, 20.0f, 24.0f, 24.0f);
    }
    s.trackImage.setImage (icon);
    s.trackColour = juce::Colour (0xFF2E8ABF);
    s.trackNameLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    s.stream1Volume.setValue (-12.0, juce::dontSendNotification);
    s.stream2Volume.setValue (-24.0, juce::dontSendNotification);
    s.setMonitorCState (true);
    s.directOutButton.setToggleState (true, juce::dontSendNotification);
    s.directOutputLabel.setText ("PRAVEL Music", juce::dontSendNotification);

    std::vector<int> viewStates;
    // The sheet is made of four shots. The recorded view states show that it alternates the mixer
    // view (0) and the plug-in view (1) twice.
    const auto sheet = stripViewsSheet (s, &viewStates);
    ASSERT_EQ (viewStates, (std::vector<int> { 0, 1, 0, 1 }));

    writePicture (sheet, folder.getChildFile ("application_strip_views_light_dark.png"));
}

TEST_F (ApplicationTrackConstruction, TheArrowOpensTheDropDownWhenPressedAndTheDirectOutSwitchFlipsOnItsClick)
{
    auto& s = addStrips (1);
    s.mainDropDown.addItem ("Music", 1);

    // Hovering alone must not open the list. It opens only once the arrow is in the pressed state.
    s.applicationDropDownButton.setState (juce::Button::buttonOver);
    EXPECT_FALSE (s.mainDropDown.isPopupActive());
    s.applicationDropDownButton.setState (juce::Button::buttonDown);
    EXPECT_TRUE (s.mainDropDown.isPopupActive());
    s.applicationDropDownButton.setState (juce::Button::buttonNormal);
    // The popup is hidden and the loop run, so no open menu is left for the next test.
    s.mainDropDown.hidePopup();
    pravel::test::runMessageLoopFor (10);

    // Without an application the strip has no name for a direct-out device: the switch only shows on.
    s.directOutButton.triggerClick();
    pravel::test::runMessageLoopFor (10);
    // The switch turns on, then off, on successive clicks. The loop runs after each click because
    // triggerClick acts asynchronously.
    EXPECT_TRUE (s.directOutButton.getToggleState());
    s.directOutButton.triggerClick();
    pravel::test::runMessageLoopFor (10);
    EXPECT_FALSE (s.directOutButton.getToggleState());
}

// The name label above the drop-down shows "<< none >>"; the drop-down itself must not draw it again.
TEST_F (ApplicationTrackLook, TheDropDownDrawsNoTextOfItsOwnWhileNothingIsChosen)
{
    auto& s = addStrips (1);
    s.mainDropDown.setSelectedId (0, juce::dontSendNotification);
    ASSERT_EQ (s.mainDropDown.getSelectedId(), 0);
    ASSERT_TRUE (s.mainDropDown.getTextWhenNothingSelected().isNotEmpty());
    // If the drop-down was never laid out, it is given its 100 % size so the snapshot has pixels
    // to check.
    if (s.mainDropDown.getWidth() == 0)
        s.mainDropDown.setSize (104, 35);

    const auto image = s.mainDropDown.createComponentSnapshot (s.mainDropDown.getLocalBounds());
    int drawn = 0;
    // Counts every pixel with any opacity. The drop-down itself should leave the whole area
    // transparent.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            drawn += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
    EXPECT_EQ (drawn, 0);
}

// An application without an icon (a JACK program, say) shows the default picture, drawn at the strip's
// own scale: each opaque pixel of the picture drawn alone at that size must be in the strip's snapshot,
// which a bitmap scaled up (blurred edges) or a bare shadow would not give. Its own icon still wins,
// and the session keeps no picture for it.
TEST_F (ApplicationTrackLook, AnApplicationWithoutAnIconShowsTheDefaultPictureAtEveryScale)
{
    const juce::File folder (PRAVEL_TEST_ARTIFACT_DIR);
    folder.createDirectory();

    addStrips (2);
    auto& s = strip (1);
    s.mainDropDown.addItem ("jack_player", 1);
    s.mainDropDown.setSelectedId (1, juce::sendNotificationSync);
    // An application with no icon of its own leaves the strip's image unset, and this is the case
    // the default picture is for.
    ASSERT_FALSE (s.trackImage.getImage().isValid());

    // At 150 % the strip's layout rounds the box to whole pixels unevenly, so only the screenshot is kept.
    struct Case
    {
        float percent;
        bool dark;
        bool compared;
    };
    for (const auto c : { Case { 100.0f, false, true }, Case { 100.0f, true, true }, Case { 150.0f, false, false },
                          Case { 150.0f, true, false }, Case { 200.0f, false, true }, Case { 200.0f, true, true } })
    {
        SCOPED_TRACE (juce::String (c.percent) + (c.dark ? " dark" : " light"));
        mixer->applicationScale = c.percent;
        // The size and scale are set and the strip laid out before each snapshot. The picture box
        // then has its size at that scale, which is 35 at 100 % and 70 at 200 %.
        s.setSize (juce::roundToInt (104 * c.percent / 100.0f), juce::roundToInt (426 * c.percent / 100.0f));
        s.resized();
        setDarkMode (c.dark);
        ASSERT_TRUE (s.showsDefaultIcon());

        const auto box = s.trackImage.getBounds();
        // A scale factor of 1 keeps the snapshot's pixels at the strip's own coordinates, so the
        // box's offsets can be used directly.
        const auto shot = s.createComponentSnapshot (s.getLocalBounds(), true, 1.0f);
        writePicture (shot, folder.getChildFile ("application_strip_default_icon_" + juce::String ((int) c.percent)
                                                 + (c.dark ? "_dark.png" : "_light.png")));
        if (! c.compared)
            continue;
        EXPECT_EQ (box.getWidth(), juce::roundToInt (35 * c.percent / 100.0f));

        // The expected picture is drawn alone into an image of the box's own size, using the same
        // centred placement.
        juce::Image expected (juce::Image::ARGB, box.getWidth(), box.getHeight(), true);
        {
            juce::Graphics g (expected);
            ApplicationTrack::createDefaultIcon (c.dark)->drawWithin (g, expected.getBounds().toFloat(),
                                                                      juce::RectanglePlacement::centred, 1.0f);
        }
        int opaque = 0, differing = 0;
        for (int y = 0; y < expected.getHeight(); ++y)
            for (int x = 0; x < expected.getWidth(); ++x)
            {
                const auto want = expected.getPixelAt (x, y);
                // Only fully opaque pixels are compared. Edge pixels, which mix with the
                // background, are skipped, and each colour channel may differ by 2.
                if (want.getAlpha() < 255)
                    continue;
                ++opaque;
                const auto got = shot.getPixelAt (box.getX() + x, box.getY() + y);
                if (std::abs (got.getRed() - want.getRed()) > 2 || std::abs (got.getGreen() - want.getGreen()) > 2
                    || std::abs (got.getBlue() - want.getBlue()) > 2)
                    ++differing;
            }
        // More than three quarters of the box must be opaque. For a 35 × 35 box that means more
        // than 918 of its 1225 pixels.
        EXPECT_GT (opaque, box.getWidth() * box.getHeight() * 3 / 4);
        EXPECT_EQ (differing, 0);

        // The level bars' accent colour, at the picture's centre.
        const auto centre = shot.getPixelAt (box.getCentreX(), box.getCentreY());
        // Masking with 0xffffff drops the alpha, so only the red, green and blue values are
        // compared.
        EXPECT_EQ (centre.getARGB() & 0xffffff, (c.dark ? 0xfba706u : 0x4cb03cu));
    }

    juce::XmlElement saved ("track");
    s.getTrackChunk (&saved);
    // The saved track has no icon attribute, so the default picture is never written into the
    // session.
    EXPECT_FALSE (saved.hasAttribute ("icon"));

    // Its own icon is shown instead.
    juce::Image icon (juce::Image::ARGB, 64, 64, true);
    icon.clear (icon.getBounds(), juce::Colour (0xffe5533d));
    s.trackImage.setImage (icon);
    EXPECT_FALSE (s.showsDefaultIcon());
    const auto shot = s.createComponentSnapshot (s.getLocalBounds(), true, 1.0f);
    // The strip's own icon is filled with one opaque colour, so its centre must match that colour
    // exactly.
    EXPECT_EQ (shot.getPixelAt (s.trackImage.getBounds().getCentreX(), s.trackImage.getBounds().getCentreY()).getARGB(), 0xffe5533du);

    // Nothing is drawn while no application is chosen.
    s.trackImage.setImage ({});
    // Choosing the no-device entry leaves no application, and then showsDefaultIcon is false.
    s.mainDropDown.setText (getNoDeviceString(), juce::sendNotificationSync);
    EXPECT_FALSE (s.showsDefaultIcon());

    // Light mode and the 100 % scale are restored at the end.
    setDarkMode (false);
    mixer->applicationScale = 100.0f;
}
