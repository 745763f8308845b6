#include "updater/UpdaterHost.h"

#include "mixer/GraphDocumentComponent.h"
#include "shell/HostStartup.h"
#include "shell/MainHostWindow.h"

#include <atomic>

namespace
{
std::atomic<UpdaterHost*> replacement { nullptr };

GraphDocumentComponent* mixerDocument()
{
    if (auto* app = getAppIfAvailable(); app != nullptr && app->mainWindow != nullptr)
        return app->mainWindow->graphHolder.get();
    return nullptr;
}
} // namespace

float UpdaterHost::getInterfaceScale()
{
    if (auto* document = mixerDocument())
        return document->applicationScale / 100.0f;
    return 1.0f;
}

juce::Rectangle<int> UpdaterHost::getMonitorUserArea()
{
    if (auto* document = mixerDocument())
        return document->getParentMonitorArea();
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->userArea;
    return {};
}

void UpdaterHost::setAutomaticVersionCheckingEnabled (bool enabled)
{
    if (auto* app = getAppIfAvailable())
        app->setAutomaticVersionCheckingEnabled (enabled);
}

void UpdaterHost::quitApplication()
{
    if (auto* app = getAppIfAvailable(); app != nullptr && app->mainWindow != nullptr)
        app->mainWindow->tryToQuitApplication (true);
    else
        juce::MessageManager::getInstance()->stopDispatchLoop();
}

juce::File UpdaterHost::chooseFolder (const juce::String& title, const juce::File& start)
{
    juce::FileChooser chooser (title, start, {}, true);
    if (chooser.browseForDirectory())
        return chooser.getResult();
    return {};
}

void UpdaterHost::showMessageBox (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync (icon, title, message);
}

juce::String UpdaterHost::readSetting (const juce::String& key, const juce::String& defaultValue)
{
    if (auto* settings = getUserSettingsIfAvailable())
        return settings->getValue (key, defaultValue);
    return defaultValue;
}

UpdaterHost& UpdaterHost::get()
{
    static UpdaterHost application;
    if (auto* installed = replacement.load())
        return *installed;
    return application;
}

void UpdaterHost::setForTesting (UpdaterHost* host)
{
    replacement.store (host);
}
