// The update dialog under Xvfb: its title, size and layout at two scales, its buttons and box, and
// where "Install" puts the package.
#include "UpdaterTestSupport.h"

#include "ShellTestSupport.h"

using namespace updatertest;

// Opens the dialog directly, without a check, for a 2.4 release whose package lives on the test
// server.
class UpdateDialogTest : public UpdaterTest
{
protected:
    // The package's url is on the test server, so "Install" downloads whatever a test routes at
    // the path.
    VersionInfo::Asset packageAt (const std::string& path) const
    {
        VersionInfo::Asset asset;
        asset.name = "Orbrook_Pravel_v2.4.pkg";
        asset.url = server->url (path);
        return asset;
    }

    // Returns the dialog's content after 50 ms of message loop, and expects the checker's window
    // to be the modal dialog window.
    UpdateDialog& show()
    {
        LatestVersionCheckerAndUpdater::getInstance()->showDialogWindow ("2.4", packageAt ("/p"));
        pravel::test::runMessageLoopFor (50);
        auto* window = checker()->dialogWindow.get();
        EXPECT_NE (window, nullptr);
        EXPECT_EQ (modalDialogWindow(), window);
        return *dynamic_cast<UpdateDialog*> (window->getContentComponent());
    }

    // The dialog counts as open while the checker still holds its window or any dialog window is
    // still modal; closed needs both gone.
    bool dialogIsOpen() { return checker()->dialogWindow != nullptr || modalDialogWindow() != nullptr; }
};

// At scale 1 the dialog is 600 × 654, with the buttons in one row from y 605 to 639: "Install" at
// x 30 to 120, "Remind me later" at 150 to 260 and the box at 450 to 600.
TEST_F (UpdateDialogTest, TitleSizeAndLayoutFollowTheScaleAndTheMonitor)
{
    auto& dialog = show();
    EXPECT_EQ (checker()->dialogWindow->getName(), "Download PRAVEL version 2.4?");
    EXPECT_TRUE (checker()->dialogWindow->isAlwaysOnTop());
    EXPECT_EQ (dialog.getBounds().withZeroOrigin(), juce::Rectangle<int> (0, 0, 600, 654));
    // With no notes site set, notesPageFor gives an empty page, so no web view is made.
    EXPECT_EQ (dialog.webView, nullptr); // no notes site set: no page, no browser
    EXPECT_EQ (dialog.installButton.getBounds(), juce::Rectangle<int> (30, 605, 90, 34));
    EXPECT_EQ (dialog.remindMeLaterButton.getBounds(), juce::Rectangle<int> (150, 605, 110, 34));
    EXPECT_EQ (dialog.dontAskAgainButton.getBounds(), juce::Rectangle<int> (450, 605, 150, 34));
    EXPECT_EQ (dialog.parentWindow, checker()->dialogWindow.get());
    EXPECT_EQ (dialog.remindMeLaterButton.findColour (juce::TextButton::buttonColourId),
               dialog.findColour (juce::ResizableWindow::backgroundColourId));

    // Ticked before the picture, so the box's tick can be looked for in it.
    dialog.dontAskAgainButton.setToggleState (true, juce::dontSendNotification);
    const auto picture = shelltest::snapshot (dialog, juce::Colours::red);
    shelltest::writeArtifact (picture, "update-dialog.png");
    // White where the page would be and around the buttons, the two dark push buttons, the box's black tick.
    EXPECT_EQ (picture.getPixelAt (300, 300).getARGB(), juce::Colours::white.getARGB());
    EXPECT_EQ (picture.getPixelAt (135, 622).getARGB(), juce::Colours::white.getARGB());
    // Points inside the two push buttons, which must be dark.
    EXPECT_LT (picture.getPixelAt (40, 612).getBrightness(), 0.15f);
    EXPECT_LT (picture.getPixelAt (160, 612).getBrightness(), 0.15f);
    int darkInBox = 0;
    // A 15 × 16 patch at the left of the box's bounds; more than 5 of its 240 pixels dark means
    // the tick is drawn.
    for (int x = 455; x < 470; ++x)
        for (int y = 614; y < 630; ++y)
            darkInBox += picture.getPixelAt (x, y).getBrightness() < 0.5f ? 1 : 0;
    EXPECT_GT (darkInBox, 5);

    // At 200 % the design is higher than the 1024-pixel test screen: 90 % of it, in the same shape.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    pravel::test::runMessageLoopFor (20);
    // At scale 2 the design is 1200 × 1308, too high for the 1024-pixel screen, so the height
    // becomes 90 % of 1024, about 922, and the width keeps the ratio: 1200 × 922 / 1308, about
    // 846.
    host.scale = 2.0f;
    auto& large = show();
    const int screenHeight = host.getMonitorUserArea().getHeight();
    ASSERT_EQ (screenHeight, 1024);
    EXPECT_EQ (large.getWidth(), 846);
    EXPECT_EQ (large.getHeight(), 922);
    // The look and feel keeps the full scale 2 although the window itself was shrunk.
    EXPECT_EQ (large.lookAndFeel.scale, 2.0f);
    // On a 2000-pixel screen 90 % is 1800, which is more than 1308, so the design is just doubled.
    EXPECT_EQ (UpdateDialog::sizeFor (2.0f, 2000), juce::Rectangle<int> (0, 0, 1200, 1308));
    shelltest::writeArtifact (shelltest::snapshot (large, juce::Colours::white), "update-dialog-200.png");
}

// Only an HTTPS site, with its scheme in any case, gets a notes page, made by appending a fixed
// path once (a trailing slash is not doubled); http, file, a bare host or an empty site give no
// page.
TEST (UpdateDialog, TheNotesPageIsOnlyEverAnHttpsAddress)
{
    struct Case
    {
        const char* site;
        const char* page;
    };
    const Case cases[] = {
        { "https://notes.example", "https://notes.example/pravel-updates/" },
        { "HTTPS://notes.example/", "HTTPS://notes.example/pravel-updates/" },
        { "http://notes.example", "" },
        { "file:///etc", "" },
        { "notes.example", "" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (UpdateDialog::notesPageFor (c.site), c.page) << c.site;
}

TEST_F (UpdateDialogTest, RemindMeLaterSetsAutomaticChecksFromTheBoxAndTheBoxStartsFromTheSetting)
{
    struct Case
    {
        const char* what;
        std::optional<juce::String> stored;
        bool startsTicked;
        bool click; // flip the box before "Remind me later"
        bool enabled;
    };
    // A missing setting and "1" start unticked, "0" and empty start ticked; "Remind me later" then
    // records automatic checks as on exactly when the box is unticked at that moment.
    const Case cases[] = {
        { "missing, left unticked", std::nullopt, false, false, true },
        { "missing, ticked", std::nullopt, false, true, false },
        { "\"1\"", juce::String ("1"), false, false, true },
        { "\"0\", left ticked", juce::String ("0"), true, false, false },
        { "\"0\", unticked", juce::String ("0"), true, true, true },
        { "empty", juce::String(), true, false, false },
    };
    for (const auto& c : cases)
    {
        // Set or removed before show, because the dialog reads the setting when it opens.
        if (c.stored)
            settings().setValue ("automaticallyCheckForUpdates", *c.stored);
        else
            settings().removeValue ("automaticallyCheckForUpdates");
        // Cleared so each row sees only the record its own click makes.
        host.automaticChecks.clear();

        auto& dialog = show();
        EXPECT_EQ (dialog.dontAskAgainButton.getToggleState(), c.startsTicked) << c.what;
        if (c.click)
            shelltest::click (dialog.dontAskAgainButton);
        EXPECT_TRUE (host.automaticChecks.empty()) << c.what; // the box alone changes nothing
        shelltest::click (dialog.remindMeLaterButton);
        pravel::test::runMessageLoopFor (20);

        // Exactly one record per click, the opposite of the box's final state.
        EXPECT_EQ (host.automaticChecks, std::vector<bool> { c.enabled }) << c.what;
        EXPECT_FALSE (dialogIsOpen()) << c.what;
    }
    // "Remind me later" never opens a document.
    EXPECT_TRUE (opener.opened.empty());
}

TEST_F (UpdateDialogTest, ClosingOrInstallingChangesNoSettingAndInstallDownloadsIntoTheVersionFolder)
{
    server->route ("/p", { 200, "package", {}, false });

    auto& closed = show();
    // Ticking and then hiding the window counts as closing: no setting is recorded and nothing is
    // downloaded.
    shelltest::click (closed.dontAskAgainButton);
    checker()->dialogWindow->setVisible (false); // the close button and Escape hide the window
    pravel::test::runMessageLoopFor (20);
    EXPECT_FALSE (dialogIsOpen());
    EXPECT_TRUE (server->requests().empty());

    auto& dialog = show();
    shelltest::click (dialog.dontAskAgainButton);
    // Even with the box ticked, "Install" records no setting; it downloads into a version folder
    // under Downloads, opens the package and then quits.
    shelltest::click (dialog.installButton);
    // The quit comes after the package is opened, so waiting for it waits for the whole install.
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([this] { return host.quits > 0; }));
    EXPECT_TRUE (host.automaticChecks.empty());
    EXPECT_TRUE (host.chooserTitles.isEmpty());
    EXPECT_FALSE (dialogIsOpen());
    const auto package = home().getChildFile ("Downloads/PRAVEL 2.4/Orbrook_Pravel_v2.4.pkg");
    EXPECT_EQ (package.loadFileAsString(), "package");
    EXPECT_EQ (opener.opened, std::vector<std::string> { package.getFullPathName().toStdString() });
}

TEST_F (UpdateDialogTest, InstallFallsBackToTheDesktopThenToTheChooser)
{
    server->route ("/p", { 200, "package", {}, false });
    // A file where the Downloads folder should be: the version folder cannot be made there.
    home().getChildFile ("Downloads").replaceWithText ("");
    // The Downloads version folder cannot be made, so the package goes to a version folder on the
    // desktop, without the chooser.
    shelltest::click (show().installButton);
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([this] { return host.quits == 1; }));
    EXPECT_EQ (home().getChildFile ("Desktop/PRAVEL 2.4/Orbrook_Pravel_v2.4.pkg").loadFileAsString(), "package");
    EXPECT_TRUE (host.chooserTitles.isEmpty());

    // Neither folder can be made: the chooser asks, starting at the desktop's; cancelling ends it.
    home().getChildFile ("Desktop").deleteRecursively();
    // Now both folders are files; the chooser is asked and, with no answer set, counts as
    // cancelled.
    home().getChildFile ("Desktop").replaceWithText ("");
    shelltest::click (show().installButton);
    pravel::test::runMessageLoopFor (100);
    EXPECT_EQ (host.chooserTitles, juce::StringArray ("Please select the location into which you would like to install the new version"));
    // The chooser starts at the desktop's version folder even though it could not be made.
    EXPECT_EQ (host.chooserStarts[0], home().getChildFile ("Desktop/PRAVEL 2.4"));
    // Cancelling leaves no download thread, no dialog and no progress window.
    EXPECT_EQ (checker()->downloadThread, nullptr);
    EXPECT_FALSE (dialogIsOpen());
    EXPECT_EQ (modalProgressWindow(), nullptr);

    // A chosen folder takes the package.
    const auto chosen = home().getChildFile ("chosen");
    chosen.createDirectory();
    // With an answer set, the package goes straight into the chosen folder, with no version
    // folder, and the second quit follows.
    host.chooserAnswer = chosen;
    shelltest::click (show().installButton);
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([this] { return host.quits == 2; }));
    EXPECT_EQ (chosen.getChildFile ("Orbrook_Pravel_v2.4.pkg").loadFileAsString(), "package");
}

TEST_F (UpdateDialogTest, ANewerDialogReplacesAnOpenOne)
{
    show();
    auto* first = checker()->dialogWindow.get();
    // The SafePointer becomes null when its window is deleted, so the check below tells a deleted
    // first window from a merely hidden one.
    juce::Component::SafePointer<juce::DialogWindow> firstWindow (first);
    show();
    pravel::test::runMessageLoopFor (50);
    EXPECT_EQ (firstWindow, nullptr);
    EXPECT_NE (checker()->dialogWindow, nullptr);
    EXPECT_EQ (modalDialogWindow(), checker()->dialogWindow.get());
}
