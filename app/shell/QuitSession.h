#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>

// Where the quit saves the session, and what keeps that save from losing a file.
namespace QuitSession
{
// ~/Library/Application Support/Quenby Audio/PRAVEL.pravel
juce::File defaultSessionFile();

// The file the quit saves into: the last opened session when it is a file; otherwise (no entry,
// nothing there, or a folder) the default session file, whose folder is created. When that folder
// cannot be made, folderProblem (when given) says why; otherwise it is left empty.
juce::File fileToSave (const juce::File& lastOpened, juce::String* folderProblem = nullptr);

// Why a file cannot be written, in the system's words ("Permission denied", "No space left on
// device"), found by trying to open it (and a scratch file beside it) without changing it.
juce::String describeWriteFailure (const juce::File& file);

// What became of one file the quit writes: written, or why not.
struct Written
{
    juce::File file;
    juce::String failure; // empty when written

    bool wasOk() const { return failure.isEmpty(); }
};

// Writes the settings to disk now when they have unsaved changes; on failure the reason of the first
// step that failed (making the folder, or writing the file).
Written saveSettings (juce::PropertiesFile& settings);

// For standard error after a quit that could not write the session: what was and was not written.
juce::String describeUnsaved (const juce::File& session, const juce::String& reason, const Written& settings);
} // namespace QuitSession

// Keeps the quit from writing the mixer's state over a session this run never loaded. After a
// start-up session fails to load, the first save moves the file it would replace aside: the
// failed file to "<name>.unreadable", any other (the previous recent session) to "<name>.previous",
// each under a free name. A session written by a newer version loses what this version does not
// know when saved: the first save over it keeps a copy as "<name>.newer" (a free name), and says so.
class SessionFileGuard
{
public:
    void sessionLoaded (const juce::File& file, bool writtenByNewerVersion = false);
    void sessionFailedToLoad (const juce::File& file);

    // Call before saving into target; fails when the file had to be kept and could not be.
    juce::Result prepareToSave (const juce::File& target);

    // Where the last prepareToSave moved or copied a file; empty when it kept none.
    juce::File lastSetAside() const { return setAside; }

    // Told where a newer version's session was kept (standard error by default).
    std::function<void (const juce::String&)> tell;

private:
    juce::File failed, loaded, newer, setAside;
};
