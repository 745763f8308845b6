#include "shell/HostStartup.h"

#include "devices/VelmorRunningApplications.h"
#include "engine/GraphEditorPanel.h"
#include "engine/PluginGraph.h"
#include "juce/ApplicationState.h"
#include "juce/InstanceHandover.h"
#include "juce/MainMenuBar.h"
#include "juce/SystemQuitSignals.h"
#include "mixer/GraphDocumentComponent.h"
#include "shell/AlsaMessages.h"
#include "shell/MainHostWindow.h"
#include "shell/MidiMappingsXml.h"
#include "shell/OptionValues.h"
#include "shell/SplashScreenMovie.h"
#include "shell/StartupSession.h"
#include "tracks/ApplicationTrack.h"
#include "system/HomeFolder.h"
#include "system/WorldFile.h"
#include "updater/jucer_AutoUpdater.h"

PluginHostApp::PluginHostApp() = default;

PluginHostApp::~PluginHostApp()
{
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
    instanceLock = std::make_unique<pravel::platform::UserInstanceLock> (applicationName);
    if (! instanceLock->isHeld())
    {
        pravel::platform::handOverIfSecondInstance (*this);
        quit();
        return;
    }
    // Listening from here, so a start during the plug-in scan is handed over once the loop runs.
    handoverListener = std::make_unique<pravel::platform::InstanceHandoverListener> (*this);
    handoverServer = std::make_unique<pravel::platform::InstanceHandoverServer> (applicationName);

    // Before anything looks at the MIDI devices.
    AlsaMessages::sayEachMessageOnce();
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    startedInBackground = StartupSession::startsInBackground (commandLine);
    if (! startedInBackground)
        splashWindow = new SplashScreenMovie ("Loading...");
    commandLineParameters = getCommandLineParameterArray();

    // Before anything reaches the audio system: it starts here with the world file's world or the
    // built-in one.
    audioSystem = std::make_unique<pravel::platform::SimulatedAudioSystem>();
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

    quitSignals = std::make_unique<pravel::platform::SystemQuitSignals>();

    mainWindow->updateMenu();
    lookAndFeel.mainWindow = mainWindow.get();
    triggerAsyncUpdate();
}

void PluginHostApp::systemRequestedQuit()
{
    if (mainWindow != nullptr)
        mainWindow->tryToQuitApplication (false);
    else
        quit();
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
        return;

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
                                                            settings.getValue (PluginGraph::recentFilesKey));
    if (session != juce::File() && document.graph != nullptr)
    {
        const auto loaded = document.graph->loadFrom (session, true);
        window.sessionLoadedAtStart (session, loaded.wasOk());
    }
    else
    {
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
    handoverServer.reset();
    handoverListener.reset();
    quitSignals.reset();
    if (mainWindow != nullptr && commandManager != nullptr)
        mainWindow->removeKeyListener (commandManager->getKeyMappings());
    menuBar.reset();
    lookAndFeel.mainWindow = nullptr;
    mainWindow.reset();
    audioSystem.reset();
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

    appProperties = std::make_unique<juce::ApplicationProperties>();
    appProperties->setStorageParameters (options);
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

juce::PropertiesFile* getUserSettingsIfAvailable()
{
    if (auto* app = getAppIfAvailable())
        if (app->appProperties != nullptr)
            return app->appProperties->getUserSettings();

    return nullptr;
}
