#!/usr/bin/env bash
# Measures the built application joined to a JACK server (not a test): a JACK2 server of its own with the
# dummy backend at 48 kHz / 256 frames, PRAVEL on a fresh temporary home with the built-in world and the
# default session. Reports the processor time of PRAVEL's JACK threads ("JACK PRAVEL": the main client and
# the bridges) per JACK period as a share of the period, and how steady the latency of the
# stream mix is: a JACK program records "PRAVEL Stream Mix 1:out_1", where the simulated music player's
# 440 Hz arrives through the "Desktop Audio" strip, and measures the tone's delay against JACK's frame time
# in every 0.1 s window.
#   bash bench/jack/measure.sh [seconds, default 600]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
app="${PRAVEL_BUILD_DIR:-$root/build}/bin/PRAVEL"
seconds="${1:-600}"
[ -x "$app" ] || { echo "build PRAVEL first (bash scripts/build.sh --target PRAVEL)" >&2; exit 1; }
if [ -z "${DISPLAY:-}" ]; then exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"; fi

server="pravel-bench-$$"
home="$(mktemp -d)"
JACK_NO_AUDIO_RESERVATION=1 /usr/bin/jackd -n "$server" -d dummy -r 48000 -p 256 >/dev/null 2>&1 &
jackd_pid=$!
app_pid=""
trap '[ -n "$app_pid" ] && kill -TERM "$app_pid" 2>/dev/null; kill -TERM "$jackd_pid" 2>/dev/null; rm -rf "$home"' EXIT
export JACK_DEFAULT_SERVER="$server"
for _ in $(seq 100); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done

mkdir -p "$home/Library/Preferences"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="showQuitMessage" val="0"/>\n</PROPERTIES>\n' \
    >"$home/Library/Preferences/PRAVEL.settings"
HOME="$home" "$app" >/dev/null 2>&1 &
app_pid=$!
for _ in $(seq 300); do jack_lsp 2>/dev/null | grep -q "PRAVEL Stream Mix 1:out_1" && break; sleep 0.1; done
sleep 3 # past the start-up's own work

jack_ns() { # processor time of PRAVEL's JACK threads, in nanoseconds
    local sum=0
    for task in /proc/"$app_pid"/task/*; do
        if grep -q '^JACK PRAVEL' "$task/comm" 2>/dev/null; then sum=$((sum + $(cut -d' ' -f1 "$task/schedstat"))); fi
    done
    echo "$sum"
}
threads=$(for task in /proc/"$app_pid"/task/*; do cat "$task/comm"; done | grep -c '^JACK PRAVEL' || true)
delays="$home/delays.txt"
n0=$(jack_ns)
/usr/bin/python3 "$root/tests/jack/jack_peer.py" --server "$server" --name bench --phase 440 \
    --listen "PRAVEL Stream Mix 1:out_1" --seconds "$seconds" --out "$delays" >/dev/null
n1=$(jack_ns)

kill -TERM "$app_pid"
status=0
wait "$app_pid" || status=$?
app_pid=""

periods=$(awk -v s="$seconds" 'BEGIN { print s * 48000 / 256 }')
awk -v ns=$((n1 - n0)) -v p="$periods" -v t="$threads" 'BEGIN {
    per = ns / p / 1000; printf "JACK threads of PRAVEL: %d; processor time per period: %.1f us of 5333 us (%.2f %% of the period)\n", t, per, 100 * per / 5333.3 }'
awk '{ n++; a[n] = $1; d[n] = $2 } END {
    if (n == 0) { print "no windows measured"; exit }
    # windows with a gap (an xrun) are told apart by their level
    m = 0; for (i = 1; i <= n; i++) m += a[i]; m /= n
    lo = 1e9; hi = -1e9; bad = 0
    for (i = 1; i <= n; i++) { if (a[i] < 0.98 * m || a[i] > 1.02 * m) { bad++; continue } if (d[i] < lo) lo = d[i]; if (d[i] > hi) hi = d[i] }
    printf "440 Hz on the stream mix: %d windows of 0.1 s, level %.4f, delay from %.2f to %.2f frames (spread %.2f), %d windows with a gap\n", n, m, lo, hi, hi - lo, bad }' "$delays"
echo "exit code after SIGTERM: $status"
