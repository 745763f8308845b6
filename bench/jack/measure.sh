#!/usr/bin/env bash
# Measures the built application joined to a JACK server (not a test): a JACK2 server of its own with the
# dummy backend at 48 kHz / 256 frames, PRAVEL on a fresh temporary home with a world of the built-in
# world's speakers and music player, which writes PRAVEL's record of held frames, and a session of two
# strips: "Desktop Audio" (the simulated music player's 440 Hz) and an input strip on the server's "system"
# device. A JACK program plays a click into "PRAVEL system:capture_1" once a second and records "PRAVEL
# Stream Mix 1:out_1" for the whole run. Reports:
# - runs of exact silence on the stream mix (the tone never holds an exact zero for two frames): those
#   on frames PRAVEL's own record (the world's "heldFramesFile") says its threads were late by their own
#   doing (a callback or an engine's cycle that computed too long, or waited) are PRAVEL's whatever
#   else; of the rest, those that begin within 0.5 s after an xrun of the server are the server's, and
#   those on frames the record says the machine held PRAVEL's audio threads back are the machine's,
#   each counted apart; the rest are PRAVEL's too;
# - the spans PRAVEL's record tells late by its own doing, by case, and their frames (a stalled JACK
#   callback of ours leaves its ports' last period to be played again, which no silence shows);
# - the click's latency (JACK input to JACK output, frames) over the first and the last ten seconds;
# - the processor time of PRAVEL's JACK threads ("JACK PRAVEL": the main client and the bridges) and of
#   its IO engines ("HAL IO ...") per JACK period, as a share of the period.
#   bash bench/jack/measure.sh [seconds, default 600] [busy]
# With "busy", one busy loop per processor runs at normal priority during the take (a loaded machine).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
app="${PRAVEL_BUILD_DIR:-$root/build}/bin/PRAVEL"
seconds="${1:-600}"
load="${2:-}"
[ -x "$app" ] || { echo "build PRAVEL first (bash scripts/build.sh --target PRAVEL)" >&2; exit 1; }
if [ -z "${DISPLAY:-}" ]; then exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"; fi

server="pravel-bench-$$"
home="$(mktemp -d)"
JACK_NO_AUDIO_RESERVATION=1 /usr/bin/jackd -n "$server" -d dummy -r 48000 -p 256 >"$home/jackd.log" 2>&1 &
jackd_pid=$!
app_pid=""
busy=()
cleanup() {
    for p in "${busy[@]}"; do kill "$p" 2>/dev/null || true; done
    [ -n "$app_pid" ] && kill -TERM "$app_pid" 2>/dev/null
    kill -TERM "$jackd_pid" 2>/dev/null
    rm -rf "$home"
}
trap cleanup EXIT
export JACK_DEFAULT_SERVER="$server"
for _ in $(seq 100); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done

mkdir -p "$home/Library/Preferences/Audio" "$home/Shows"
cat >"$home/Library/Preferences/Audio/World.json" <<JSON
{ "devices": [ { "name": "Built-in Output", "uid": "BuiltInSpeakerDevice", "outputs": 2 } ],
  "captureDevice": {},
  "applications": [ { "name": "Music Player", "pid": 4101, "bundleID": "com.example.musicplayer",
                      "clients": [ { "id": 101, "signal": { "sine": 440, "amplitude": 0.25 } } ] } ],
  "driversBesideExecutable": true,
  "jack": { "use": true, "heldFramesFile": "$home/held.txt" } }
JSON
printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="showQuitMessage" val="0"/>\n</PROPERTIES>\n' \
    >"$home/Library/Preferences/PRAVEL.settings"
strip='isVisible="1" mute="1" monitor1Mute="0" monitor2Mute="0" monitor3Mute="0"'
cat >"$home/Shows/Measure.pravel" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<FILTERGRAPH2>
  <PRAVEL scale="100"/>
  <APPLICATION index="0" trackName="Everything Else" name="Desktop Audio" $strip/>
  <MICROPHONEINPUT index="1" trackName="Click" stemFormat="2" uid="JACK:system" name="system" numChannels="2"
                   channelFormat="1" channel0="0" channel1="1" $strip/>
</FILTERGRAPH2>
XML
HOME="$home" "$app" "$home/Shows/Measure.pravel" >"$home/app.log" 2>&1 &
app_pid=$!
for _ in $(seq 300); do jack_lsp 2>/dev/null | grep -q "PRAVEL Stream Mix 1:out_1" && break; sleep 0.1; done
sleep 5 # past the start-up's own work

threads_ns() { # processor time of PRAVEL's threads whose name starts with $1, in nanoseconds
    local sum=0
    for task in /proc/"$app_pid"/task/*; do
        if grep -q "^$1" "$task/comm" 2>/dev/null; then sum=$((sum + $(cut -d' ' -f1 "$task/schedstat"))); fi
    done
    echo "$sum"
}
if [ "$load" = busy ]; then
    for _ in $(seq "$(nproc)"); do (while :; do :; done) & busy+=($!); done
fi
report="$home/take.txt"
j0=$(threads_ns 'JACK PRAVEL'); e0=$(threads_ns 'HAL IO')
/usr/bin/python3 "$root/tests/jack/jack_peer.py" --server "$server" --name bench --take "PRAVEL Stream Mix 1:out_1" \
    --pulse "PRAVEL system:capture_1" --period 48000 --seconds "$seconds" --out "$report" >/dev/null
j1=$(threads_ns 'JACK PRAVEL'); e1=$(threads_ns 'HAL IO')
for p in "${busy[@]}"; do kill "$p" 2>/dev/null || true; done
busy=()

kill -TERM "$app_pid"
status=0
wait "$app_pid" || status=$?
app_pid=""

echo "take: $seconds s at 48 kHz / 256${load:+, one busy loop per processor}"
periods=$(awk -v s="$seconds" 'BEGIN { print s * 48000 / 256 }')
awk -v j=$((j1 - j0)) -v e=$((e1 - e0)) -v p="$periods" 'BEGIN {
    printf "processor time per period: JACK threads %.1f us, IO engines %.1f us, of 5333 us (%.2f %% and %.2f %%)\n",
        j / p / 1000, e / p / 1000, 100 * j / p / 5333333, 100 * e / p / 5333333 }'
awk '
    function wrap(d) { return d < 0 ? d + 4294967296 : d }
    FNR == NR {
        if ($1 == "joined") { nh = 0; no = 0 }
        if ($1 == "held") { hf[++nh] = $2; ht[nh] = $3 }
        if ($1 == "own") { of[++no] = $2; ot[no] = $3; oc[no] = $4 }
        next
    }
    $1 == "xrun" { x[++nx] = $2 }
    $1 == "silence" && $3 >= 2 { s[++ns] = $2; l[ns] = $3 }
    $1 == "missed" { missed += $3 }
    $1 == "pulse" { pf[++np] = $2; pd[np] = $3 }
    $1 == "frames" { frames = $2 }
    END {
        ours = 0; theirs = 0; held = 0; oursFrames = 0; theirsFrames = 0; heldFrames = 0
        for (i = 1; i <= ns; i++) {
            after = 0; machine = 0; own = 0
            for (k = 1; k <= no; k++) if (of[k] < s[i] + l[i] && ot[k] > s[i]) own = 1
            for (k = 1; k <= nx; k++) if (wrap(s[i] - x[k]) <= 24000) after = 1
            for (k = 1; k <= nh; k++) if (hf[k] < s[i] + l[i] && ht[k] > s[i]) machine = 1
            if (own) { ours++; oursFrames += l[i] }
            else if (after) { theirs++; theirsFrames += l[i] }
            else if (machine) { held++; heldFrames += l[i] }
            else { ours++; oursFrames += l[i] }
        }
        ownFrames = 0; cases = ""
        for (k = 1; k <= no; k++) { ownFrames += ot[k] - of[k]; byCase[oc[k]]++ }
        for (c in byCase) cases = cases " " c " " byCase[c]
        printf "xruns of the server: %d; frames this program missed: %d of %d; spans PRAVEL recorded as held: %d\n", nx, missed, frames, nh
        printf "spans PRAVEL recorded late by its own doing: %d (%d frames)%s\n", no, ownFrames, (no > 0 ? ":" cases : "")
        printf "exact-silence runs made by PRAVEL: %d (%d frames); after an xrun: %d (%d frames); where the machine held PRAVEL back: %d (%d frames)\n", ours, oursFrames, theirs, theirsFrames, held, heldFrames
        first = ""; last = ""
        for (i = 1; i <= np && i <= 10; i++) first = first " " pd[i]
        for (i = (np > 10 ? np - 9 : 1); i <= np; i++) last = last " " pd[i]
        printf "click latency (frames), first ten:%s\n", first
        printf "click latency (frames), last ten:%s\n", last
    }' "$home/held.txt" "$report"
echo "JACK's log lines about PRAVEL's clients: $(grep -c 'PRAVEL' "$home/jackd.log" || true)"
echo "exit code after SIGTERM: $status"
