#include "shell/QuitSession.h"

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

juce::File fileToSave (const juce::File& lastOpened)
{
    // A folder in the recent list cannot be written as a session.
    if (lastOpened != juce::File() && lastOpened.existsAsFile())
        return lastOpened;

    auto file = defaultSessionFile();
    file.getParentDirectory().createDirectory();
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
        const int fd = ::open (path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0)
            return reason (errno);
        ::close (fd);
    }

    // The save writes a temporary file beside the target first: try one, with a block of data.
    const auto folder = file.getParentDirectory();
    if (! folder.isDirectory())
        return reason (folder.exists() ? ENOTDIR : ENOENT);

    const auto scratch = folder.getNonexistentChildFile (".pravel-write-test", ".tmp", false).getFullPathName().toStdString();
    const int fd = ::open (scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return reason (errno);

    int error = 0;
    char block[4096] = {};
    if (::write (fd, block, sizeof (block)) != (ssize_t) sizeof (block) || ::fsync (fd) != 0)
        error = errno != 0 ? errno : ENOSPC;
    ::close (fd);
    ::unlink (scratch.c_str());

    return error != 0 ? reason (error) : juce::String ("The file could not be written");
}
} // namespace QuitSession

void SessionFileGuard::sessionLoaded (const juce::File& file)
{
    loaded = file;
    failed = juce::File();
}

void SessionFileGuard::sessionFailedToLoad (const juce::File& file)
{
    failed = file;
    loaded = juce::File();
}

juce::Result SessionFileGuard::prepareToSave (const juce::File& target)
{
    setAside = juce::File();
    if (failed == juce::File() || ! target.existsAsFile())
        return juce::Result::ok();

    const auto suffix = target == failed ? ".unreadable" : ".previous";
    const auto keep = target.getSiblingFile (target.getFileName() + suffix).getNonexistentSibling();
    if (! target.moveFileTo (keep))
        return juce::Result::fail ("The session " + target.getFullPathName() + " could not be kept as "
                                   + keep.getFullPathName() + ": " + QuitSession::describeWriteFailure (keep));

    // Once moved aside, later saves (a retried quit) write the file as usual.
    failed = juce::File();
    setAside = keep;
    return juce::Result::ok();
}
