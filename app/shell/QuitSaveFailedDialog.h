#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Told when the quit could not save the session: which file and why, with the choice to quit
// without saving it or to go back to the running application.
namespace QuitSaveFailedDialog
{
enum Choice
{
    goBack = 0,
    quitWithoutSaving = 1
};

juce::String messageFor (const juce::File& file, const juce::String& reason);

// Shows the question as a modal window (deleted when it closes) and calls onChoice with the answer.
juce::AlertWindow* show (const juce::File& file, const juce::String& reason, std::function<void (Choice)> onChoice);
} // namespace QuitSaveFailedDialog
