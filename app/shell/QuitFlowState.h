#pragma once

// The first step of a quit request: whether to ask, to go on, or to do nothing. The main window
// keeps one of these for its whole life.
struct QuitFlowState
{
    enum class Step
    {
        proceed,    // save and quit
        showDialog, // ask first; the dialog's quit action confirms
        ignore      // the dialog is already up
    };

    bool quitDialogShowing = false;
    bool quitConfirmed = false;
    bool showQuitMessage = true; // "showQuitMessage"
    // The system ends the program (SIGTERM): nobody answers a dialog, and whatever cannot be
    // written is told on standard error.
    bool terminating = false;

    // A forced request (the updater after it started an installer) never asks.
    Step request (bool force)
    {
        if (force)
            quitConfirmed = true;

        if (quitConfirmed)
            return Step::proceed;
        if (quitDialogShowing)
            return Step::ignore;
        if (! showQuitMessage)
            return Step::proceed;

        quitDialogShowing = true;
        return Step::showDialog;
    }

    // The system's termination: a confirmed quit that never asks.
    void terminate()
    {
        terminating = true;
        quitConfirmed = true;
    }

    // The dialog's quit action.
    void confirm()
    {
        quitConfirmed = true;
        quitDialogShowing = false;
    }
};
