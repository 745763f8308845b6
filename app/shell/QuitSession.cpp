/*
 * Chooses the file the quit saves into, and explains a failed write in the system's own error text
 * by probing with POSIX calls. The settings file is saved with that explanation attached on
 * failure. SessionFileGuard records how the start-up session load went. prepareToSave, called
 * before each save, then copies a newer version's file or moves a failed load's target aside, once
 * each, and reports where through lastSetAside.
 */
#include "shell/QuitSession.h"

#include "base/StandardError.h"
#include "system/HomeFolder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace QuitSession
{
juce::File defaultSessionFile()
{
    return juce::File (juce::String (pravel::platform::pathInHome ("Library/Application Support/Quenby Audio")))
        .getChildFile ("PRAVEL.pravel");
}

juce::File fileToSave (const juce::File& lastOpened, juce::String* folderProblem)
{
    // A folder in the recent list cannot be written as a session.
    if (lastOpened != juce::File() && lastOpened.existsAsFile())
        return lastOpened;

    auto file = defaultSessionFile();
    const auto folder = file.getParentDirectory();
    // Creating an existing folder succeeds, so folderProblem is set only on a real failure and is
    // otherwise left as the caller had it.
    if (const auto made = folder.createDirectory(); made.failed() && folderProblem != nullptr)
        *folderProblem = "the folder " + folder.getFullPathName() + " could not be made: " + made.getErrorMessage();
    return file;
}

juce::String describeWriteFailure (const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();
    auto reason = [] (int error) { return juce::String (std::strerror (error)); };

    if (file.isDirectory())
        return reason (EISDIR);

    if (file.exists())
    {
        // Write-only append, without create or truncate: this checks write access to an existing
        // file without changing its content.
        const int fd = ::open (path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0)
            return reason (errno);
        ::close (fd);
    }

    // The save writes a temporary file beside the target first: try one, with a block of data.
    const auto folder = file.getParentDirectory();
    // A missing folder gives ENOENT; a file where the folder should be gives ENOTDIR.
    if (! folder.isDirectory())
        return reason (folder.exists() ? ENOTDIR : ENOENT);

    // A free name plus O_EXCL, so the probe never opens or replaces an existing file.
    const auto scratch = folder.getNonexistentChildFile (".pravel-write-test", ".tmp", false).getFullPathName().toStdString();
    const int fd = ::open (scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return reason (errno);

    int error = 0;
    char block[4096] = {};
    // A short write or a failed fsync counts as the failure, and with errno still 0 it is reported
    // as ENOSPC. The scratch file is removed either way.
    if (::write (fd, block, sizeof (block)) != (ssize_t) sizeof (block) || ::fsync (fd) != 0)
        error = errno != 0 ? errno : ENOSPC;
    ::close (fd);
    ::unlink (scratch.c_str());

    // Every probe passed, so only the generic text is left.
    return error != 0 ? reason (error) : juce::String ("The file could not be written");
}

Written saveSettings (juce::PropertiesFile& settings)
{
    Written result { settings.getFile(), {} };
    // Success from saveIfNeeded, including when there is nothing to save, leaves failure empty, so
    // wasOk is true.
    if (settings.saveIfNeeded())
        return result;

    const auto folder = result.file.getParentDirectory();
    // On failure the folder is checked first and then the file is probed, giving the reason of the
    // first step that failed.
    if (const auto made = folder.createDirectory(); made.failed())
        result.failure = "the folder " + folder.getFullPathName() + " could not be made: " + made.getErrorMessage();
    else
        result.failure = describeWriteFailure (result.file);
    return result;
}

juce::String describeUnsaved (const juce::File& session, const juce::String& reason, const Written& settings)
{
    auto text = "The session was not saved to " + session.getFullPathName() + " (" + reason + ").\n";
    if (settings.wasOk())
        text << "The settings are saved to " << settings.file.getFullPathName() << ".";
    else
        text << "The settings were not saved to " << settings.file.getFullPathName() << " either (" << settings.failure << ").";
    return text;
}
} // namespace QuitSession

// A successful load clears any earlier failure; newer is set only for a file written by a newer
// version.
void SessionFileGuard::sessionLoaded (const juce::File& file, bool writtenByNewerVersion)
{
    loaded = file;
    failed = juce::File();
    newer = writtenByNewerVersion ? file : juce::File();
}

void SessionFileGuard::sessionFailedToLoad (const juce::File& file)
{
    failed = file;
    loaded = juce::File();
    newer = juce::File();
}

juce::Result SessionFileGuard::prepareToSave (const juce::File& target)
{
    // Cleared first, so lastSetAside tells only what this call kept.
    setAside = juce::File();
    // The newer-version case comes first and copies rather than moves, so the target stays in
    // place for the save to overwrite.
    if (newer != juce::File() && target == newer && target.existsAsFile())
    {
        const auto keep = target.getSiblingFile (target.getFileName() + ".newer").getNonexistentSibling();
        if (! target.copyFileTo (keep))
            return juce::Result::fail ("The session " + target.getFullPathName() + ", written by a newer version, could not be kept as "
                                       + keep.getFullPathName() + ": " + QuitSession::describeWriteFailure (keep));

        // Once kept, later saves write the file as usual.
        newer = juce::File();
        setAside = keep;
        const auto message = target.getFullPathName() + " was written by a newer version of PRAVEL; this version saves it without "
                             "what it does not know. The file as it was is kept as " + keep.getFullPathName() + ".";
        if (tell)
            tell (message);
        else
            StandardError::say (message);
        return juce::Result::ok();
    }

    // With no failed load on record, or nothing at the target, the save can go ahead as it is.
    if (failed == juce::File() || ! target.existsAsFile())
        return juce::Result::ok();

    // The failed file itself becomes ".unreadable"; a different target, such as the default file
    // when another session failed to load, becomes ".previous".
    const auto suffix = target == failed ? ".unreadable" : ".previous";
    const auto keep = target.getSiblingFile (target.getFileName() + suffix).getNonexistentSibling();
    // Moved, not copied, so the save then creates a new file at target.
    if (! target.moveFileTo (keep))
        return juce::Result::fail ("The session " + target.getFullPathName() + " could not be kept as "
                                   + keep.getFullPathName() + ": " + QuitSession::describeWriteFailure (keep));

    // Once moved aside, later saves (a retried quit) write the file as usual.
    failed = juce::File();
    setAside = keep;
    return juce::Result::ok();
}
