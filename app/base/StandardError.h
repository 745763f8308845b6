#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>

// What the user is told where no window can tell it (a start that ends, a quit by the system):
// lines on standard error, each prefixed with the application's name.
namespace StandardError
{
inline void say (const juce::String& text)
{
    for (const auto& line : juce::StringArray::fromLines (text))
        std::fprintf (stderr, "PRAVEL: %s\n", line.toRawUTF8());
    std::fflush (stderr);
}
} // namespace StandardError
