#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/EngineHost.h"
#include "shell/CustomComponentBoundsConstrainer.h"
#include "shell/DialogDimLayer.h"
#include "shell/QuitDialog.h"
#include "shell/QuitFlow.h"

#include <memory>
#include <optional>

class GraphDocumentComponent;
class VelmorPluginListComponent;

// The application's top-level window. So far it holds the plug-in hosting side: the plug-in
// formats, the known plug-in list (restored from the settings, filled by the start-up scan and
// stored on every change), the system's own menu plug-ins, the descriptions behind the last
// plug-in menu, the menu's sort order, and the mixer document it shows.
class MainHostWindow : public juce::DocumentWindow,
                       public juce::MenuBarModel,
                       public juce::ApplicationCommandTarget,
                       public juce::ChangeListener,
                       public CustomComponentBoundsConstrainer::Listener,
                       public PluginMenuSource,
                       private QuitFlow::Target,
                       private QuitDialog::Host
{
public:
    // The framework's first menu id of a known-plug-in menu.
    static constexpr int knownPluginMenuIdBase = 0x324503f4;
    // The stored number of the setting "pluginSortMethod" when there is none.
    static constexpr auto defaultPluginSortMethod = (juce::KnownPluginList::SortMethod) 3;
    // The settings key of the known plug-in list (the crash file beside the settings file: PluginStart.h).
    static constexpr const char* pluginListKey = "pluginList";

    MainHostWindow();
    ~MainHostWindow() override;

    // The description behind a plug-in menu id: 1..n the system's own plug-ins, from the known-plug-in
    // base the last menu's descriptions; anything else gives an empty description.
    juce::PluginDescription getChosenType (int menuId) const override;

    // The slots' plug-in menu: the system's own plug-ins while the window shows a mixer, the known
    // plug-ins in the stored sort order.
    juce::Array<juce::PluginDescription> getInternalTypesOffered() const override;
    juce::KnownPluginList& getKnownPlugins() override { return knownPluginList; }
    juce::KnownPluginList::SortMethod getPluginSortMethod() const override { return pluginSortMethod; }
    juce::Array<juce::PluginDescription>& getListedPlugins() override { return pluginDescriptions; }

    // Stores the known plug-in list under "pluginList" and saves the settings at once.
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    // The hidden window that owns the plug-in list component and its last scan.
    class PluginSplashListWindow;
    PluginSplashListWindow* getPluginListWindow() const noexcept { return pluginListWindow.get(); }

    // Rebuilds the menu bar after device and sample-rate changes.
    void updateMenu() override;

    // Every quit request; force: the quit is already confirmed (the updater after it opened an installer).
    void tryToQuitApplication (bool force);
    // The system ends the program (SIGTERM): saves without asking; what cannot be written is told on
    // standard error and the exit status is 1.
    void terminateApplication();
    // The quit's last step before the loop stops: meters' threads, the audio device, the player's
    // callback, the main panel and the application, input and soundboard strips' panels, the graph.
    void tearDownMixerAudio();
    // The start-up's session: the quit keeps a file this run could not load from being overwritten,
    // and a copy of one written by a newer version.
    void sessionLoadedAtStart (const juce::File& file, bool loaded, bool writtenByNewerVersion = false);

    // Options read at construction and written by the quit ("enableInputMonitoring", "showQuitMessage").
    bool enableInputMonitoring = true;
    // Global hot keys: makes the keyboard tap once (a failure is retried by the next call) and
    // switches it with enableInputMonitoring. Message thread.
    void createEventTap();
    // The tap's port and its run-loop source: null until made, then kept.
    struct __CFMachPort* eventTap = nullptr;
    struct __CFRunLoopSource* eventTapSource = nullptr;
    // Show the how-to page when an application strip is added ("showExplainerDialog").
    bool showExplainerDialog = true;
    bool showQuitMessage() const noexcept { return quitFlow.state.showQuitMessage; }
    QuitFlow quitFlow { *this };
    DialogDimLayer dimLayer { true };

    // The window's own commands; every other command of its table is the mixer's.
    enum WindowCommandIds : juce::CommandID
    {
        checkForUpdatesCommand = 0x30004,
        hideCommand = 0x30005,
        hideOthersCommand = 0x30006,
        aboutCommand = 0x30300,
        allWindowsForwardCommand = 0x30400
    };
    // The application's commands, then the window's 205 in their fixed order.
    void getAllCommands (juce::Array<juce::CommandID>& ids) override;
    // Names follow the strips' current names; ids outside the table are the application's.
    void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) override;
    // The window's five commands here; the rest through the mixer (echoed to the remote
    // controllers), and what the mixer does not know to the application.
    bool perform (const InvocationInfo& info) override;
    juce::ApplicationCommandTarget* getNextCommandTarget() override;

    // "Settings" and "Windows", built afresh whenever the bar asks; every item carries its action.
    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int index, const juce::String& name) override;
    void menuItemSelected (int, int) override {}
    void menuBarActivated (bool) override {}
    juce::PopupMenu getMenuForSettings();
    juce::PopupMenu getMenuForWindows();
    // The maker's support page that "Help..." opens.
    static juce::String supportPageAddress();

    // Size limits and aspect ratio from the mixer's baseWidth, then the mixer's scale from the window's
    // width against the width the mixer had (per cent, rounded).
    void updateWindowSize (int oldBaseWidth);
    // Before the window first shows: moved into its screen's work area, at the largest whole percent
    // of the mixer's scale that fits there when the session's scale does not.
    void startInsideWorkArea();

    // Closing hides the window (the process keeps running); both clear isWindowShown.
    void closeButtonPressed() override;
    void minimiseButtonPressed() override;
    // Becoming the active window sets isWindowShown.
    void activeWindowStatusChanged() override;
    // Shown or brought forward: the alerts that belong to the window go above it again.
    void visibilityChanged() override;
    void broughtToFront() override;
    // True while the window is shown to the user; the mixer's meters run only then.
    bool isWindowShown = false;

    // No frame of its own: the window is the mixer (below its menu bar), so the mixer's scale is the
    // window's width over the mixer's design width and does not creep by a border at every start.
    juce::BorderSize<int> getBorderThickness() override { return {}; }
    // The resizer corner follows the mixer's scale.
    void resized() override;
    // After an interactive resize the menus and the toolbar show the new scale.
    void resizeStart() override {}
    void resizeEnd() override;
    CustomComponentBoundsConstrainer constrainer;

    // Opens the virtual devices dialog, one at a time; the dialog clears the flag when it goes.
    void showVirtualDriversSetup();
    bool virtualDriversDialogIsOpen = false;
    // The settings dialogs. The four guarded ones open once at a time; their content clears the flag
    // when it goes. The two remote-control dialogs borrow their channel's panel.
    void showKeyMappingsDialog();
    void restoreKeyMappings();
    void showMidiSettings();
    void showRecordSettingsDialog();
    void showOscSettingsDialog();
    void showStreamDeckWebSocketSettingsDialog();
    bool keyMappingsDialogOpen = false;
    bool midiSettingsDialogOpen = false;
    bool recordSettingsDialogOpen = false;

    // The splash window with "About...", closing itself after 20 s or at a click.
    void showAboutWindow();


    std::unique_ptr<GraphDocumentComponent> graphHolder;
    juce::AudioPluginFormatManager formatManager;
    juce::KnownPluginList knownPluginList;
    juce::Array<juce::PluginDescription> internalTypes;
    juce::Array<juce::PluginDescription> pluginDescriptions;
    juce::KnownPluginList::SortMethod pluginSortMethod = defaultPluginSortMethod;

private:
    // The quit's view of the window and its document.
    bool hasSessionDocument() const override;
    juce::File getLastDocumentOpened() override;
    void setLastDocumentOpened (const juce::File&) override;
    void writeSettings() override;
    int closePluginWindows() override;
    juce::Result saveSession (const juce::File&) override;
    void tearDownAudio() override;
    void stopMessageLoop() override;
    void showQuitDialog (std::function<void()> onQuit) override;
    QuitSession::Written saveSettingsNow() override;
    void showSaveFailed (const juce::File&, const juce::String& reason, const QuitSession::Written& settings,
                         std::function<void (bool)> onChoice) override;
    void reportFailedQuit (const juce::String& report) override;
    void setEnding (bool isEnding) override;

    std::optional<float> getApplicationScale() const override;
    void setQuitDialogShowing (bool showing) override { quitFlow.state.quitDialogShowing = showing; }
    void setShowQuitMessage (bool show) override { quitFlow.state.showQuitMessage = show; }

    // "All Windows Forward": every other window behind this one, which goes to (0, 0) at the mixer's
    // width and 499 before the mixer's scale sizes it again.
    void bringAllWindowsForward();
    // "Hide Others": asks the workspace to hide the other applications.
    void hideOtherApplications();
    // The mixer's executor with the window's arguments; false for a command it does not apply.
    bool performThroughMixer (const InvocationInfo& info);
    // The Settings menu's actions that do more than flip one flag.
    void toggleAlwaysOnTop();
    void toggleInputMonitoring();
    void confirmAndDeleteAllUserDevices();

    // The default stream-mix device exists in the driver, carries its name and is on.
    void ensureDefaultStreamMixDevice();
    // Size rules, the resizer and dragging by the mixer's title, outputs and sample-rate bars.
    void setUpFrame();
    // The window's last words to the settings: device options, key and MIDI mappings, launch agent,
    // visible strips.
    void storeSettingsOnClose (juce::PropertiesFile&);
    juce::Array<juce::Component*> dragHandles() const;
    void restoreKnownPluginList (juce::PropertiesFile&);
    void scanForPlugins (juce::PropertiesFile&);

    std::unique_ptr<PluginSplashListWindow> pluginListWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainHostWindow)
};

// Titled "Available Plugins"; never shown, so it is not put on the desktop (where every window runs a
// repaint timer of its own). It owns the list component.
class MainHostWindow::PluginSplashListWindow final : public juce::DocumentWindow
{
public:
    PluginSplashListWindow (MainHostWindow& owner, std::unique_ptr<VelmorPluginListComponent> content);
    ~PluginSplashListWindow() override;

    VelmorPluginListComponent& getListComponent() const;

private:
    MainHostWindow& owner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginSplashListWindow)
};
