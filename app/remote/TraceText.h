#pragma once

// Peer text made safe for the trace lines on standard output: control characters are escaped (a peer
// cannot forge lines or terminal sequences), and the values of "password" keys are masked.

#include <string>
#include <string_view>

std::string traceText (std::string_view text);
