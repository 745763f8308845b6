#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What the updater asks of the application: the interface scale and the monitor its dialog sizes
// against, the automatic-check option, the quit, the folder chooser and its message boxes. The
// application's own answers by default; tests install a recorder.
class UpdaterHost
{
public:
    virtual ~UpdaterHost() = default;

    // The mixer document's interface scale / 100; 1 without a main window.
    virtual float getInterfaceScale();
    // The user area of the monitor showing the mixer document; without a main window, the main one's.
    virtual juce::Rectangle<int> getMonitorUserArea();
    // PluginHostApp::setAutomaticVersionCheckingEnabled.
    virtual void setAutomaticVersionCheckingEnabled (bool enabled);
    // The quit after an installer was opened: the main window's quit flow, already confirmed, or
    // the message loop stopped when there is no main window.
    virtual void quitApplication();
    // The native folder chooser, run synchronously; an empty file when the user cancels.
    virtual juce::File chooseFolder (const juce::String& title, const juce::File& start);
    // The framework's asynchronous message box with its default button.
    virtual void showMessageBox (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message);

    // The user setting's text, or the default when there is no settings store.
    static juce::String readSetting (const juce::String& key, const juce::String& defaultValue = {});

    static UpdaterHost& get();
    // Null puts the application's own back.
    static void setForTesting (UpdaterHost* replacement);
};
