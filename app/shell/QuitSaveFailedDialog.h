#pragma once

#include "shell/QuitSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Told when the quit could not save the session: which file and why, whether the settings reached
// the disk (or which file and why not), with the choice to quit without saving the session or to go
// back to the running application.
namespace QuitSaveFailedDialog
{
enum Choice
{
    goBack = 0,
    quitWithoutSaving = 1
};

juce::String messageFor (const juce::File& file, const juce::String& reason, const QuitSession::Written& settings);

// Shows the question as a modal window over the given window (deleted when it closes) and calls
// onChoice with the answer.
juce::AlertWindow* show (const juce::File& file, const juce::String& reason, const QuitSession::Written& settings,
                         std::function<void (Choice)> onChoice, juce::Component* window = nullptr);
} // namespace QuitSaveFailedDialog
