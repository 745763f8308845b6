/*
 * The main window hosting the mixer document. It registers plug-in formats and builds the graph
 * component as unowned content. It restores and scans the known plug-in list and keeps that list
 * and the shell options in the user settings. It also carries the quit flow's callbacks (saving
 * the session and settings, tearing down audio, dialogs, stopping the message loop) and removes
 * the keyboard tap when destroyed. Most methods reach the session through graphHolder and its
 * graph, so those must exist.
 */
#include "shell/MainHostWindow.h"

#include "base/StandardError.h"
#include "engine/HostLV2PluginFormat.h"
#include "engine/InternalPlugins.h"
#include "engine/PluginStart.h"
#include "juce/ApplicationState.h"
#include "juce/AudioUnitPluginFormat.h"
#include "engine/VelmorCustomScanner.h"
#include "engine/VelmorPluginListComponent.h"
#include "devices/VirtualDriversDialog.h"
#include "mixer/GraphDocumentComponent.h"
#include "recorder/AudioRecorderComponent.h"
#include "engine/GraphEditorPanel.h"
#include "engine/PluginGraph.h"
#include "tracks/SamplerTrack.h"
#include "tracks/ApplicationTrack.h"
#include "tracks/InputTrack.h"
#include "shell/DefaultStreamMixDevice.h"
#include "shell/HostStartup.h"
#include "shell/KeyboardEventTap.h"
#include "shell/LaunchAgent.h"
#include "shell/MidiMappingsXml.h"
#include "shell/OptionValues.h"
#include "shell/QuitSaveFailedDialog.h"
#include "tracks/Track.h"

MainHostWindow::MainHostWindow()
    : DocumentWindow (PluginHostApp::applicationName, juce::Colours::transparentBlack,
                      DocumentWindow::minimiseButton | DocumentWindow::closeButton)
{
    // Audio Units are listed but cannot load here; VST3 and LV2 are this platform's plug-ins.
    formatManager.addFormat (new juce::AudioUnitPluginFormat());
    formatManager.addFormat (new juce::VST3PluginFormat());
    formatManager.addFormat (new HostLV2PluginFormat());
    formatManager.addFormat (new InternalPluginFormat());

    setTitleBarHeight (0);

    graphHolder = std::make_unique<GraphDocumentComponent> (formatManager, knownPluginList);
    // Goes through graphHolder, so it must follow the component's creation.
    ensureDefaultStreamMixDevice();
    // Non-owned content: graphHolder owns the component, so the destructor clears the content
    // before resetting it.
    setContentNonOwned (graphHolder.get(), false);
    graphHolder->showVirtualDriversSetup = [this] { showVirtualDriversSetup(); };
    if (graphHolder->audioRecorderComponent != nullptr)
        graphHolder->audioRecorderComponent->showSettingsProvider = [this] { showRecordSettingsDialog(); };
    centreWithSize (1150, 499);
    setUpFrame();
    // The window activating the application brings forward.
    pravel::platform::application::setMainWindow (this);

    // Internal types are copied in menu order, so menu id 1 is the first description.
    const InternalPluginFormat internalFormat;
    for (const auto& description : internalFormat.getMenuDescriptions())
        internalTypes.add (description);

    knownPluginList.setCustomScanner (std::make_unique<VelmorCustomScanner>());

    // Engine parts run without a settings store (tools, tests) have no list to restore or keep.
    auto* settings = getUserSettingsIfAvailable();
    // Without a store the rest is skipped: the list, recorder settings and options stay at their
    // defaults, and the drop shadow and dim layer are not set up.
    if (settings == nullptr)
        return;

    restoreKnownPluginList (*settings);
    graphHolder->audioRecorderComponent->restoreSettings (*settings);
    // The stored integer is cast straight to a sort method; without the key the default applies.
    pluginSortMethod = (juce::KnownPluginList::SortMethod) settings->getIntValue ("pluginSortMethod", defaultPluginSortMethod);

    // From here every change of the list is stored at once, so a scan that crashes keeps what it found.
    knownPluginList.addChangeListener (this);
    scanForPlugins (*settings);

    enableInputMonitoring = OptionValues::readEnableInputMonitoring (*settings);
    quitFlow.state.showQuitMessage = OptionValues::readFlag (*settings, "showQuitMessage", "1");
    showExplainerDialog = OptionValues::readFlag (*settings, "showExplainerDialog", "1");

    setDropShadowEnabled (false);
    addChildComponent (dimLayer);
    // The dim layer starts hidden and behind the content; the quit dialog is shown over it.
    dimLayer.toBack();
}

MainHostWindow::~MainHostWindow()
{
    // Cleared first, so activation no longer brings forward a window being destroyed.
    pravel::platform::application::setMainWindow (nullptr);

    // The tap's callback holds this window: no key reaches it once it is gone.
    if (eventTap != nullptr)
    {
        CGEventTapEnable (eventTap, false);
        // Disabled, then invalidated, so no later event reaches the callback with this window as
        // user data.
        CFMachPortInvalidate (eventTap);
    }

    for (auto* handle : dragHandles())
        handle->removeMouseListener (this);

    auto* settings = getUserSettingsIfAvailable();
    if (settings != nullptr)
    {
        // The default-device choices are written while graphHolder is still whole.
        settings->setValue ("setDefaultOutputAudioDevice", graphHolder->setDefaultOutputAudioDevice);
        settings->setValue ("setDefaultInputAudioDevice", graphHolder->setDefaultInputAudioDevice);
    }

    pluginListWindow.reset();
    knownPluginList.removeChangeListener (this);

    // Detached before storeSettingsOnClose, and before graphHolder, which owns the content
    // component, is deleted.
    clearContentComponent();
    if (settings != nullptr)
        storeSettingsOnClose (*settings);

    constrainer.removeListener (this);
    setConstrainer (nullptr);
    // Last, after every step above that reads the document.
    graphHolder.reset();
}

void MainHostWindow::restoreKnownPluginList (juce::PropertiesFile& settings)
{
    // The tag is compared without case, so "knownplugins" is accepted and then renamed to the
    // exact form.
    if (auto xml = settings.getXmlValue (pluginListKey); xml != nullptr && xml->getTagName().equalsIgnoreCase ("KNOWNPLUGINS"))
    {
        xml->setTagName ("KNOWNPLUGINS"); // the framework's reader compares the tag exactly
        knownPluginList.recreateFromXml (*xml);
    }
}

void MainHostWindow::scanForPlugins (juce::PropertiesFile& settings)
{
    const auto crashFile = crashedPluginsFileBeside (settings);
    auto list = std::make_unique<VelmorPluginListComponent> (formatManager, knownPluginList, crashFile, &settings);
    // Created without being put on the desktop, and kept until the destructor resets it.
    pluginListWindow = std::make_unique<PluginSplashListWindow> (*this, std::move (list));

    // The whole scan runs here, before the window shows: every format in the manager's order.
    pluginListWindow->getListComponent().scanEveryFormat();

    // A description made again replaces the listed one without a change message; the stored list
    // takes it too (written only when it differs), so the next start finds it up to date.
    changeListenerCallback (&knownPluginList);
}

void MainHostWindow::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Only the known plug-in list is stored; other broadcasters are ignored.
    if (source != &knownPluginList)
        return;

    auto* settings = getUserSettingsIfAvailable();
    if (settings == nullptr)
        return;

    // Saved whether or not XML could be made; saveIfNeeded writes only when a value changed.
    if (auto xml = knownPluginList.createXml())
        settings->setValue (pluginListKey, xml.get());
    settings->saveIfNeeded();
}

juce::PluginDescription MainHostWindow::getChosenType (int menuId) const
{
    // Ids from 1 are internal types, ids from knownPluginMenuIdBase index the plug-in list, and
    // anything else gives an empty description. With three internal types, id 2 gives
    // internalTypes[1] and knownPluginMenuIdBase + 4 gives pluginDescriptions[4].
    if (menuId >= 1 && menuId <= internalTypes.size())
        return internalTypes[menuId - 1];

    if (menuId >= knownPluginMenuIdBase && menuId - knownPluginMenuIdBase < pluginDescriptions.size())
        return pluginDescriptions[menuId - knownPluginMenuIdBase];

    return {};
}

juce::Array<juce::PluginDescription> MainHostWindow::getInternalTypesOffered() const
{
    // Empty once the document has gone.
    return graphHolder != nullptr ? internalTypes : juce::Array<juce::PluginDescription>();
}

//=======================================================================
MainHostWindow::PluginSplashListWindow::PluginSplashListWindow (MainHostWindow& ownerWindow,
                                                                std::unique_ptr<VelmorPluginListComponent> content)
    : DocumentWindow ("Available Plugins",
                      juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                      DocumentWindow::allButtons, false),
      owner (ownerWindow)
{
    // The window owns the list and resizes to fit it.
    setContentOwned (content.release(), true);
}

MainHostWindow::PluginSplashListWindow::~PluginSplashListWindow()
{
    // Deletes the owned list component while the window is still whole.
    clearContentComponent();
}

VelmorPluginListComponent& MainHostWindow::PluginSplashListWindow::getListComponent() const
{
    // Valid because the constructor set a VelmorPluginListComponent as content.
    return *static_cast<VelmorPluginListComponent*> (getContentComponent());
}

void MainHostWindow::updateMenu()
{
    menuItemsChanged();
}

void MainHostWindow::tryToQuitApplication (bool force)
{
    quitFlow.tryToQuitApplication (force);
}

void MainHostWindow::terminateApplication()
{
    quitFlow.terminate();
}

void MainHostWindow::sessionLoadedAtStart (const juce::File& file, bool loaded, bool writtenByNewerVersion)
{
    // The session guard learns whether the file loaded, and whether a newer version wrote it.
    if (loaded)
        quitFlow.sessionGuard.sessionLoaded (file, writtenByNewerVersion);
    else
        quitFlow.sessionGuard.sessionFailedToLoad (file);
}

bool MainHostWindow::hasSessionDocument() const
{
    // Callers check this before the session methods below, which use graphHolder->graph without
    // testing it.
    return graphHolder != nullptr && graphHolder->mainPluginPanel != nullptr && graphHolder->graph != nullptr;
}

juce::File MainHostWindow::getLastDocumentOpened()
{
    return graphHolder->graph->getLastDocumentOpened();
}

void MainHostWindow::setLastDocumentOpened (const juce::File& file)
{
    graphHolder->graph->setLastDocumentOpened (file);
}

void MainHostWindow::writeSettings()
{
    auto* settings = getUserSettingsIfAvailable();
    if (settings == nullptr || graphHolder == nullptr)
        return;

    auto& document = *graphHolder;
    // Options are gathered from the document, this window and the quit flow, then written
    // together.
    ShellOptions options;
    options.launchOnSystemStartup = document.launchOnSystemStartup;
    options.alwaysOnTop = document.alwaysOnTop;
    // Multiple plug-in windows count only while a plug-in panel exists.
    options.allowMultiplePluginWindows = document.mainPluginPanel != nullptr && GraphEditorPanel::multiplePluginWindows;
    options.enableInputMonitoring = enableInputMonitoring;
    options.showAudioEngineOverloadMessage = document.shouldShowAudioEngineOverloadDialog;
    options.dimWhenTalkBackIsEngaged = document.dimWhenTalkBackIsEngaged;
    options.showQuitMessage = quitFlow.state.showQuitMessage;
    options.showExplainerDialog = showExplainerDialog;
    options.automaticallyCheckForUpdates = document.automaticallyCheckForUpdates;
    options.write (*settings);

    if (document.audioRecorderComponent != nullptr)
        document.audioRecorderComponent->storeSettings (*settings);
}

int MainHostWindow::closePluginWindows()
{
    auto& windows = graphHolder->graph->pluginWindows;
    // Counted before closing, so the result is how many windows were open.
    const int count = windows.size();
    graphHolder->graph->closeAnyOpenPluginWindows (true);
    return count;
}

juce::Result MainHostWindow::saveSession (const juce::File& file)
{
    return graphHolder->graph->saveDocument (file);
}

void MainHostWindow::tearDownAudio()
{
    tearDownMixerAudio();
}

void MainHostWindow::tearDownMixerAudio()
{
    if (graphHolder == nullptr)
        return;

    auto& document = *graphHolder;
    // Order: the meter thread is told to exit and the device is closed and unhooked before any
    // panel goes, and the player loses its processor last.
    document.signalMeterThreadToExit();
    if (document.deviceManager != nullptr)
    {
        document.deviceManager->closeAudioDevice();
        document.deviceManager->removeAudioCallback (&document.graphPlayer);
        document.deviceManager->removeMidiInputDeviceCallback ({}, &document);
    }

    // The plug-in panels go while nothing runs the graph; their nodes stay with the session graph.
    // The monitor strips keep theirs until the mixer goes.
    if (document.mainPluginPanel != nullptr)
    {
        if (document.deviceManager != nullptr)
            document.deviceManager->removeChangeListener (&document);
        document.mainPluginPanel.reset();
    }
    // Bounded by both the fixed track count and the pool size: a count of 4 with two tracks resets
    // two panels.
    const auto dropPanels = [] (auto& pool, int count)
    {
        for (int i = 0; i < juce::jmin (count, pool.size()); ++i)
            pool[i]->pluginPanel.reset();
    };
    dropPanels (document.applicationTracks, GraphDocumentComponent::numApplicationTracks);
    dropPanels (document.inputTracks, GraphDocumentComponent::numInputTracks);
    if (document.samplerTrack != nullptr)
        document.samplerTrack->pluginPanel.reset();

    document.graphPlayer.setProcessor (nullptr);
}

void MainHostWindow::stopMessageLoop()
{
    juce::JUCEApplicationBase::quit();
}


void MainHostWindow::showQuitDialog (std::function<void()> onQuit)
{
    QuitDialog::showOver (*this, dimLayer, *this, std::move (onQuit));
}

QuitSession::Written MainHostWindow::saveSettingsNow()
{
    auto* settings = getUserSettingsIfAvailable();
    // Without a store nothing is written, and the reason says so.
    if (settings == nullptr)
        return { {}, "there is no settings store" };
    return QuitSession::saveSettings (*settings);
}

void MainHostWindow::showSaveFailed (const juce::File& file, const juce::String& reason, const QuitSession::Written& settings,
                                     std::function<void (bool)> onChoice)
{
    // The dialog's choice becomes a flag: true only for quitting without saving, false for every
    // other choice.
    QuitSaveFailedDialog::show (file, reason, settings, [onChoice = std::move (onChoice)] (QuitSaveFailedDialog::Choice choice)
                                { onChoice (choice == QuitSaveFailedDialog::quitWithoutSaving); }, this);
}

void MainHostWindow::reportFailedQuit (const juce::String& report)
{
    StandardError::say (report);
    // A failed quit exits with status 1 when an application object exists.
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->setApplicationReturnValue (1);
}

void MainHostWindow::setEnding (bool isEnding)
{
    // Nothing happens when the running application is not a PluginHostApp.
    if (auto* app = dynamic_cast<PluginHostApp*> (juce::JUCEApplicationBase::getInstance()))
        app->setEnding (isEnding);
}

std::optional<float> MainHostWindow::getApplicationScale() const
{
    // Empty once the document has gone; otherwise the document's scale.
    if (graphHolder == nullptr)
        return std::nullopt;
    return graphHolder->applicationScale;
}

void MainHostWindow::ensureDefaultStreamMixDevice()
{
    juce::StringArray names, uids;
    juce::Array<int> channels;
    juce::Array<bool> alive, hidden;
    juce::Array<juce::Time> created;
    // The driver list is read once; only names, UIDs and liveness decide the steps.
    graphHolder->getDriverNamesAndUIDsAndNumChannelsAndIsAlive (names, uids, channels, alive, hidden, created);

    // No answer is awaited: a missing driver leaves the window as it is.
    for (const auto& step : DefaultStreamMixDevice::stepsFor (names, uids, alive))
    {
        int numChannels = DefaultStreamMixDevice::numChannels;
        graphHolder->performDriverAction (step.name, step.uid, numChannels, (eDriverActions) step.action, 0.0);
    }
}
