#include "shell/HostStartup.h"

#include "mixer/GraphDocumentComponent.h"
#include "shell/MainHostWindow.h"
#include "shell/OptionValues.h"
#include "system/HomeFolder.h"
#include "updater/jucer_AutoUpdater.h"

PluginHostApp::PluginHostApp() = default;

PluginHostApp::~PluginHostApp()
{
    cancelPendingUpdate();
    mainWindow.reset();
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &lookAndFeel)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

void PluginHostApp::initialise (const juce::String&)
{
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    createSettingsStore();
}

void PluginHostApp::handleAsyncUpdate()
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
    document.updateWindowSize (true);

    if (document.mainPluginPanel != nullptr)
    {
        const juce::PropertySet defaults;
        const juce::PropertySet* settings = getUserSettingsIfAvailable();
        document.setAutomaticallyCheckForUpdates (OptionValues::readAutomaticallyCheckForUpdates (settings != nullptr ? *settings : defaults));
        if (document.automaticallyCheckForUpdates)
            LatestVersionCheckerAndUpdater::startCheck (true);
    }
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
    mainWindow.reset();
    appProperties.reset();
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
