#!/usr/bin/env bash
# Measures the build and the test run from a fresh clone (not a test): clones this checkout's HEAD
# into a temporary folder, builds it with the compiler cache off, runs ctest under a virtual display,
# and prints the compiler time summed over the build (.ninja_log), the build's wall time, the test
# time summed over ctest's per-test times and ctest's wall time. It also names test processes still
# running after ctest has returned.
#   bash bench/build/measure.sh                     # every core
#   PRAVEL_JOBS=2 PRAVEL_TEST_JOBS=2 taskset -c 0,1 bash bench/build/measure.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
jobs="${PRAVEL_JOBS:-$(nproc)}"
test_jobs="${PRAVEL_TEST_JOBS:-$(nproc)}"

"$root/scripts/install-deps.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
git clone -q "$root" "$work/src"
export CCACHE_DISABLE=1

start=$(date +%s.%N)
cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$work/build" -j "$jobs" >"$work/build.log" 2>&1 || { tail -40 "$work/build.log"; exit 1; }
built=$(date +%s.%N)

cd "$work/build"
status=0
xvfb-run -a -s "-screen 0 1280x1024x24" ctest -j "$test_jobs" --timeout 600 >"$work/ctest.log" 2>&1 || status=$?
tested=$(date +%s.%N)
left=$(pgrep -a -f "$work/build/" || true)

compile=$(awk 'NR > 1 { s += ($2 - $1) / 1000 } END { printf "%.0f", s }' .ninja_log)
testsum=$(sed -nE 's/.*Test +#[0-9]+: .* ([0-9.]+) sec$/\1/p' "$work/ctest.log" | awk '{ s += $1 } END { printf "%.0f", s }')
printf 'jobs %s, test jobs %s\n' "$jobs" "$test_jobs"
printf 'compiler time summed  %6s s\n' "$compile"
printf 'build wall time       %6.0f s\n' "$(awk -v a="$start" -v b="$built" 'BEGIN { print b - a }')"
printf 'test time summed      %6s s\n' "$testsum"
printf 'ctest wall time       %6.0f s\n' "$(awk -v a="$built" -v b="$tested" 'BEGIN { print b - a }')"
grep -E 'tests passed' "$work/ctest.log" || true
if [ -n "$left" ]; then
    echo "test processes left behind:"
    echo "$left"
fi
if [ "$status" -ne 0 ]; then
    grep -E '\(Failed\)|\(Timeout\)|\(SEGFAULT\)|\(Subprocess' "$work/ctest.log" || true
    exit "$status"
fi
