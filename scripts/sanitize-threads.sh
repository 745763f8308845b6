#!/usr/bin/env bash
# Builds the test programs of the cross-thread tests with ThreadSanitizer into a build folder of its
# own and runs those tests there under a virtual display. The first report stops that test program,
# so its test fails and the report is in the log.
#   bash scripts/sanitize-threads.sh [ctest regex ...]
# With no regex, every entry of the list below runs; the regexes given replace the list. A new entry
# names its test program in `programs` and its tests in `tests`.
# PRAVEL_JOBS compile jobs (default 3), PRAVEL_TEST_JOBS test programs at once (default 2).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${PRAVEL_SANITIZE_THREADS_DIR:-$root/build-sanitize-threads}"

# The test programs built under the sanitizer.
programs=(
    engine_tests
    hal_tests
    recorder_tests
    sampler_tests
    sampler_queue_tsan_tests
)
# The tests run (ctest regexes, one an entry).
tests=(
    '^(FrameRing|JackBridge|JackClock|HeldFrames)\.'
    '^RealtimeEntries\.'
    '^CommandFifoStress\.'
    '^RecorderTakeAcrossThreads\.'
    '^RecorderFormats\.EveryFormatsFileCutWhileItRecordsReadsToWhereItWasCut$'
    '^RecorderFormats\.EveryFormatsFileOnADiskThatFillsClaimsNoMoreThanItHolds$'
    '^RecorderEngine\.ASyncSlowerThanTheFifoHoldsLosesNoBlockSyncsComeOnTheirScheduleAndOneFailingAsTheTakeStopsIsLost$'
    '^SamplerAcrossThreads\.'
    '^ProcessorTest\.RestoresAndRatesWhileAnotherThreadRendersBlocks$'
)
[ "$#" -gt 0 ] && tests=("$@")

if [ ! -f "$out/build.ninja" ]; then
    cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPRAVEL_SANITIZE_THREADS=ON >/dev/null
fi
PRAVEL_BUILD_DIR="$out" PRAVEL_JOBS="${PRAVEL_JOBS:-3}" "$root/scripts/build.sh" --target "${programs[@]}"

regex="$(IFS='|'; echo "${tests[*]}")"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1}"
log="$out/sanitize-threads.log"
cd "$out"
xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --output-on-failure -j "${PRAVEL_TEST_JOBS:-2}" --timeout 900 --no-tests=error -R "$regex" > "$log" 2>&1 && status=0 || status=$?
grep -E "WARNING: ThreadSanitizer|SUMMARY: ThreadSanitizer|tests passed|\(Failed\)|\(Timeout\)|\(Subprocess aborted\)|\(SEGFAULT\)|No tests were found" "$log" || true
# A test program still running now, or a child of one, is a fault of the run.
"$root/scripts/left-behind.sh" "$out" || status=1
echo "the cross-thread tests under ThreadSanitizer: exit $status (log: $log)"
exit "$status"
