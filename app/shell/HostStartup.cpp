#include "shell/HostStartup.h"

#include "system/HomeFolder.h"

void PluginHostApp::initialise (const juce::String&)
{
    createSettingsStore();
}

void PluginHostApp::shutdown()
{
    appProperties.reset();
}

void PluginHostApp::createSettingsStore()
{
    juce::PropertiesFile::Options options;
    options.applicationName = applicationName;
    options.filenameSuffix = "settings";
    // An absolute folder name places the file under the (redirectable) home folder on every platform.
    options.folderName = juce::String (pravel::platform::pathInHome ("Library/Preferences"));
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

juce::PropertiesFile* getUserSettingsIfAvailable()
{
    if (auto* app = dynamic_cast<PluginHostApp*> (juce::JUCEApplication::getInstance()))
        if (app->appProperties != nullptr)
            return app->appProperties->getUserSettings();

    return nullptr;
}
