#pragma once

// Peer text made safe for the trace lines on standard output: control characters are escaped (a peer
// cannot forge lines or terminal sequences), and the values of "password" keys are masked.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

std::string traceText (std::string_view text);
// The same, appended to `out`.
void appendTraceText (std::string& out, std::string_view text);

// Writes one message trace line (to standard output): head, the connection id's low 32 bits in eight
// hexadecimal digits, ": ", the trace text, tail and a newline; in one write, reusing a per-thread buffer.
void printTraceLine (const char* head, uint32_t id, std::string_view text, const char* tail, std::FILE* out = stdout);

// Writes to standard output and flushes it: a user who logs the server's output to a file or a pipe
// reads each line (the certificate's fingerprint, a session made, a client joined) while it runs, not
// at the quit.
__attribute__ ((format (printf, 1, 2))) void say (const char* format, ...);
