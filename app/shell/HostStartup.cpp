#include "shell/HostStartup.h"

#include "base/StandardError.h"
#include "devices/VelmorRunningApplications.h"
#include "engine/GraphEditorPanel.h"
#include "engine/PluginGraph.h"
#include "juce/ApplicationState.h"
#include "juce/InstanceHandover.h"
#include "juce/MainMenuBar.h"
#include "juce/MessageLoopRunLoop.h"
#include "juce/SettledWebBrowser.h"
#include "juce/SystemQuitSignals.h"
#include "mixer/GraphDocumentComponent.h"
#include "shell/AlsaMessages.h"
#include "shell/ApplicationUpdaterHost.h"
#include "shell/MainHostWindow.h"
#include "shell/MidiMappingsXml.h"
#include "shell/OptionValues.h"
#include "shell/QuitSession.h"
#include "shell/SplashScreenMovie.h"
#include "shell/StartupSession.h"
#include "tracks/ApplicationTrack.h"
#include "tracks/MonitorTrack.h"
#include "system/HomeFolder.h"
#include "system/WorldFile.h"
#include "updater/UpdaterHost.h"
#include "updater/jucer_AutoUpdater.h"

PluginHostApp::PluginHostApp()
    : updaterHost (std::make_shared<ApplicationUpdaterHost> (*this))
{
    UpdaterHost::setApplicationHost (updaterHost);
}

PluginHostApp::~PluginHostApp()
{
    UpdaterHost::setApplicationHost (nullptr);
    updaterHost->applicationEnds();
    cancelPendingUpdate();
    menuBar.reset();
    lookAndFeel.mainWindow = nullptr;
    mainWindow.reset();
    audioSystem.reset();
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &lookAndFeel)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

void PluginHostApp::initialise (const juce::String& commandLine)
{
    // A second start of this user's application: the running one gets the command line and comes
    // to the front; this one builds nothing and ends.
    using Lock = pravel::platform::UserInstanceLock;
    instanceLock = std::make_unique<Lock> (applicationName);
    if (instanceLock->getState() == Lock::State::heldByAnother)
    {
        // One that is ending is waited for (its save takes a moment), and then this start runs. One
        // that only took its socket away may be a holder that never answers: waited for less.
        juce::String whyNot;
        bool ending = false, saidEnding = false;
        const auto handedOver = pravel::platform::handOverIfSecondInstance (*this, &whyNot, &ending, &saidEnding);
        if (handedOver || ! ending || ! instanceLock->waitUntilHeld (std::chrono::seconds (saidEnding ? 60 : 10)))
        {
            if (! handedOver)
            {
                StandardError::say ("Another PRAVEL runs (it holds " + juce::String (instanceLock->getPath())
                                    + "), but this start could not be handed over to it: " + whyNot + ".");
                setApplicationReturnValue (1);
            }
            quit();
            return;
        }
    }

    if (instanceLock->getState() == Lock::State::unusable)
    {
        // An unwritable home is no other instance: this one runs, alone in its knowledge.
        StandardError::say ("The single-instance lock " + juce::String (instanceLock->getPath()) + " cannot be used ("
                            + instanceLock->getProblem() + "); this PRAVEL runs without handing later starts over to itself.");
    }
    else
    {
        // Listening from here, so a start during the plug-in scan is handed over once the loop runs.
        handoverListener = std::make_unique<pravel::platform::InstanceHandoverListener> (*this);
        handoverServer = std::make_unique<pravel::platform::InstanceHandoverServer> (applicationName);
        if (! handoverServer->isListening())
            StandardError::say ("Later starts cannot be handed over to this PRAVEL: " + handoverServer->getProblem() + ".");
    }

    // Ctrl+C in the terminal asks as Ctrl+Q does; SIGTERM (a logout, a service stop) cannot wait
    // for an answer before the SIGKILL that follows it. Installed before the first window, so a signal
    // never meets the system's default action, which ends the program at once.
    secondStagePending = true;
    quitSignals = std::make_unique<pravel::platform::SystemQuitSignals> ([this] (pravel::platform::SystemQuitSignals::Kind kind)
    {
        if (kind == pravel::platform::SystemQuitSignals::Kind::terminate)
            systemRequestedTermination();
        else
            systemRequestedQuit();
    });

    // Before anything looks at the MIDI devices.
    AlsaMessages::sayEachMessageOnce();
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    startedInBackground = StartupSession::startsInBackground (commandLine);
    if (! startedInBackground)
        splashWindow = new SplashScreenMovie ("Loading...");
    commandLineParameters = getCommandLineParameterArray();

    // The framework finds out once the desktop's theme (as its desktop object is made) and whether a
    // desktop file chooser is there, by starting child processes with fork(): asked before the audio
    // threads run. A fork while they run makes each of them wait, at its next write to memory, for the
    // copy of the whole process (5 to 30 ms: a dropout).
    juce::Desktop::getInstance();
    juce::FileChooser::isPlatformDialogAvailable();

    // Before anything reaches the audio system: it starts here with the world file's world or the
    // built-in one.
    audioSystem = std::make_unique<pravel::platform::SimulatedAudioSystem>();
    // The audio system's waits on this thread deliver the messages posted meanwhile.
    runLoopHook = std::make_unique<pravel::platform::ScopedMessageLoopRunLoopHook>();
    createSettingsStore();
    mainWindow = std::make_unique<MainHostWindow>();
    mainWindow->setUsingNativeTitleBar (false);

    // The application's own quit command (Ctrl+Q), then the window's table.
    commandManager = std::make_unique<juce::ApplicationCommandManager>();
    commandManager->registerAllCommandsForTarget (this);
    commandManager->registerAllCommandsForTarget (mainWindow.get());
    mainWindow->addKeyListener (commandManager->getKeyMappings());
    menuBar = std::make_unique<pravel::platform::MainMenuBar> (*mainWindow, *mainWindow, commandManager.get(), applicationName);

    // Restored once per run: a second restore would double every entry.
    if (auto* settings = getUserSettingsIfAvailable(); settings != nullptr && mainWindow->graphHolder != nullptr)
    {
        mainWindow->restoreKeyMappings();
        const auto xml = settings->getXmlValue ("midiMappings");
        MidiMappingsXml::restore (xml.get(), mainWindow->graphHolder->noteOnMidiMappings,
                                  mainWindow->graphHolder->controllerMidiMappings);
    }

    mainWindow->updateMenu();
    lookAndFeel.mainWindow = mainWindow.get();
    triggerAsyncUpdate();
}

void PluginHostApp::systemRequestedQuit()
{
    if (secondStagePending)
        pendingQuit = pendingQuit == PendingQuit::none ? PendingQuit::ask : pendingQuit;
    else if (mainWindow == nullptr)
        quit();
    else
        mainWindow->tryToQuitApplication (false);
}

void PluginHostApp::systemRequestedTermination()
{
    if (secondStagePending)
        pendingQuit = PendingQuit::terminate;
    else if (mainWindow == nullptr)
        quit();
    else
        mainWindow->terminateApplication();
}

void PluginHostApp::finishSecondStage()
{
    secondStagePending = false;
    const auto pending = std::exchange (pendingQuit, PendingQuit::none);
    if (pending == PendingQuit::terminate)
        systemRequestedTermination();
    else if (pending == PendingQuit::ask)
        systemRequestedQuit();
}

juce::ApplicationCommandTarget* PluginHostApp::getNextCommandTarget()
{
    return mainWindow.get();
}

void PluginHostApp::anotherInstanceStarted (const juce::String&)
{
    if (mainWindow == nullptr)
        return;

    // A second start is how the user gets back a hidden or minimised PRAVEL where there is no tray.
    namespace application = pravel::platform::application;
    application::unhide();
    mainWindow->setMinimised (false);
    application::activateIgnoringOtherApps();
    mainWindow->isWindowShown = true;
}

void PluginHostApp::handleAsyncUpdate()
{
    // A second hop, so the stage runs after the messages the window's creation posted.
    juce::MessageManager::callAsync ([this] { runSecondStartupStage(); });
}

void PluginHostApp::runSecondStartupStage()
{
    if (mainWindow == nullptr || mainWindow->graphHolder == nullptr)
    {
        finishSecondStage();
        return;
    }

    auto& window = *mainWindow;
    auto& document = *window.graphHolder;
    const juce::PropertySet noSettings;
    const juce::PropertySet* stored = getUserSettingsIfAvailable();
    const auto& settings = stored != nullptr ? *stored : noSettings;

    if (startedInBackground)
    {
        window.isWindowShown = false;
        window.setMinimised (true);
    }

    const auto session = StartupSession::chooseSessionFile (commandLineParameters, juce::File::getCurrentWorkingDirectory(),
                                                            settings.getValue (PluginGraph::recentFilesKey),
                                                            QuitSession::defaultSessionFile());
    bool loaded = false;
    if (session != juce::File() && document.graph != nullptr)
    {
        loaded = document.graph->loadFrom (session, true).wasOk();
        window.sessionLoadedAtStart (session, loaded, loaded && document.graph->lastReadFromNewerVersion);
    }

    // A session that did not load leaves the mixer as a start without one: the defaults, and the
    // listening monitor that the routing left for the session to assign.
    if (! loaded)
    {
        if (session != juce::File() && document.deviceSettingsPanel != nullptr)
        {
            document.deviceSettingsPanel->assignListeningMonitorWithoutSession();
            if (auto* listening = document.monitorTracks[GraphDocumentComponent::numMonitorTracks - 1])
                listening->initDefaultTrackState();
        }
        document.setApplicationScale (100.0f);
        document.updateSampleRate (48000.0, true);
        if (auto* strip = document.applicationTracks.getFirst())
        {
            auto& chooser = strip->mainDropDown;
            for (int i = 0; i < chooser.getNumItems(); ++i)
                if (chooser.getItemText (i) == desktopAudioName)
                {
                    chooser.setSelectedId (chooser.getItemId (i), juce::sendNotificationSync);
                    strip->selectedApplicationName = chooser.getText();
                    break;
                }
        }
    }

    if (document.mainPluginPanel != nullptr)
    {
        document.setLaunchOnSystemStartup (OptionValues::readFlag (settings, "launchOnSystemStartup", "0"));
        document.setAlwaysOnTop (OptionValues::readFlag (settings, "alwaysOnTop", {}));
        window.setAlwaysOnTop (document.alwaysOnTop);
        GraphEditorPanel::multiplePluginWindows = OptionValues::readFlag (settings, "allowMultiplePluginWindows", "0");
        document.setShouldShowAudioEngineOverloadDialog (OptionValues::readFlag (settings, "showAudioEngineOverloadMessage", {}));
        document.setDimWhenTalkBackIsEngaged (OptionValues::readFlag (settings, "dimWhenTalkBackIsEngaged", "1"));
    }

    document.updateWindowSize (true);
    // The session's scale sized the window around the corner it was centred by: all of it on the screen.
    window.startInsideWorkArea();
    startAudio();

    // The start-up splash stays 5 s from when it came, whatever is clicked.
    if (auto* splash = splashWindow.getComponent())
    {
        splash->minimumVisibleSeconds = 5.0;
        splash->clickCountAtShow = 0x7fffffff;
        splash->startTimer (50);
    }
    splashWindow = nullptr;

    window.setVisible (true);
    if (startedInBackground)
        window.setMinimised (true); // a desktop iconifies only a window it has seen mapped
    else
        window.isWindowShown = true;

    if (window.enableInputMonitoring)
        window.createEventTap();

    if (document.mainPluginPanel != nullptr)
    {
        document.setAutomaticallyCheckForUpdates (OptionValues::readAutomaticallyCheckForUpdates (settings));
        if (document.automaticallyCheckForUpdates)
            LatestVersionCheckerAndUpdater::startCheck (true);
    }

    // A freshly opened or defaulted session is not a change of the user's.
    if (document.graph != nullptr)
        juce::MessageManager::callAsync ([window = juce::Component::SafePointer<MainHostWindow> (mainWindow.get())]
                                         {
                                             if (window != nullptr && window->graphHolder != nullptr && window->graphHolder->graph != nullptr)
                                                 window->graphHolder->graph->setChangedFlag (false);
                                         });

    finishSecondStage();
}

void PluginHostApp::startAudio()
{
    if (mainWindow == nullptr || mainWindow->graphHolder == nullptr)
        return;

    auto& document = *mainWindow->graphHolder;
    document.updateAudioDeviceSetupOnApplicationLaunch();
    document.matchDeviceVolume();
    if (document.setDefaultOutputAudioDevice)
        document.deviceSettingsPanel->setDefaultAudioDevice ("PRAVEL", false);
    if (document.setDefaultInputAudioDevice)
        document.deviceSettingsPanel->setDefaultAudioDevice ("PRAVEL Stream Mix 1", true);
    document.registerMyCAHALAudioDeviceDeviceID();
}

void PluginHostApp::setEnding (bool isEnding)
{
    if (handoverServer != nullptr)
        handoverServer->setEnding (isEnding);
}

void PluginHostApp::setAutomaticVersionCheckingEnabled (bool enabled)
{
    if (mainWindow == nullptr || mainWindow->graphHolder == nullptr
        || mainWindow->graphHolder->automaticallyCheckForUpdates == enabled)
        return;

    mainWindow->graphHolder->setAutomaticallyCheckForUpdates (enabled);
    // The document's top-level window is the main window: one rebuild of its menus.
    mainWindow->updateMenu();
}

void PluginHostApp::shutdown()
{
    setEnding (true);
    // Before any window goes: a page helper whose window is destroyed under it complains.
    pravel::platform::SettledWebBrowser::endPageHelpers();
    handoverServer.reset();
    handoverListener.reset();
    quitSignals.reset();
    if (mainWindow != nullptr && commandManager != nullptr)
        mainWindow->removeKeyListener (commandManager->getKeyMappings());
    menuBar.reset();
    lookAndFeel.mainWindow = nullptr;
    mainWindow.reset();
    runLoopHook.reset();
    audioSystem.reset();

    // The window's last words are in the store: written now, and said when they could not be (unless
    // the quit already told what it could not write).
    if (appProperties != nullptr && settingsMaySave && getApplicationReturnValue() == 0)
        if (auto* settings = appProperties->getUserSettings())
            if (const auto written = QuitSession::saveSettings (*settings); ! written.wasOk())
            {
                StandardError::say ("The settings were not saved to " + written.file.getFullPathName() + " (" + written.failure + ").");
                setApplicationReturnValue (1);
            }
    appProperties.reset();
    commandManager.reset();
}

void PluginHostApp::createSettingsStore()
{
    juce::PropertiesFile::Options options;
    options.applicationName = applicationName;
    options.filenameSuffix = "settings";
    // An absolute folder name places the file under the (redirectable) home folder on every platform.
    options.folderName = juce::String (pravel::platform::pathInHome ("Library/Preferences"));
    // The store and the plug-in scan's crash file beside it are written at once on a fresh home too.
    juce::File (options.folderName).createDirectory();
    options.osxLibrarySubFolder = "Preferences";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;

    // The store reads its file as it is made: a file that would not read safely is moved aside first.
    // One that cannot be moved is never read: the store is made over a name that does not exist.
    if (const auto problem = StartupSession::settingsFileProblem (options.getDefaultFile()); problem.isNotEmpty())
    {
        const auto check = StartupSession::keepUnreadableSettings (options.getDefaultFile(), problem);
        StandardError::say (check.message);
        if (! check.maySave)
        {
            settingsMaySave = false;
            options.doNotSave = true;
            options.filenameSuffix = "settings.not-read";
        }
    }

    appProperties = std::make_unique<juce::ApplicationProperties>();
    appProperties->setStorageParameters (options);
    if (! settingsMaySave)
        return;

    const auto check = StartupSession::keepUnreadableSettings (*appProperties->getUserSettings());
    if (check.message.isNotEmpty())
        StandardError::say (check.message);
    if (! check.maySave)
    {
        settingsMaySave = false;
        options.doNotSave = true;
        appProperties->setStorageParameters (options);
    }
}

PluginHostApp& getApp()
{
    auto* app = dynamic_cast<PluginHostApp*> (juce::JUCEApplication::getInstance());
    jassert (app != nullptr);
    return *app;
}

PluginHostApp* getAppIfAvailable()
{
    return dynamic_cast<PluginHostApp*> (juce::JUCEApplication::getInstance());
}

juce::PropertiesFile* PluginHostApp::getUserSettings()
{
    return appProperties != nullptr ? appProperties->getUserSettings() : nullptr;
}

PluginMenuSource* PluginHostApp::getPluginMenuSource()
{
    return mainWindow.get();
}

juce::PropertiesFile* getUserSettingsIfAvailable()
{
    if (auto* app = getAppIfAvailable())
        if (app->appProperties != nullptr)
            return app->appProperties->getUserSettings();

    return nullptr;
}
