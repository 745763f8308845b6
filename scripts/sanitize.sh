#!/usr/bin/env bash
# Builds everything (the application's library, the program, the driver, the test fixtures and every
# test area) with AddressSanitizer and UndefinedBehaviorSanitizer into a build folder of its own, and
# runs the whole suite there under a virtual display. The first error a sanitizer finds stops that
# test program, so its test fails and the report is in the log.
#   bash scripts/sanitize.sh [ctest arguments, e.g. -R voice_tressel]
# PRAVEL_JOBS compile jobs (default 3), PRAVEL_TEST_JOBS test programs at once (default 3).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${PRAVEL_SANITIZE_DIR:-$root/build-sanitize}"

if [ ! -f "$out/build.ninja" ]; then
    cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPRAVEL_SANITIZE=ON >/dev/null
fi
PRAVEL_BUILD_DIR="$out" PRAVEL_JOBS="${PRAVEL_JOBS:-3}" "$root/scripts/build.sh"

# Leaks are checked in every test program as it exits. A loss inside the framework or a system
# library that our code cannot mend is suppressed, exactly and with its reason, in the list below.
export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1 detect_leaks=1 detect_stack_use_after_return=0}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/scripts/leak-suppressions.txt}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1 print_stacktrace=1}"
log="$out/sanitize.log"
cd "$out"
xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --output-on-failure -j "${PRAVEL_TEST_JOBS:-3}" --timeout 900 "$@" > "$log" 2>&1 && status=0 || status=$?
grep -E "runtime error:|ERROR: AddressSanitizer|ERROR: LeakSanitizer|LeakSanitizer has encountered|SUMMARY: (AddressSanitizer|UndefinedBehaviorSanitizer)|tests passed|\(Failed\)|\(Timeout\)|\(Subprocess aborted\)|\(SEGFAULT\)" "$log" || true
# A test program still running now, or a child of one, is a fault of the run.
"$root/scripts/left-behind.sh" "$out" || status=1
echo "the suite under AddressSanitizer and UndefinedBehaviorSanitizer: exit $status (log: $log)"
exit "$status"
