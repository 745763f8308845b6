/*
 * Builds the save-failure text and shows it in a modal alert whose two buttons return the Choice
 * values. The answer is passed to onChoice when the window closes.
 */
#include "shell/QuitSaveFailedDialog.h"

#include "shell/ModalAlertWindow.h"

namespace QuitSaveFailedDialog
{
juce::String messageFor (const juce::File& file, const juce::String& reason, const QuitSession::Written& settings)
{
    // The path and the reason each go on their own line, the reason in parentheses, followed by a
    // blank line before the settings sentence.
    auto text = "PRAVEL could not save the session to\n" + file.getFullPathName() + "\n(" + reason + ").\n\n";
    if (settings.wasOk())
        text << "Your settings are saved.";
    else
        text << "Your settings could not be saved either, to\n" << settings.file.getFullPathName() << "\n(" << settings.failure << ").";
    return text + " You can quit without saving the session, or go back to PRAVEL.";
}

juce::AlertWindow* show (const juce::File& file, const juce::String& reason, const QuitSession::Written& settings,
                         std::function<void (Choice)> onChoice, juce::Component* over)
{
    auto* window = new ModalAlertWindow ("The session was not saved", messageFor (file, reason, settings),
                                         juce::MessageBoxIconType::WarningIcon, nullptr, over);
    window->addButton ("Quit Without Saving", quitWithoutSaving);
    window->addButton ("Go Back", goBack, juce::KeyPress (juce::KeyPress::escapeKey));
    window->setAlwaysOnTop (true);
    window->placeOverOwner();
    // Any result other than quitWithoutSaving, including the escape key's Go Back, reaches
    // onChoice as goBack. The window is deleted afterwards, so the returned pointer is valid only
    // while it is up.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([onChoice] (int result)
                                                                       {
                                                                           if (onChoice)
                                                                               onChoice (result == quitWithoutSaving ? quitWithoutSaving : goBack);
                                                                       }),
                             true);
    return window;
}
} // namespace QuitSaveFailedDialog
