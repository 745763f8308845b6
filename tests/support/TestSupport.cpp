/*
 * Test helpers for runs that need the message loop, captured standard error, throwaway folders and
 * large WAV files. Both loop helpers drive the same JUCE message manager, so timers and posted
 * messages are delivered on the calling thread. standardErrorOf redirects file descriptor 2 into a
 * file inside a TemporaryFolder and puts it back afterwards. writeSilentWav writes only a 44-byte
 * header and lets truncate supply the sample data as a hole.
 */
#include "TestSupport.h"

#include <cstdio>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace pravel::test
{
bool runMessageLoopUntil (const std::function<bool()>& predicate, int timeoutMs)
{
    // The deadline is taken once, before the first check. A predicate that already holds returns
    // true without running the loop at all.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! predicate())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        // The loop runs in 5 ms slices, so the predicate is checked again at least that often
        // until the deadline passes.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

void runMessageLoopFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

juce::String standardErrorOf (const std::function<void()>& body)
{
    TemporaryFolder temp;
    const auto file = temp.get().getChildFile ("stderr.txt");
    // Output still in stdio's buffer is flushed first, so it reaches the old descriptor and not
    // the capture.
    std::fflush (stderr);
    const int saved = ::dup (STDERR_FILENO);
    const int out = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2 (out, STDERR_FILENO);
    ::close (out);
    body();
    // This second flush pushes whatever the body left buffered into the capture file before
    // descriptor 2 is restored from the saved duplicate.
    std::fflush (stderr);
    ::dup2 (saved, STDERR_FILENO);
    ::close (saved);
    return file.loadFileAsString();
}

TemporaryFolder::TemporaryFolder()
{
    // ctest runs test cases as parallel processes: a name unique to this process and object, made
    // with mkdtemp so two processes can never pick the same folder.
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile ("pravel-test-XXXXXX").getFullPathName().toStdString();
    // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern is a writable
    // std::string. If it fails, folder is left unset.
    if (mkdtemp (pattern.data()) != nullptr)
        folder = juce::File (pattern);
}

TemporaryFolder::~TemporaryFolder()
{
    folder.deleteRecursively();
}
bool writeSilentWav (const juce::File& file, juce::uint32 frames, int channels, int bits)
{
    // With the defaults, 16-bit mono gives a frame of 2 bytes. So 100 frames make dataBytes 200, a
    // RIFF size of 236, and a file of 244 bytes.
    const auto frameBytes = bits / 8 * channels;
    const auto dataBytes = (juce::int64) frames * frameBytes;
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int) (juce::uint32) (36 + dataBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort ((short) channels);
    out.writeInt (44100);
    out.writeInt (44100 * frameBytes);
    out.writeShort ((short) frameBytes);
    out.writeShort ((short) bits);
    out.write ("data", 4);
    out.writeInt ((int) (juce::uint32) dataBytes);
    // replaceWithData writes only the header. Extending the file to 44 + dataBytes with truncate
    // adds the samples as zero bytes that take no disk.
    return file.replaceWithData (out.getData(), out.getDataSize())
           && ::truncate (file.getFullPathName().toRawUTF8(), (off_t) (44 + dataBytes)) == 0;
}
} // namespace pravel::test
