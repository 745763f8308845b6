/*
 * Replaces the ALSA library's error output with one that formats each message in the library's own
 * style. It remembers the full text in a process-wide set guarded by a mutex and writes to stderr
 * only texts not seen before.
 */
#include "shell/AlsaMessages.h"

#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace AlsaMessages
{
namespace
{
std::mutex& writtenLock()
{
    static std::mutex lock;
    return lock;
}

std::set<std::string>& written()
{
    static std::set<std::string> texts;
    return texts;
}

// Distinct messages remembered; a run that produces more writes the rest as they come.
constexpr size_t maxRemembered = 256;
} // namespace

void writeOnce (const char* file, int line, const char* function, int err, const char* format, ...)
{
    char body[1024];
    va_list args;
    va_start (args, format);
    // Longer bodies are cut at 1023 characters.
    std::vsnprintf (body, sizeof (body), format != nullptr ? format : "", args);
    va_end (args);

    char text[1400];
    std::snprintf (text, sizeof (text), "ALSA lib %s:%i:(%s) %s%s%s", file != nullptr ? file : "", line,
                   function != nullptr ? function : "", body, err != 0 ? ": " : "", err != 0 ? snd_strerror (err) : "");

    {
        const std::lock_guard<std::mutex> guard (writtenLock());
        auto& texts = written();
        if (texts.count (text) > 0)
            return;
        // Once 256 texts are remembered, new ones are never stored, so they are written each time
        // they occur.
        if (texts.size() < maxRemembered)
            texts.insert (text);
    }
    // Written after the lock is released, so a slow stderr never blocks other threads' checks.
    std::fprintf (stderr, "%s\n", text);
}

void sayEachMessageOnce()
{
    snd_lib_error_set_handler (&writeOnce);
}
} // namespace AlsaMessages
