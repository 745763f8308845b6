#pragma once

// The framework reaches MIDI devices through ALSA, whose library writes its errors to stderr. Where
// the machine has no sequencer, every look at the MIDI devices (the MIDI setup refreshes once a
// second) fails the same way; with this handler each distinct message is written once per run.
namespace AlsaMessages
{
// Installs the handler for the library's messages; calling it again changes nothing.
void sayEachMessageOnce();

// The handler itself: writes the message as the library's own handler does, unless the same text
// was written before. Any thread.
void writeOnce (const char* file, int line, const char* function, int err, const char* format, ...)
    __attribute__ ((format (printf, 5, 6)));
} // namespace AlsaMessages
