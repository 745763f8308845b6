# Warnings for the project's own code only; JUCE's sources stay quiet.
add_library(pravel_warnings INTERFACE)
target_compile_options(pravel_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter)
