/*
 * Gives the updater its host answers. A process-wide record holds a test's replacement and the
 * application's host behind one mutex. get() returns the first of these that is set, else a
 * never-released host whose answers are the defaults here, as though no application existed.
 * Settings are always read through the application's host, even while a test replacement answers
 * the rest.
 */
#include "updater/UpdaterHost.h"

#include <mutex>

namespace
{
// Swapped and copied under the lock; the hosts themselves are used outside it.
struct Installed
{
    std::mutex lock;
    std::shared_ptr<UpdaterHost> replacement, application;

    std::shared_ptr<UpdaterHost> applicationHost()
    {
        const std::lock_guard<std::mutex> hold (lock);
        return application;
    }
};

Installed& installed()
{
    static Installed instance;
    return instance;
}
} // namespace

float UpdaterHost::getInterfaceScale()
{
    return 1.0f;
}

juce::Rectangle<int> UpdaterHost::getMonitorUserArea()
{
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->userArea;
    // An empty rectangle when there is no primary display; sizeFor then gives the dialog a zero
    // size.
    return {};
}

void UpdaterHost::setAutomaticVersionCheckingEnabled (bool) {}

void UpdaterHost::quitApplication()
{
    juce::MessageManager::getInstance()->stopDispatchLoop();
}

juce::File UpdaterHost::chooseFolder (const juce::String& title, const juce::File& start)
{
    // The last argument asks for the native chooser; browseForDirectory blocks until the user
    // picks a folder or cancels.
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
    const auto application = installed().applicationHost();
    if (auto* settings = application != nullptr ? application->getUserSettings() : nullptr)
        return settings->getValue (key, defaultValue);
    return defaultValue;
}

juce::File UpdaterHost::settingsFile()
{
    const auto application = installed().applicationHost();
    if (auto* settings = application != nullptr ? application->getUserSettings() : nullptr)
        return settings->getFile();
    return {};
}

std::shared_ptr<UpdaterHost> UpdaterHost::get()
{
    // Created once and never released, so a handle given out while there is no application stays
    // valid to the end of the process.
    static const auto withoutApplication = std::make_shared<UpdaterHost>();
    auto& hosts = installed();
    const std::lock_guard<std::mutex> hold (hosts.lock);
    if (hosts.replacement != nullptr)
        return hosts.replacement;
    if (hosts.application != nullptr)
        return hosts.application;
    return withoutApplication;
}

void UpdaterHost::setApplicationHost (std::shared_ptr<UpdaterHost> application)
{
    auto& hosts = installed();
    const std::lock_guard<std::mutex> hold (hosts.lock);
    hosts.application.swap (application);
    // The one taken out ends outside the lock, when its last holder lets it go.
}

void UpdaterHost::setForTesting (UpdaterHost* host)
{
    // Not owned: the test's own object.
    std::shared_ptr<UpdaterHost> replacement (host, [] (UpdaterHost*) {});
    auto& hosts = installed();
    const std::lock_guard<std::mutex> hold (hosts.lock);
    // The no-op deleter means clearing or replacing this pointer never deletes the test's object.
    hosts.replacement = host != nullptr ? std::move (replacement) : nullptr;
}
