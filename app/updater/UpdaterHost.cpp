#include "updater/UpdaterHost.h"

#include <atomic>

namespace
{
std::atomic<UpdaterHost*> replacement { nullptr };
std::atomic<UpdaterHost*> applicationHost { nullptr };
} // namespace

float UpdaterHost::getInterfaceScale()
{
    return 1.0f;
}

juce::Rectangle<int> UpdaterHost::getMonitorUserArea()
{
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->userArea;
    return {};
}

void UpdaterHost::setAutomaticVersionCheckingEnabled (bool) {}

void UpdaterHost::quitApplication()
{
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
    auto* application = applicationHost.load();
    if (auto* settings = application != nullptr ? application->getUserSettings() : nullptr)
        return settings->getValue (key, defaultValue);
    return defaultValue;
}

UpdaterHost& UpdaterHost::get()
{
    static UpdaterHost withoutApplication;
    if (auto* installed = replacement.load())
        return *installed;
    if (auto* application = applicationHost.load())
        return *application;
    return withoutApplication;
}

void UpdaterHost::setApplicationHost (UpdaterHost* application)
{
    applicationHost.store (application);
}

void UpdaterHost::setForTesting (UpdaterHost* host)
{
    replacement.store (host);
}
