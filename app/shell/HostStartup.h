#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "base/ApplicationIdentity.h"
#include "base/DarkModeInternalListener.h"
#include "engine/EngineHost.h"
#include "shell/VelmorLookAndFeel.h"

#include <memory>

class ApplicationUpdaterHost;
class MainHostWindow;
class SplashScreenMovie;
namespace pravel::platform
{
class InstanceHandoverListener;
class InstanceHandoverServer;
class UserInstanceLock;
class MainMenuBar;
class SimulatedAudioSystem;
class ScopedMessageLoopRunLoopHook;
class SystemQuitSignals;
} // namespace pravel::platform

// The application object. So far it carries the settings store, the main window and the
// dark-mode state; it is the engine's host, which the lower folders are handed.
class PluginHostApp : public juce::JUCEApplication,
                      public EngineHost,
                      private juce::AsyncUpdater
{
public:
    static constexpr const char* applicationName = ApplicationIdentity::name;
    static constexpr const char* applicationVersion = ApplicationIdentity::version;

    PluginHostApp();
    ~PluginHostApp() override;

    const juce::String getApplicationName() override { return applicationName; }
    const juce::String getApplicationVersion() override { return applicationVersion; }
    // One instance per user: initialise takes the user's own lock, because the framework's is
    // machine-wide on this platform. A second start hands its command line over and ends.
    bool moreThanOneInstanceAllowed() override { return true; }

    // The audio system (its world chosen), settings store, main window, MIDI mappings, the system's
    // quit signals and the hand-over from a second start; then the second stage is posted.
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    // The main window's quit flow; without a window the message loop stops at once. A request made
    // before the second stage ran waits for it, so the quit never saves a mixer that has not yet
    // opened the user's session and options.
    void systemRequestedQuit() override;
    // The system ends the program (SIGTERM): the quit flow saves without asking and tells on
    // standard error what it could not write. Waits for the second stage as a quit request does.
    void systemRequestedTermination();
    // Commands invoked while no window of the application has the focus (the global key watch, a
    // dialog in front) still reach the main window's table.
    juce::ApplicationCommandTarget* getNextCommandTarget() override;
    // A second start: the running window comes to the front, shown again when it was hidden.
    void anotherInstanceStarted (const juce::String& commandLine) override;
    // The quit is under way, or given up: a second start meanwhile waits for this one to end.
    void setEnding (bool isEnding);

    // Posts the second start-up stage behind every message already queued.
    void handleAsyncUpdate() override;
    // The second stage: the session (or the defaults), the stored options, the window size, then the
    // device part (routing up, audio started, default devices, capture listeners), and the window shows.
    void runSecondStartupStage();
    // The device part of the second stage.
    void startAudio();

    // Sets the mixer document's automatic-update-check option and refreshes the menus; nothing
    // without a main window or when the option already has that value.
    void setAutomaticVersionCheckingEnabled (bool enabled);

    // ~/Library/Preferences/PRAVEL.settings, saved 3 s after a change. A file there that does not
    // read is kept aside first (and said so on standard error), since the store would write over it.
    void createSettingsStore();

    // The engine's host: the settings store, the main window's plug-ins (none without a window) and
    // the colour mode.
    juce::PropertiesFile* getUserSettings() override;
    PluginMenuSource* getPluginMenuSource() override;
    bool isDarkModeOn() const override { return isDarkMode; }
    void addDarkModeListener (DarkModeInternalListener* listener) override { darkModeListeners.add (listener); }
    void removeDarkModeListener (DarkModeInternalListener* listener) override { darkModeListeners.remove (listener); }

    std::unique_ptr<juce::ApplicationProperties> appProperties;
    std::unique_ptr<MainHostWindow> mainWindow;

    // The colour mode last applied; drawing code and new dark-mode listeners read it.
    bool isDarkMode = false;
    // Non-owning; a listener joins once and is told, the one added last first.
    juce::ListenerList<DarkModeInternalListener> darkModeListeners;
    // The application's look-and-feel, the framework's default from start-up on. Built after the
    // list, which it joins first.
    VelmorLookAndFeel lookAndFeel;

    // The application's commands and their key mappings; null until initialise.
    std::unique_ptr<juce::ApplicationCommandManager> commandManager;

    // Set by initialise when the command line is exactly the background switch.
    bool startedInBackground = false;
    // The start-up splash until the second stage hands it its closing time; it deletes itself.
    juce::Component::SafePointer<SplashScreenMovie> splashWindow;
    juce::StringArray commandLineParameters;

private:
    // The updater's answers from this application, installed from construction to destruction.
    std::shared_ptr<ApplicationUpdaterHost> updaterHost;

    // The world the program's audio runs on, chosen once at start-up, with the workspace following
    // the applications that start and quit in it. Outlives the main window.
    std::unique_ptr<pravel::platform::SimulatedAudioSystem> audioSystem;
    std::unique_ptr<pravel::platform::ScopedMessageLoopRunLoopHook> runLoopHook;
    enum class PendingQuit
    {
        none,
        ask,
        terminate
    };
    // From initialise until the second stage has run (or could not): a quit request waits.
    bool secondStagePending = false;
    PendingQuit pendingQuit = PendingQuit::none;
    void finishSecondStage();
    // False when an unreadable settings file could not be moved aside: nothing is saved over it.
    bool settingsMaySave = true;

    std::unique_ptr<pravel::platform::SystemQuitSignals> quitSignals;
    std::unique_ptr<pravel::platform::UserInstanceLock> instanceLock;
    std::unique_ptr<pravel::platform::InstanceHandoverListener> handoverListener;
    std::unique_ptr<pravel::platform::InstanceHandoverServer> handoverServer;
    // The window's own menu bar with the quit command.
    std::unique_ptr<pravel::platform::MainMenuBar> menuBar;
};

// The running application object.
PluginHostApp& getApp();

// The running application object, or null when engine parts run without one (tools, tests).
PluginHostApp* getAppIfAvailable();

// The user settings of the running application, or null when there is no application or store
// (tools and tests that run engine parts on their own).
juce::PropertiesFile* getUserSettingsIfAvailable();
