// The virtual devices dialog against the real driver bundle in the simulated server, under Xvfb.
#include "RoutingTestSupport.h"

#include "devices/VirtualDriversDialog.h"
#include "devices/VirtualDriversDialogCustomComboBoxItem.h"
#include "shell/MainHostWindow.h"

using namespace routingtest;

namespace
{
// Fixture that starts the routing world with the real driver bundle, opens the dialog on demand,
// and gives the tests helpers that act on the driver, drive the dialog's widgets and count alert
// windows and driver writes.
class VirtualDriversDialogTest : public RoutingTest
{
protected:
    void SetUp() override
    {
        // The base set-up has to run before start(); the assert then ends the test early when no
        // driver control device was found, because act() and writesToDriver() both aim at that
        // device.
        RoutingTest::SetUp();
        start (routingWorld());
        ASSERT_NE (document->driverControlDeviceId, 0u);
    }

    void TearDown() override
    {
        // The dialog goes first, then any alert it or a test left open, so the next test starts
        // with no stray top-level windows; only then does the base class tear down.
        dialog.reset();
        dismissAlerts();
        RoutingTest::TearDown();
    }

    // Runs one driver action through the document and settles the simulated server, so a later
    // listed() or open() already sees its result; the document's status is returned unchanged.
    OSStatus act (const juce::String& name, const juce::String& uid, int channels, eDriverActions action)
    {
        const auto status = document->performDriverAction (name, uid, channels, action, 0.0);
        hal::test::settle();
        return status;
    }

    void open()
    {
        // Settling first makes the dialog read a driver list that holds every earlier act().
        hal::test::settle();
        juce::String title ("Virtual Drivers Setup");
        juce::Colour background (0xffeeeded);
        // The dialog gets the document as a raw pointer, so the fixture must keep the document
        // alive while the dialog exists or reset it on purpose, as the closed-document test does.
        dialog = std::make_unique<VirtualDriversDialog> (document.get(), title, background, 1.0f);
        // One pass of the message loop delivers what the dialog posted while it was being built,
        // before any test reads its widgets.
        pravel::test::runMessageLoopFor (0); // the choosers' first announcement
    }

    // The driver's devices by UID: name, channels, alive.
    struct Listed
    {
        juce::String name;
        int numChannels = 0;
        bool alive = false;
    };
    // Builds a map by UID from the listing's parallel arrays, indexed by the length of names; if a
    // UID showed up twice, its last entry would win.
    std::map<juce::String, Listed> listed()
    {
        const DriverListing list (*document);
        std::map<juce::String, Listed> result;
        for (int i = 0; i < list.names.size(); ++i)
            result[list.uids[i]] = { list.names[i], list.numChannels[i], list.isAlive[i] };
        return result;
    }

    // Every per-row list has one entry per row, and each row shows what the driver lists for its UID.
    void expectRowsInStep()
    {
        auto& d = *dialog;
        const auto n = d.numRows;
        ASSERT_EQ (d.onOffButtons.size(), n);
        ASSERT_EQ (d.driverNameTextEditors.size(), n);
        ASSERT_EQ (d.editDriverNameButtons.size(), n);
        ASSERT_EQ (d.numChannelsLabels.size(), n);
        ASSERT_EQ (d.numChannelsComboBoxes.size(), n);
        ASSERT_EQ (d.applyButtons.size(), n);
        ASSERT_EQ (d.deleteDriverButtons.size(), n);
        ASSERT_EQ (d.savedNumChannels.size(), n);
        ASSERT_EQ (d.driverUIDs.size(), n);
        ASSERT_EQ (d.driverNames.size(), n);
        const auto devices = listed();
        for (int i = 0; i < n; ++i)
        {
            // Labels any failure below with its row index.
            SCOPED_TRACE (i);
            // The count is checked first so that at() on the next line can't throw for a UID the
            // driver doesn't list.
            ASSERT_EQ (devices.count (d.driverUIDs[i]), 1u);
            const auto& device = devices.at (d.driverUIDs[i]);
            EXPECT_EQ (d.driverNameTextEditors[i]->getText(), device.name);
            EXPECT_EQ (d.driverNames[i], device.name);
            // The label's text is parsed as a number, so "6" compares equal to 6 channels.
            EXPECT_EQ (d.numChannelsLabels[i]->getText().getIntValue(), device.numChannels);
            EXPECT_EQ (d.savedNumChannels[i], device.numChannels);
            EXPECT_EQ (d.onOffButtons[i]->getToggleState(), device.alive);
        }
    }

    // Counts open alert windows whose name matches exactly; the renaming test passes the typed
    // text followed by " already exists".
    static int alertsTitled (const juce::String& title)
    {
        int n = 0;
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* w = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                n += w->getName() == title ? 1 : 0;
        return n;
    }

    static void dismissAlerts()
    {
        // Counts down, so a window that leaves the list during the loop doesn't shift one that
        // hasn't been visited yet.
        for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
            if (auto* w = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                w->exitModalState (0);
        // One pass of the loop lets the closed alerts finish going away.
        pravel::test::runMessageLoopFor (0);
    }

    static void click (juce::Button* button)
    {
        // A JUCE triggerClick is delivered as a message, so the loop pass after it is what makes
        // the click's handler run.
        button->triggerClick();
        pravel::test::runMessageLoopFor (0);
    }

    void editName (int row, const juce::String& text)
    {
        // The edit button has to be clicked first: it makes the read-only name editor writable
        // before the text goes in.
        click (dialog->editDriverNameButtons[row]);
        dialog->driverNameTextEditors[row]->setText (text, true);
    }

    void choose (int row, int count)
    {
        // The notification is synchronous, so the dialog's handler has run by the time this
        // returns; item ids equal channel counts, so choosing 6 shows "6" in the label.
        dialog->numChannelsComboBoxes[row]->setSelectedId (count, juce::sendNotificationSync);
    }

    // Only meaningful between recordCalls(true) and clearRecordedCalls() and the call being
    // measured; it counts setPropertyData calls aimed at the driver's control device.
    size_t writesToDriver()
    {
        size_t n = 0;
        for (const auto& call : callsFromThisThread())
            n += call.call == hal::test::Call::setPropertyData && call.object == document->driverControlDeviceId ? 1 : 0;
        return n;
    }

    std::unique_ptr<VirtualDriversDialog> dialog;
};
} // namespace

TEST_F (VirtualDriversDialogTest, RowsListUserDevicesOnlyInTheDriversOrder)
{
    open();
    // With no user devices yet the dialog opens with no rows, and every per-row list must be empty
    // too.
    EXPECT_EQ (dialog->numRows, 0);
    expectRowsInStep();
    // Dropped so that the next open() builds a new dialog that reads the devices created below.
    dialog.reset();

    // This UID lacks the prefix the other two share and is expected to get no row, so only two of
    // the three devices show.
    act ("PRAVEL Input0", "Orbrook_UID_DirectOut-Input0", 2, eDriverActionCreate);
    act ("Orbrook C1", "Orbrook_Pravel_UID_10", 4, eDriverActionCreate);
    act ("Off", "Orbrook_Pravel_UID_11", 2, eDriverActionCreate);
    // Created and then turned off: it still gets a row, shown in its off state.
    act ("Off", "Orbrook_Pravel_UID_11", 2, eDriverActionTurnOff);
    open();

    ASSERT_EQ (dialog->numRows, 2);
    EXPECT_EQ (dialog->driverUIDs, juce::StringArray ({ "Orbrook_Pravel_UID_10", "Orbrook_Pravel_UID_11" }));
    expectRowsInStep();
    EXPECT_EQ (dialog->getWidth(), 680);
    EXPECT_EQ (dialog->getHeight(), 400);
    // 15 plus 40 for each row, so two rows make 95.
    EXPECT_EQ (dialog->topComponent->getHeight(), 15 + 40 * 2);
    // A device that is off shows its name and channel widgets disabled.
    EXPECT_FALSE (dialog->driverNameTextEditors[1]->isEnabled());
    EXPECT_FALSE (dialog->numChannelsComboBoxes[1]->isEnabled());
    EXPECT_TRUE (dialog->deleteDriverButtons[1]->isEnabled());
}

TEST_F (VirtualDriversDialogTest, AddFillsTheFirstFreeDefaultNameWithUniqueUIDs)
{
    // C1 and C3 are taken, and the lowercase "c2" doesn't count as "C2", so the first add gets C2
    // and the second skips C3 to get C4.
    act ("Orbrook C1", "Orbrook_Pravel_UID_1", 2, eDriverActionCreate);
    act ("Orbrook C3", "Orbrook_Pravel_UID_3", 2, eDriverActionCreate);
    act ("orbrook c2", "Orbrook_Pravel_UID_4", 2, eDriverActionCreate); // names compare with case
    open();

    click (dialog->addNewDriverButton.get());
    click (dialog->addNewDriverButton.get());

    // The two new rows come after the three existing ones, at rows 3 and 4.
    ASSERT_EQ (dialog->numRows, 5);
    EXPECT_EQ (dialog->driverNames[3], "Orbrook C2");
    EXPECT_EQ (dialog->driverNames[4], "Orbrook C4");
    EXPECT_NE (dialog->driverUIDs[3], dialog->driverUIDs[4]);
    expectRowsInStep();
    for (int row : { 3, 4 })
    {
        EXPECT_TRUE (dialog->driverUIDs[row].startsWith ("Orbrook_Pravel_UID_"));
        // A new device starts with 2 channels and turned on.
        EXPECT_EQ (listed().at (dialog->driverUIDs[row]).numChannels, 2);
        EXPECT_TRUE (listed().at (dialog->driverUIDs[row]).alive);
    }

    // A UID the dialog or the driver has already is never given again, however close the clock.
    const auto now = juce::Time::currentTimeMillis();
    // Fills the dialog's list with the 20 UIDs built from the current time in milliseconds up to
    // 19 ms ahead, so an id built from the clock collides unless the generator checks what is
    // taken.
    for (int i = 0; i < 20; ++i)
        dialog->driverUIDs.add ("Orbrook_Pravel_UID_" + juce::String (now + i));
    const auto uid = dialog->getUniqueDriverUID();
    EXPECT_FALSE (dialog->driverUIDs.contains (uid));
    // The new UID has to be absent from the driver's listing as well, not just from the dialog.
    EXPECT_EQ (listed().count (uid), 0u);
}

TEST_F (VirtualDriversDialogTest, RenamingCommitsCancelsOrRefusesDuplicates)
{
    act ("Orbrook C1", "Orbrook_Pravel_UID_1", 2, eDriverActionCreate);
    // Two devices share the name "Taken", so a clash with it is expected to raise one alert for
    // each of them.
    act ("Taken", "Orbrook_Pravel_UID_2", 2, eDriverActionCreate);
    act ("Taken", "Orbrook_Pravel_UID_3", 2, eDriverActionCreate);

    // One renaming of row 0: the text typed, whether it ends with Return or Escape, the name shown
    // afterwards, the number of alerts expected and the number of writes to the driver.
    struct Case
    {
        const char* what;
        juce::String text;
        enum { commit, escape } ending;
        const char* shownAfter;
        int alerts;
        size_t writes;
    };
    const Case cases[] = {
        { "a taken name: one alert per row that has it", "Taken", Case::commit, "Orbrook C1", 2, 0 },
        { "escape", "Something", Case::escape, "Orbrook C1", 0, 0 },
        { "the unchanged name", "Orbrook C1", Case::commit, "Orbrook C1", 0, 0 },
        { "a new name", "Studio Feed", Case::commit, "Studio Feed", 0, 1 },
    };

    open();
    // The cases run in order against the same row, so each of the first three must leave "Orbrook
    // C1" in place for the next; only the last one renames it.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        editName (0, c.text);
        EXPECT_FALSE (dialog->driverNameTextEditors[0]->isReadOnly());
        // Recording starts after editName(), so the count covers only what the key press causes.
        hal::test::recordCalls (true);
        hal::test::clearRecordedCalls();
        if (c.ending == Case::escape)
            dialog->driverNameTextEditors[0]->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        else
            dialog->driverNameTextEditors[0]->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        // Lets the alert and the driver write that the key press posted actually run.
        pravel::test::runMessageLoopFor (0);
        EXPECT_EQ (writesToDriver(), c.writes);
        hal::test::recordCalls (false);

        // Whatever the ending, the editor goes back to read-only and the edit button's toggle
        // turns off.
        EXPECT_TRUE (dialog->driverNameTextEditors[0]->isReadOnly());
        EXPECT_FALSE (dialog->editDriverNameButtons[0]->getToggleState());
        EXPECT_EQ (dialog->driverNameTextEditors[0]->getText(), c.shownAfter);
        EXPECT_EQ (alertsTitled (c.text + " already exists"), c.alerts);
        expectRowsInStep();
        // Alerts from this case are closed before the next one, so alertsTitled() sees only new
        // ones.
        dismissAlerts();
    }
}

TEST_F (VirtualDriversDialogTest, ApplyChangesTheChannelCountUnderTheSameUID)
{
    act ("Orbrook C1", "Orbrook_Pravel_UID_1", 2, eDriverActionCreate);
    open();
    auto* apply = dialog->applyButtons[0];
    // Apply stays disabled while the chosen count equals the saved count, which is 2 here.
    EXPECT_FALSE (apply->isEnabled());

    choose (0, 6);
    EXPECT_EQ (dialog->numChannelsLabels[0]->getText(), "6");
    EXPECT_TRUE (apply->isEnabled());
    choose (0, 2);
    // Going back to the saved count turns Apply off again.
    EXPECT_FALSE (apply->isEnabled());

    choose (0, 6);
    hal::test::recordCalls (true);
    hal::test::clearRecordedCalls();
    click (apply);
    EXPECT_EQ (writesToDriver(), 1u); // one change-channel message, no delete and re-create
    hal::test::recordCalls (false);
    // After a successful apply the new count is the saved one, so Apply turns off.
    EXPECT_FALSE (apply->isEnabled());

    // The count changes when the audio server runs the driver's configuration change.
    const auto devices = listed();
    ASSERT_EQ (devices.count ("Orbrook_Pravel_UID_1"), 1u);
    EXPECT_EQ (devices.at ("Orbrook_Pravel_UID_1").numChannels, 6);
    // The name stays the same, which shows the channel change kept the device as it was.
    EXPECT_EQ (devices.at ("Orbrook_Pravel_UID_1").name, "Orbrook C1");
    expectRowsInStep();
}

TEST_F (VirtualDriversDialogTest, OnOffEnablesTheRowsNameAndChannelWidgetsOnly)
{
    act ("Orbrook C1", "Orbrook_Pravel_UID_1", 2, eDriverActionCreate);
    open();
    auto& d = *dialog;
    choose (0, 4); // apply enabled, so its state can be seen to stay

    // The device starts on, so the first click turns it off and the second turns it back on.
    for (const bool on : { false, true })
    {
        SCOPED_TRACE (on);
        click (d.onOffButtons[0]);
        EXPECT_EQ (d.onOffButtons[0]->getToggleState(), on);
        EXPECT_EQ (listed().at ("Orbrook_Pravel_UID_1").alive, on);
        // The name editor, edit button, channel label and chooser follow the toggle; the name is
        // streamed so a failure says which widget it was.
        for (juce::Component* c : std::initializer_list<juce::Component*> { d.driverNameTextEditors[0], d.editDriverNameButtons[0],
                                                                           d.numChannelsLabels[0], d.numChannelsComboBoxes[0] })
            EXPECT_EQ (c->isEnabled(), on) << c->getName();
        // Apply and delete keep their state whether the row is on or off.
        EXPECT_TRUE (d.applyButtons[0]->isEnabled());
        EXPECT_TRUE (d.deleteDriverButtons[0]->isEnabled());
    }
}

TEST_F (VirtualDriversDialogTest, DeletingAMiddleRowKeepsTheListsInStepAndTheScrollPosition)
{
    // Twelve devices with 1 to 12 channels and UIDs 100 to 111, enough rows to make the viewport
    // scroll.
    for (int i = 0; i < 12; ++i)
        act ("Device " + juce::String (i), "Orbrook_Pravel_UID_" + juce::String (100 + i), 1 + i, eDriverActionCreate);
    open();
    dialog->viewport.setViewPosition (0, 120);
    ASSERT_EQ (dialog->viewport.getViewPositionY(), 120);

    // Row 5 is the device with UID 105.
    click (dialog->deleteDriverButtons[5]);

    EXPECT_EQ (dialog->numRows, 11);
    EXPECT_FALSE (dialog->driverUIDs.contains ("Orbrook_Pravel_UID_105"));
    EXPECT_EQ (listed().count ("Orbrook_Pravel_UID_105"), 0u);
    // The rows are rebuilt after the deletion, and the scroll position has to survive that.
    EXPECT_EQ (dialog->viewport.getViewPositionY(), 120);
    expectRowsInStep();
}

TEST_F (VirtualDriversDialogTest, ARowWhoseButtonGoesDuringTheWaitIsLeftAlone)
{
    for (int i = 0; i < 4; ++i)
        act ("Device " + juce::String (i), "Orbrook_Pravel_UID_" + juce::String (100 + i), 2, eDriverActionCreate);
    open();

    // A second click is delivered while the first one waits for the audio server.
    juce::Component::SafePointer<juce::Button> first (dialog->deleteDriverButtons[0]);
    // Queued before the click on row 2, so it runs while that click's handler waits.
    juce::MessageManager::callAsync ([first] { if (first != nullptr) first->triggerClick(); });
    click (dialog->deleteDriverButtons[2]);
    pravel::test::runMessageLoopFor (0);

    // Both deletions go through: UIDs 100 and 102 go away and 101 and 103 are left, in that order.
    EXPECT_EQ (dialog->driverUIDs, juce::StringArray ({ "Orbrook_Pravel_UID_101", "Orbrook_Pravel_UID_103" }));
    expectRowsInStep();

    // The same with the dialog closing under the waiting click.
    juce::Component::SafePointer<juce::Component> target (dialog.get());
    // The queued lambda now owns the dialog; TearDown then finds nothing to reset.
    auto* raw = dialog.release();
    juce::MessageManager::callAsync ([raw] { delete raw; });
    // The deletion is queued, so raw is still valid here; the click's handler is then running when
    // the queued deletion happens.
    raw->onOffButtons[0]->triggerClick();
    pravel::test::runMessageLoopFor (0);
    EXPECT_EQ (target.getComponent(), nullptr);
}

TEST_F (VirtualDriversDialogTest, ARefusedActionShowsWhatTheDriverHolds)
{
    act ("Orbrook C1", "Orbrook_Pravel_UID_1", 2, eDriverActionCreate);
    act ("Orbrook C2", "Orbrook_Pravel_UID_2", 2, eDriverActionCreate);
    open();

    // A name the driver cannot hold: the old name comes back.
    editName (0, juce::String::repeatedString ("n", 255));
    dialog->driverNameTextEditors[0]->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    pravel::test::runMessageLoopFor (0);
    EXPECT_EQ (dialog->driverNameTextEditors[0]->getText(), "Orbrook C1");
    expectRowsInStep();

    // The server refusing each other action: the rows keep showing the driver's list.
    struct Case
    {
        AudioObjectPropertySelector selector;
        std::function<void (VirtualDriversDialog&)> doIt;
        int rowsAfter;
    };
    const Case cases[] = {
        { 'newd', [] (auto& d) { click (d.addNewDriverButton.get()); }, 2 },
        { 'deld', [] (auto& d) { click (d.deleteDriverButtons[1]); }, 2 },
        { 'doff', [] (auto& d) { click (d.onOffButtons[0]); }, 2 },
        { 'uncl', [this] (auto& d) { choose (0, 6); click (d.applyButtons[0]); }, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (hal::test::fourCC (c.selector));
        // A single injected failure on the control device for this selector; the faults are
        // cleared right after the action, so they can't leak into the next case.
        hal::test::injectFault ({ hal::test::Call::setPropertyData, document->driverControlDeviceId, c.selector,
                                  kAudioHardwareUnspecifiedError, false, 1 });
        c.doIt (*dialog);
        hal::test::clearFaults();
        // Two rows every time: a refused add leaves no new row, and a refused delete keeps the
        // row.
        EXPECT_EQ (dialog->numRows, c.rowsAfter);
        expectRowsInStep();
        EXPECT_TRUE (dialog->driverNameTextEditors[0]->isEnabled());
        // Apply ends up off even after the refused channel change that enabled it.
        EXPECT_FALSE (dialog->applyButtons[0]->isEnabled());
    }
}

TEST_F (VirtualDriversDialogTest, ClosedAfterTheDocumentWentItSendsAndReleasesNothing)
{
    act ("Orbrook C1", "Orbrook_Pravel_UID_1", 2, eDriverActionCreate);
    open();
    ASSERT_EQ (dialog->driverUIDs[0], "Orbrook_Pravel_UID_1");
    const auto before = listed();
    // The document goes away while the dialog still holds its raw pointer; the clicks below must
    // neither reach the driver nor touch the document.
    document.reset();
    hal::test::settle();
    // Snapshot of the server's device UIDs, taken after settling, to compare with later.
    const auto devicesBefore = systemDeviceUIDs();
    ASSERT_TRUE (devicesBefore.contains ("Orbrook_Pravel_UID_1"));

    click (dialog->addNewDriverButton.get());
    click (dialog->deleteDriverButtons[0]);
    EXPECT_EQ (dialog->numRows, 1);
    dialog.reset();

    // The driver still lists what it did: the add made no device and the delete took none away.
    hal::test::settle();
    EXPECT_EQ (systemDeviceUIDs(), devicesBefore);
    // A new document is built only to read the driver's listing again, after the dialog is gone.
    document = std::make_unique<GraphDocumentComponent>();
    const auto after = listed();
    EXPECT_EQ (after.size(), before.size());
    // Each device listed before is still there; comparing size too rules out an extra one.
    for (const auto& [uid, device] : before)
        EXPECT_EQ (after.count (uid), 1u) << uid;
}

TEST_F (VirtualDriversDialogTest, TheMainWindowOpensOneDialogAndTheRoutingRefreshesOnceItCloses)
{
    // Drops the fixture's document, so the only document is the one the window makes.
    document.reset();
    auto window = std::make_unique<MainHostWindow>();
    auto& routing = *window->graphHolder->deviceSettingsPanel;

    const auto dialogs = []
    {
        int n = 0;
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* w = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                n += w->getName() == "Orbrook Audio Bridge Devices" ? 1 : 0;
        return n;
    };

    window->showVirtualDriversSetup();
    // A second request while the dialog is open must not open another one.
    window->showVirtualDriversSetup();
    pravel::test::runMessageLoopFor (0);
    EXPECT_EQ (dialogs(), 1);
    EXPECT_TRUE (window->virtualDriversDialogIsOpen);
    // The routing panel stops taking device updates while the dialog is open.
    EXPECT_FALSE (routing.deviceUpdatesAllowed);

    // A device plugged in while the dialog is open reaches the routing only after it closes.
    hal::test::plugDevice (device ("Late", "LATE", 2, 2));
    hal::test::settle();
    // Even a forced refresh doesn't bring in the new device while updates are held back.
    routing.updateAllControls (true);
    EXPECT_EQ (routing.outputDevices.count ("LATE"), 0u);

    const auto closeDialogs = []
    {
        // Finds every dialog window whose content is the virtual drivers dialog and presses its
        // close button; the click itself runs later from the message loop.
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* w = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                if (auto* dialog = dynamic_cast<VirtualDriversDialog*> (w->getContentComponent()))
                    dialog->closeButton->triggerClick();
    };
    closeDialogs();
    // The close and the routing's refresh after it run from the message loop.
    pravel::test::runMessageLoopUntil ([&] {
        // All three conditions are waited for together, because the window closing, the lifting of
        // the hold and the refresh land on different loop passes.
        return dialogs() == 0 && routing.deviceUpdatesAllowed && routing.outputDevices.count ("LATE") == 1;
    });

    EXPECT_EQ (dialogs(), 0);
    EXPECT_FALSE (window->virtualDriversDialogIsOpen);
    EXPECT_TRUE (routing.deviceUpdatesAllowed);
    EXPECT_EQ (routing.outputDevices.count ("LATE"), 1u);

    // After closing, the window can open the dialog again.
    window->showVirtualDriversSetup();
    pravel::test::runMessageLoopFor (0);
    EXPECT_EQ (dialogs(), 1);

    // The dialog is a window of its own: the next test starts without it.
    closeDialogs();
    // The wait's own result is checked, so a dialog that never closes fails here instead of
    // leaking into the next test.
    EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&] { return dialogs() == 0; }));
    window.reset();
    pravel::test::runMessageLoopFor (0);
}

TEST_F (VirtualDriversDialogTest, Screenshot)
{
    act ("Orbrook C1", "Orbrook_Pravel_UID_1", 2, eDriverActionCreate);
    act ("Stream Return", "Orbrook_Pravel_UID_2", 8, eDriverActionCreate);
    act ("Off Device", "Orbrook_Pravel_UID_3", 2, eDriverActionCreate);
    act ("Off Device", "Orbrook_Pravel_UID_3", 2, eDriverActionTurnOff);
    open();
    // State worth seeing: row 1's chooser set to 16 so its Apply lights up, row 0's name open for
    // editing, and the third device off.
    choose (1, 16);
    click (dialog->editDriverNameButtons[0]);

    const auto folder = juce::File (PRAVEL_TEST_ARTIFACT_DIR);
    folder.createDirectory();
    for (const bool dark : { false, true })
    {
        juce::LookAndFeel_V4 scheme (dark ? juce::LookAndFeel_V4::getDarkColourScheme() : juce::LookAndFeel_V4::getLightColourScheme());
        // Both the light and the dark scheme are set as the default look and feel, so the picture
        // shows whether the dialog ignores them.
        juce::LookAndFeel::setDefaultLookAndFeel (&scheme);
        dialog->sendLookAndFeelChange();
        const auto image = dialog->createComponentSnapshot (dialog->getLocalBounds());
        juce::FileOutputStream out (folder.getChildFile (dark ? "virtual-devices-dialog-dark.png" : "virtual-devices-dialog-light.png"));
        // A JUCE FileOutputStream appends to an existing file, so it is rewound and truncated so
        // each run replaces the picture.
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (image, out);
        // The dialog paints its own colours whatever the application's scheme.
        EXPECT_EQ (image.getPixelAt (5, 5).getARGB(), 0xffeeeded);
        // The scheme is a local destroyed at the end of this pass, so the default must stop
        // pointing at it before then.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        dialog->sendLookAndFeelChange();
    }

    // The chooser's items: twice the chooser font high, in the embedded font, on the menu's black.
    auto* chooser = dialog->numChannelsComboBoxes[1];
    // Three 30-pixel slots, one for each item painted below.
    juce::Image items (juce::Image::ARGB, 60, 30 * 3, true);
    juce::Graphics g (items);
    g.fillAll (juce::Colours::black);
    for (int i = 0; i < 3; ++i)
    {
        // Items labelled "15", "16" and "17", each built on row 1's chooser.
        VirtualDriversDialogCustomComboBoxItem item (juce::String (15 + i), chooser, 1.0f);
        int w = 0, h = 0;
        item.getIdealSize (w, h);
        EXPECT_EQ (h, 30);
        item.setSize (60, h);
        // setOrigin shifts the origin relative to the current one, so the saved state puts it back
        // after each item; otherwise the offsets would add up to 0, 30 and 90.
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (0, 30 * i);
        item.paintEntireComponent (g, false);
    }
    juce::FileOutputStream out (folder.getChildFile ("virtual-devices-chooser-items.png"));
    out.setPosition (0);
    out.truncate();
    juce::PNGImageFormat().writeImageToStream (items, out);
}
