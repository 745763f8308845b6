/*
 * Runs the update check. startCheck copies the settings on the message thread and starts the
 * singleton's thread. run fetches the server's latest-version feed over HTTPS, parses it and
 * compares versions, then posts either a message box (skipped for background checks) or
 * showDialogWindow. The dialog's modal callback goes to dialogFinished, which picks a folder and
 * hands the package to a download thread. Posted callbacks reach the checker through
 * getInstanceWithoutCreating, so work arriving after the singleton is deleted is dropped.
 */
#include "updater/jucer_AutoUpdater.h"

#include "base/OneShotTimers.h"
#include "base/ApplicationIdentity.h"
#include "system/HomeFolder.h"
#include "updater/HttpsFetch.h"
#include "updater/UpdaterHost.h"

JUCE_IMPLEMENT_SINGLETON (LatestVersionCheckerAndUpdater)

namespace
{
const juce::String productName = ApplicationIdentity::name;
const juce::String currentVersion = ApplicationIdentity::version;

juce::String withoutTrailingSlashes (const juce::String& address)
{
    return address.trim().trimCharactersAtEnd ("/");
}
} // namespace

LatestVersionCheckerAndUpdater::LatestVersionCheckerAndUpdater()
    : Thread ("VersionChecker")
{
}

LatestVersionCheckerAndUpdater::~LatestVersionCheckerAndUpdater()
{
    // Waits up to six seconds for the check. The fetch's shouldStop polls threadShouldExit, so a
    // transfer in progress ends instead of running out its time-outs.
    stopThread (6000);
    clearSingletonInstance();
    dialogWindow.reset();
    downloadThread.reset();
}

void LatestVersionCheckerAndUpdater::startCheck (bool background)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* checker = getInstance();
    // A second request while a check runs is dropped, background flag included.
    if (checker->isThreadRunning())
        return;

    checker->backgroundCheck = background;
    // Trailing slashes are trimmed so the appended path has exactly one; an empty setting stays
    // empty, and run then reports that no server is set.
    checker->updateServer = withoutTrailingSlashes (UpdaterHost::readSetting (updateServerKey));
    checker->certificateAuthorityFile = UpdaterHost::readSetting (certificateAuthorityFileKey);
    checker->settingsFile = UpdaterHost::settingsFile();
    checker->startThread (juce::Thread::Priority::low);
}

juce::String LatestVersionCheckerAndUpdater::packageNameFor (const juce::String& version)
{
    return "Orbrook_Pravel_v" + version + ".pkg";
}

juce::String LatestVersionCheckerAndUpdater::failureMessage()
{
    return "Failed to communicate with the Quenby Audio update server.\nPlease try again in a few minutes.\n\n"
           "If this problem persists you can download the latest version of "
           + productName + " from " + makerWebSite;
}

juce::String LatestVersionCheckerAndUpdater::noServerMessage (const juce::File& settings)
{
    const auto where = settings != juce::File() ? settings.getFullPathName() : juce::String (productName + "'s settings file");
    return "No update server is set, so " + productName + " cannot look for a new version.\n\n"
           "The server is set by \"" + juce::String (updateServerKey) + "\" in " + where + " (an https: address).";
}

void LatestVersionCheckerAndUpdater::postMessageBox (juce::MessageBoxIconType icon, const juce::String& title,
                                                     const juce::String& message) const
{
    if (backgroundCheck)
        return;
    // The host is looked up when the box is shown, not when it is posted, so a host swapped in
    // meanwhile is the one that answers.
    OneShotTimers::callAfterDelay (0, [icon, title, message] { UpdaterHost::get()->showMessageBox (icon, title, message); });
}

void LatestVersionCheckerAndUpdater::run()
{
    // Asking again never helps while no server is set: say so, and where it is set.
    if (updateServer.isEmpty())
    {
        postMessageBox (juce::MessageBoxIconType::WarningIcon, noServerTitle, noServerMessage (settingsFile));
        return;
    }

    std::unique_ptr<VersionInfo> info;
    {
        HttpsFetchRequest request;
        request.url = updateServer + "/latest-vesrion";
        request.connectTimeoutMs = 5000;
        request.totalTimeoutMs = maximumCheckMilliseconds;
        request.maxBytes = maximumFeedSize;
        request.maxRedirects = 5;
        request.certificateAuthorityFile = certificateAuthorityFile;
        request.shouldStop = [this] { return threadShouldExit(); };

        const auto answer = fetchOverHttps (request);
        // A check stopped during shutdown ends silently instead of posting a failure box.
        if (threadShouldExit())
            return;
        // A status other than 200, an incomplete transfer or a body that does not parse all leave
        // info null and lead to the same failure box.
        if (answer.isOk())
            info = VersionInfo::fromJson (answer.body.toString());
    }

    if (info == nullptr)
    {
        postMessageBox (juce::MessageBoxIconType::WarningIcon, "Update Server Communication Error", failureMessage());
        return;
    }

    const auto version = info->versionString;
    // Equal versions count as up to date, as does a server version older than this one.
    if (! VersionInfo::isNewerVersion (currentVersion, version))
    {
        postMessageBox (juce::MessageBoxIconType::InfoIcon, "No New Version Available",
                        "Your " + productName + " version " + currentVersion + " is up to date.");
        return;
    }

    // The version names a folder and a file: anything but digits and dots is never downloaded.
    const auto* asset = VersionInfo::isSafeVersionText (version) ? info->findAsset (packageNameFor (version)) : nullptr;
    if (asset == nullptr)
    {
        postMessageBox (juce::MessageBoxIconType::WarningIcon, "Failed to find any new downloads", "Please try again in a few minutes.");
        return;
    }

    // The asset is copied into the callback because info, which owns it, ends with this function.
    juce::MessageManager::callAsync ([version, chosen = *asset]
    {
        if (auto* checker = getInstanceWithoutCreating())
            checker->showDialogWindow (version, chosen);
    });
}

void LatestVersionCheckerAndUpdater::showDialogWindow (const juce::String& version, const VersionInfo::Asset& asset)
{
    const auto host = UpdaterHost::get();
    const auto title = "Download " + productName + " version " + version + "?";

    auto dialog = std::make_unique<UpdateDialog>();
    dialog->scale = host->getInterfaceScale();
    dialog->lookAndFeel.scale = dialog->scale;

    // The notes page is only ever fetched over HTTPS.
    if (const auto notesPage = UpdateDialog::notesPageFor (UpdaterHost::readSetting (releaseNotesSiteKey)); notesPage.isNotEmpty())
        dialog->showNotesPage (notesPage);

    auto* content = dialog.get();
    dialog->addAndMakeVisible (dialog->installButton);
    dialog->installButton.onClick = [content]
    {
        if (content->parentWindow != nullptr)
            content->parentWindow->exitModalState (1);
    };

    dialog->addAndMakeVisible (dialog->remindMeLaterButton);
    dialog->remindMeLaterButton.onClick = [content]
    {
        // Only "Remind me later" writes the option: ticking the box and then choosing Install
        // leaves the option as it was.
        UpdaterHost::get()->setAutomaticVersionCheckingEnabled (! content->dontAskAgainButton.getToggleState());
        if (content->parentWindow != nullptr)
            content->parentWindow->exitModalState (-1);
    };

    // Ticked whenever the stored option is anything but "1"; with no setting, the default "1"
    // leaves it unticked.
    dialog->dontAskAgainButton.setToggleState (UpdaterHost::readSetting ("automaticallyCheckForUpdates", "1") != "1",
                                               juce::dontSendNotification);
    dialog->dontAskAgainButton.setColour (juce::ToggleButton::textColourId, juce::Colours::black);
    dialog->dontAskAgainButton.setColour (juce::ToggleButton::tickColourId, juce::Colours::black);
    dialog->dontAskAgainButton.setColour (juce::ToggleButton::tickDisabledColourId, juce::Colours::darkgrey);
    dialog->addAndMakeVisible (dialog->dontAskAgainButton);

    for (auto* button : { &dialog->installButton, &dialog->remindMeLaterButton, &dialog->dontAskAgainButton })
        button->setLookAndFeel (&dialog->lookAndFeel);
    // Called directly so the remind-me-later button takes the window background colour now; giving
    // the buttons a look and feel does not notify the dialog itself.
    dialog->lookAndFeelChanged();

    const auto size = UpdateDialog::sizeFor (dialog->scale, host->getMonitorUserArea().getHeight());
    dialog->setSize (size.getWidth(), size.getHeight());

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    // From here the window owns the dialog; content stays valid while the window lives.
    options.content.setOwned (dialog.release());
    options.resizable = false;

    auto* window = options.create();
    window->setAlwaysOnTop (true);
    // The window was sized around the framework's own title bar before it took the native one:
    // fit it to the dialog again.
    window->setContentComponentSize (size.getWidth(), size.getHeight());
    content->parentWindow = window;
    window->enterModalState (true, nullptr, true);

    // Owning the new window here deletes any earlier dialog window still held.
    dialogWindow.reset (window);

    juce::ModalComponentManager::getInstance()->attachCallback (
        window, juce::ModalCallbackFunction::create ([safeWindow = juce::Component::SafePointer<juce::DialogWindow> (window), version, asset] (int result)
        {
            if (auto* checker = getInstanceWithoutCreating())
                checker->dialogFinished (result, safeWindow.getComponent(), version, asset);
        }));
}

void LatestVersionCheckerAndUpdater::dialogFinished (int result, juce::DialogWindow* window, const juce::String& version,
                                                     const VersionInfo::Asset& asset)
{
    // Results -1 and 0 only release the window below.
    if (result == 1)
    {
        const auto name = productName + " " + version;
        // The folder is named after the product and version. createDirectory's result is ignored
        // and isDirectory decides, so a folder left from an earlier attempt is reused. Downloads
        // is tried first, then the Desktop, then the user is asked.
        auto folder = juce::File (pravel::platform::pathInHome ("Downloads")).getChildFile (name);
        folder.createDirectory();
        if (! folder.isDirectory())
        {
            folder = juce::File (pravel::platform::pathInHome ("Desktop")).getChildFile (name);
            folder.createDirectory();
        }
        if (! folder.isDirectory())
            folder = UpdaterHost::get()->chooseFolder ("Please select the location into which you would like to install the new version", folder);

        // A cancelled chooser gives an empty file, and nothing is downloaded.
        if (folder != juce::File() && folder.isDirectory())
            downloadAndInstall (asset, folder);
    }

    // Only this dialog's own window: a newer dialog may have replaced it meanwhile.
    if (window != nullptr && dialogWindow.get() == window)
        dialogWindow.reset();
}

void LatestVersionCheckerAndUpdater::downloadAndInstall (const VersionInfo::Asset& asset, const juce::File& folder)
{
    auto thread = std::make_unique<DownloadAndInstallThread> (asset, folder, nullptr,
                                                              UpdaterHost::readSetting (certificateAuthorityFileKey));
    auto* started = thread.get();
    thread->completionCallback = [started]
    {
        // Only the thread that is still current is released. A later download replaces the
        // pointer, deleting the older thread, and the older thread's callback then leaves the
        // newer one alone.
        if (auto* checker = getInstanceWithoutCreating(); checker != nullptr && checker->downloadThread.get() == started)
            checker->downloadThread.reset();
    };
    thread->launchThread (juce::Thread::Priority::low);
    downloadThread = std::move (thread);
}
