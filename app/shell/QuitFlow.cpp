/*
 * Runs each quit request past QuitFlowState first. When the state says to ask, the dialog's quit
 * action confirms on a later message and calls back in, and that second call proceeds. Proceeding
 * marks the program as ending, picks and remembers the session file and writes the settings. It
 * then closes plug-in windows and modal components, and if there were any it returns after
 * creating an AsyncQuitRetrier. Once nothing is left open it saves the session through the guard
 * and finishes. When the save fails it reports on standard error if terminating, and otherwise
 * lets the user choose.
 */
#include "shell/QuitFlow.h"

#include "shell/AsyncQuitRetrier.h"

QuitFlow::QuitFlow (Target& targetToUse) : target (targetToUse)
{
}

QuitFlow::~QuitFlow() = default;

void QuitFlow::terminate()
{
    // Marks the state confirmed and terminating, so the request proceeds and a failed save is
    // reported instead of asked about.
    state.terminate();
    tryToQuitApplication (true);
}

void QuitFlow::tryToQuitApplication (bool force)
{
    switch (state.request (force))
    {
        case QuitFlowState::Step::ignore:
            return;

        case QuitFlowState::Step::showDialog:
        {
            // Weak, so the deferred confirm does nothing once the flow is gone.
            juce::WeakReference<QuitFlow> self (this);
            target.showQuitDialog ([self]
                                   {
                                       // Deferred to a later message, so the dialog's click
                                       // handler returns before the quit goes on.
                                       juce::MessageManager::callAsync ([self]
                                                                        {
                                                                            if (auto* flow = self.get())
                                                                            {
                                                                                flow->state.confirm();
                                                                                flow->tryToQuitApplication (false);
                                                                            }
                                                                        });
                                   });
            return;
        }

        case QuitFlowState::Step::proceed:
            break;
    }

    target.setEnding (true);

    juce::File sessionFile;
    juce::String folderProblem;
    if (target.hasSessionDocument())
    {
        const auto last = target.getLastDocumentOpened();
        // Also fills folderProblem when the default folder could not be made; that reason is used
        // before any save is tried.
        sessionFile = QuitSession::fileToSave (last, &folderProblem);
        if (sessionFile != last)
            target.setLastDocumentOpened (sessionFile);
    }

    target.writeSettings();

    // The settings are written before this check, so they reach the store even when this pass
    // returns early.
    if (target.hasSessionDocument() && target.closePluginWindows() > 0)
    {
        // Let the editors' pending messages run before their plug-ins go.
        new AsyncQuitRetrier();
        return;
    }

    auto& modal = *juce::ModalComponentManager::getInstance();
    if (const int count = modal.getNumModalComponents(); count > 0)
    {
        // Index 0 each time: leaving its modal state takes a component out of the active list, so
        // the next one moves up. count is read once.
        for (int i = 0; i < count; ++i)
            if (auto* c = modal.getModalComponent (0))
                c->exitModalState (0);
        new AsyncQuitRetrier();
        return;
    }

    if (target.hasSessionDocument())
    {
        // The reason of the first step that failed.
        juce::String reason = folderProblem;
        if (reason.isEmpty())
        {
            // The guard runs first, so a failed-to-load or newer-version file is kept before the
            // save replaces it. A failed save is then described by probing the file.
            if (const auto kept = sessionGuard.prepareToSave (sessionFile); kept.failed())
                reason = kept.getErrorMessage();
            else if (target.saveSession (sessionFile).failed())
                reason = QuitSession::describeWriteFailure (sessionFile);
        }

        if (reason.isNotEmpty())
        {
            // The settings reach the disk before anyone is told about them.
            const auto settings = target.saveSettingsNow();
            // Terminating: nobody can answer, so the report goes out and the program ends without
            // the session saved.
            if (state.terminating)
            {
                target.reportFailedQuit (QuitSession::describeUnsaved (sessionFile, reason, settings));
                finish();
                return;
            }

            // The user decides about the session.
            juce::WeakReference<QuitFlow> self (this);
            // Going back only clears the ending flag. The state stays confirmed, so the next
            // request skips the quit dialog.
            target.showSaveFailed (sessionFile, reason, settings, [self] (bool quitWithoutSaving)
                                   {
                                       if (auto* flow = self.get(); flow != nullptr)
                                       {
                                           if (quitWithoutSaving)
                                               flow->finish();
                                           else
                                               flow->target.setEnding (false);
                                       }
                                   });
            return;
        }
    }

    finish();
}

void QuitFlow::finish()
{
    // The audio side is torn down before the message loop stops.
    target.tearDownAudio();
    target.stopMessageLoop();
}
