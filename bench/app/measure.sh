#!/usr/bin/env bash
# Measures the built application (not a test): time from start to its mapped main window, on a first
# start (fresh home: the plug-in scan finds every installed plug-in) and on a warm start (the same
# home again: settings and the stored plug-in list are there, files are in the page cache); then, in
# the warm start, the CPU share of the idle running application (meters and audio running) against
# its audio threads alone (the simulated devices' IO threads, "HAL IO <id>", which run the audio
# callbacks), and resident memory with the default session. Runs on a fresh temporary home; needs a
# display (xvfb-run -a when none).
#   bash bench/app/measure.sh [seconds of idle sampling, default 10]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
app="${PRAVEL_BUILD_DIR:-$root/build}/bin/PRAVEL"
seconds="${1:-10}"
[ -x "$app" ] || { echo "build PRAVEL first (bash scripts/build.sh --target PRAVEL)" >&2; exit 1; }
if [ -z "${DISPLAY:-}" ]; then exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"; fi

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/Library/Preferences"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="showQuitMessage" val="0"/>\n</PROPERTIES>\n' \
    >"$home/Library/Preferences/PRAVEL.settings"

launch() { # starts PRAVEL, waits for its mapped main window; sets pid and elapsed
    local start mapped shown=""
    start=$(date +%s.%N)
    HOME="$home" "$app" >/dev/null 2>&1 &
    pid=$!
    while [ -z "$shown" ]; do
        kill -0 "$pid" 2>/dev/null || { echo "PRAVEL ended early" >&2; exit 1; }
        for id in $(xwininfo -root -tree 2>/dev/null | awk '/ "PRAVEL": / { print $1 }'); do
            xwininfo -id "$id" 2>/dev/null | grep -q "Map State: IsViewable" && shown=1
        done
        [ -z "$shown" ] && sleep 0.02
    done
    mapped=$(date +%s.%N)
    elapsed=$(awk -v s="$start" -v m="$mapped" 'BEGIN { printf "%.2f", m - s }')
}

launch
first=$elapsed
sleep 3 # past the start-up's own work
kill -TERM "$pid"
wait "$pid" || true

launch
warm=$elapsed
sleep 3

ticks() { # utime + stime of a stat file
    awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "$1" 2>/dev/null || echo 0
}
audio_ticks() {
    local sum=0
    for task in /proc/"$pid"/task/*; do
        if grep -q '^HAL IO' "$task/comm" 2>/dev/null; then sum=$((sum + $(ticks "$task/stat"))); fi
    done
    echo "$sum"
}
hz=$(getconf CLK_TCK)
p0=$(ticks /proc/"$pid"/stat); a0=$(audio_ticks)
sleep "$seconds"
p1=$(ticks /proc/"$pid"/stat); a1=$(audio_ticks)
rss=$(awk '/VmRSS/ { print $2 }' /proc/"$pid"/status)

kill -TERM "$pid"
status=0
wait "$pid" || status=$?

echo "start to mapped window: first start $first s, warm start $warm s"
awk -v p=$((p1 - p0)) -v a=$((a1 - a0)) -v hz="$hz" -v t="$seconds" \
    'BEGIN { printf "idle CPU share (one core): application %.1f %%, its audio threads alone %.1f %% (%.1fx)\n", 100 * p / hz / t, 100 * a / hz / t, (a > 0 ? p / a : 0) }'
echo "resident memory, default session: $((rss / 1024)) MiB"
echo "exit code after SIGTERM: $status"
