#pragma once

#include "shell/QuitFlowState.h"
#include "shell/QuitSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Every quit request goes through here: ask when the user wants that, write the settings, close
// plug-in windows and dialogs (and retry a moment later when there were any), save the session
// without asking, tear the audio side down and stop the message loop. When the save fails the user
// is told which file and why and whether the settings reached the disk, and chooses to quit without
// saving or to go back. When the system terminates the program nobody is asked: what could not be
// written goes to standard error and the program ends with a failure status.
class QuitFlow
{
public:
    // What the flow needs of the main window and its mixer document.
    class Target
    {
    public:
        virtual ~Target() = default;
        // The session document exists (the mixer document has its main plug-in panel).
        virtual bool hasSessionDocument() const = 0;
        virtual juce::File getLastDocumentOpened() = 0;
        virtual void setLastDocumentOpened (const juce::File&) = 0;
        // The options and the recording settings into the settings store.
        virtual void writeSettings() = 0;
        // Closes every open plug-in editor window; how many there were.
        virtual int closePluginWindows() = 0;
        virtual juce::Result saveSession (const juce::File&) = 0;
        // Meters, device, player, MIDI callback, panels: the audio side, in its order.
        virtual void tearDownAudio() = 0;
        virtual void stopMessageLoop() = 0;
        // Opens the quit dialog and runs it; the dialog's quit action is onQuit.
        virtual void showQuitDialog (std::function<void()> onQuit) = 0;
        // The settings store to disk now.
        virtual QuitSession::Written saveSettingsNow() = 0;
        // Tells the user the save failed and what became of the settings; onChoice gets the answer later.
        virtual void showSaveFailed (const juce::File& file, const juce::String& reason, const QuitSession::Written& settings,
                                     std::function<void (bool quitWithoutSaving)> onChoice) = 0;
        // A terminated program that could not write everything: the report on standard error, and
        // the exit status a failure.
        virtual void reportFailedQuit (const juce::String& report) = 0;
        // The quit is under way (true), or given up after all (false): a start meanwhile waits for
        // this program to end instead of being handed over to it.
        virtual void setEnding (bool) {}
    };

    explicit QuitFlow (Target& target);
    ~QuitFlow();

    // force: the updater after it started an installer (never asks).
    void tryToQuitApplication (bool force);
    // The system ends the program (SIGTERM): saves without asking, and never waits for an answer.
    void terminate();

    QuitFlowState state;
    // Told by the start-up which session it loaded or failed to load.
    SessionFileGuard sessionGuard;

private:
    void finish();

    Target& target;

    JUCE_DECLARE_WEAK_REFERENCEABLE (QuitFlow)
    JUCE_DECLARE_NON_COPYABLE (QuitFlow)
};
