#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// What the updater asks of the application: the interface scale and the monitor its dialog sizes
// against, the automatic-check option, the quit, the folder chooser, its message boxes and the user
// settings. The answers here are those without an application (scale 1, the main monitor, no
// option, no settings, the message loop stopped); the application installs its own
// (ApplicationUpdaterHost) as it is made, and tests install a recorder. The answers are asked on the
// message thread; a handle from get() keeps its host alive, so one held past the application's end
// (a posted box, a thread's last words) meets the answers without an application, never freed memory.
class UpdaterHost
{
public:
    virtual ~UpdaterHost() = default;

    // The mixer document's interface scale / 100; 1 without one.
    virtual float getInterfaceScale();
    // The user area of the monitor showing the mixer document; without one, the main monitor's.
    virtual juce::Rectangle<int> getMonitorUserArea();
    // The mixer document's automatic-update-check option; nothing without one.
    virtual void setAutomaticVersionCheckingEnabled (bool enabled);
    // The quit after an installer was opened: the main window's quit flow, already confirmed, or
    // the message loop stopped when there is no main window.
    virtual void quitApplication();
    // The native folder chooser, run synchronously; an empty file when the user cancels.
    virtual juce::File chooseFolder (const juce::String& title, const juce::File& start);
    // The framework's asynchronous message box with its default button.
    virtual void showMessageBox (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message);
    // The user settings store, or null while there is none.
    virtual juce::PropertiesFile* getUserSettings() { return nullptr; }

    // The user setting's text, or the default when there is no settings store. The settings are the
    // application's, also while a test replaces the other answers.
    static juce::String readSetting (const juce::String& key, const juce::String& defaultValue = {});
    // The application's settings file; none without a settings store.
    static juce::File settingsFile();

    // A test's replacement, else the application's, else the answers without an application.
    static std::shared_ptr<UpdaterHost> get();
    // The application's answers while it lives; null takes them out.
    static void setApplicationHost (std::shared_ptr<UpdaterHost> application);
    // The test keeps the replacement alive while it is in place; null puts the application's own back.
    static void setForTesting (UpdaterHost* replacement);
};
