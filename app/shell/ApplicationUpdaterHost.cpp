/*
 * Answers the updater's questions through the application's main window and settings. Each answer
 * falls back to the UpdaterHost default, or to null, once app has been cleared or no main window
 * exists.
 */
#include "shell/ApplicationUpdaterHost.h"

#include "mixer/GraphDocumentComponent.h"
#include "shell/HostStartup.h"
#include "shell/MainHostWindow.h"

ApplicationUpdaterHost::ApplicationUpdaterHost (PluginHostApp& application)
    : app (&application)
{
}

namespace
{
GraphDocumentComponent* mixerDocumentOf (PluginHostApp* app)
{
    return app != nullptr && app->mainWindow != nullptr ? app->mainWindow->graphHolder.get() : nullptr;
}
} // namespace

float ApplicationUpdaterHost::getInterfaceScale()
{
    if (auto* document = mixerDocumentOf (app))
        return document->applicationScale / 100.0f;
    return UpdaterHost::getInterfaceScale();
}

juce::Rectangle<int> ApplicationUpdaterHost::getMonitorUserArea()
{
    if (auto* document = mixerDocumentOf (app))
        return document->getParentMonitorArea();
    return UpdaterHost::getMonitorUserArea();
}

void ApplicationUpdaterHost::setAutomaticVersionCheckingEnabled (bool enabled)
{
    if (app != nullptr)
        app->setAutomaticVersionCheckingEnabled (enabled);
}

void ApplicationUpdaterHost::quitApplication()
{
    if (app != nullptr && app->mainWindow != nullptr)
        app->mainWindow->tryToQuitApplication (true);
    else
        UpdaterHost::quitApplication();
}

juce::PropertiesFile* ApplicationUpdaterHost::getUserSettings()
{
    // Null once the application has ended.
    return app != nullptr ? app->getUserSettings() : nullptr;
}
