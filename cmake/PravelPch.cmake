# Precompiled headers: the framework's module headers cost most of a translation unit that includes
# them, so they are parsed once per header set and reused by every target compiled with the same flags.
# Each set is made by a carrier target of the kind that uses it (libraries compile position-
# independent code, executables position-independent executables, and GCC takes a set only with the
# flags it was made with): `lib` for the application's library, `test` for the test programs (with
# GoogleTest), `bench` for the benchmarks. Where a set cannot be used, GCC parses the plain headers
# and -Winvalid-pch says why.

# Test code is glue around the libraries it checks: lightly optimised, with line tables for backtraces
# (a Debug build keeps full debug information where a test needs a debugger). Benchmarks keep the
# build's optimisation; line tables are all a profile needs.
function(pravel_test_flags target)
    target_compile_options(${target} PRIVATE $<$<AND:$<CONFIG:RelWithDebInfo>,$<COMPILE_LANGUAGE:CXX>>:-O1;-g1>)
endfunction()
function(pravel_bench_flags target)
    target_compile_options(${target} PRIVATE $<$<AND:$<CONFIG:RelWithDebInfo>,$<COMPILE_LANGUAGE:CXX>>:-g1>)
endfunction()

set(PRAVEL_PCH_HEADERS
    <juce_audio_utils/juce_audio_utils.h>
    <juce_dsp/juce_dsp.h>
    <juce_osc/juce_osc.h>
    <atomic> <functional> <memory> <mutex> <string> <vector>)

file(WRITE ${CMAKE_BINARY_DIR}/pravel_pch_lib.cpp "// carries the library's precompiled headers\n")
add_library(pravel_lib_pch STATIC ${CMAKE_BINARY_DIR}/pravel_pch_lib.cpp)
target_link_libraries(pravel_lib_pch PRIVATE pravel_juce pravel_warnings)
target_precompile_headers(pravel_lib_pch PRIVATE ${PRAVEL_PCH_HEADERS})

file(WRITE ${CMAKE_BINARY_DIR}/pravel_pch_exe.cpp "// carries a program's precompiled headers\nint main() { return 0; }\n")
add_executable(pravel_test_pch ${CMAKE_BINARY_DIR}/pravel_pch_exe.cpp)
target_link_libraries(pravel_test_pch PRIVATE pravel_juce pravel_warnings GTest::gtest GTest::gmock)
target_precompile_headers(pravel_test_pch PRIVATE ${PRAVEL_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)
pravel_test_flags(pravel_test_pch)

add_executable(pravel_bench_pch ${CMAKE_BINARY_DIR}/pravel_pch_exe.cpp)
target_link_libraries(pravel_bench_pch PRIVATE pravel_juce pravel_warnings)
target_precompile_headers(pravel_bench_pch PRIVATE ${PRAVEL_PCH_HEADERS})
pravel_bench_flags(pravel_bench_pch)

# Every C++ source of the target uses the set (C sources keep their own headers).
function(pravel_use_pch target set)
    target_precompile_headers(${target} REUSE_FROM pravel_${set}_pch)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Winvalid-pch>)
endfunction()
