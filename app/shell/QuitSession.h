#pragma once

#include <juce_core/juce_core.h>

// Where the quit saves the session, and what keeps that save from losing a file.
namespace QuitSession
{
// ~/Library/Application Support/Quenby Audio/PRAVEL.pravel
juce::File defaultSessionFile();

// The file the quit saves into: the last opened session when it is a file; otherwise (no entry,
// nothing there, or a folder) the default session file, whose folder is created.
juce::File fileToSave (const juce::File& lastOpened);

// Why a file cannot be written, in the system's words ("Permission denied", "No space left on
// device"), found by trying to open it (and a scratch file beside it) without changing it.
juce::String describeWriteFailure (const juce::File& file);
} // namespace QuitSession

// Keeps the quit from writing the mixer's state over a session this run never loaded. After a
// start-up session fails to load, the first save moves the file it would replace aside: the
// failed file to "<name>.unreadable", any other (the previous recent session) to "<name>.previous",
// each under a free name.
class SessionFileGuard
{
public:
    void sessionLoaded (const juce::File& file);
    void sessionFailedToLoad (const juce::File& file);

    // Call before saving into target; fails when the file had to be moved and could not be.
    juce::Result prepareToSave (const juce::File& target);

    // Where the last prepareToSave moved a file; empty when it moved none.
    juce::File lastSetAside() const { return setAside; }

private:
    juce::File failed, loaded, setAside;
};
