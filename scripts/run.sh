#!/usr/bin/env bash
# Installs what is missing, builds and starts PRAVEL on the simulated audio system. Without a
# display it runs on a virtual one (xvfb-run).
#   bash scripts/run.sh                     start PRAVEL; quit with Ctrl+Q, the window's quit, or Ctrl+C here
#   bash scripts/run.sh --screenshot FILE   start it, wait for its window, write a PNG of the screen to
#                                           FILE and quit it cleanly (SIGTERM)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${PRAVEL_BUILD_DIR:-$root/build}"

screenshot=""
if [ "${1:-}" = "--screenshot" ]; then
    [ -n "${2:-}" ] || { echo "usage: $0 [--screenshot FILE]" >&2; exit 2; }
    screenshot="$(realpath -m "$2")"
fi

if [ -z "${PRAVEL_RUN_INNER:-}" ]; then
    bash "$root/scripts/install-deps.sh"
    bash "$root/scripts/build.sh" --target PRAVEL
    if [ -z "${DISPLAY:-}" ]; then
        PRAVEL_RUN_INNER=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
    fi
fi

app="$build/bin/PRAVEL"

if [ -z "$screenshot" ]; then
    exec "$app"
fi

# The picture is taken with a fresh home of its own, whose settings turn the quit question off, so
# the user's session and settings are left alone and SIGTERM quits without asking.
export HOME="$build/screenshot-home"
rm -rf "$HOME"
mkdir -p "$HOME/Library/Preferences"
settings="$HOME/Library/Preferences/PRAVEL.settings"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="showQuitMessage" val="0"/>\n</PROPERTIES>\n' >"$settings"

"$app" &
pid=$!

# The main window "PRAVEL", once it is mapped.
mapped=""
for _ in $(seq 1 240); do
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "PRAVEL ended before its window showed" >&2
        exit 1
    fi
    for id in $(xwininfo -root -tree 2>/dev/null | awk '/ "PRAVEL": / { print $1 }'); do
        if xwininfo -id "$id" 2>/dev/null | grep -q "Map State: IsViewable"; then
            mapped="$id"
        fi
    done
    [ -n "$mapped" ] && break
    sleep 0.25
done
if [ -z "$mapped" ]; then
    echo "PRAVEL's window did not show" >&2
    kill -TERM "$pid"
    exit 1
fi

sleep 2 # let the meters and the first paint settle
mkdir -p "$(dirname "$screenshot")"
import -window root "$screenshot"
echo "Screenshot: $screenshot"

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
echo "PRAVEL quit with exit code $status"
exit "$status"
