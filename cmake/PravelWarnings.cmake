# Warnings for the project's own code only; JUCE's sources stay quiet. A unity batch includes its
# sources, so GCC would take their unnamed namespaces for a header's (-Wsubobject-linkage).
add_library(pravel_warnings INTERFACE)
target_compile_options(pravel_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter
    $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
