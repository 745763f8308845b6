#!/usr/bin/env bash
# A long, seeded mutation run over the files PRAVEL reads at start (settings, the default session,
# the world file): each round writes mutated copies into a fresh home, starts the built program,
# waits for its window and quits it with SIGTERM. A round whose program ends by a signal, never
# shows its window within 60 s or does not quit within 30 s is reported, and its files are kept
# under build/mutate-files/<round>. Not part of the test suite (the tests run a bounded set).
#   bash bench/outside/mutate-files.sh [ROUNDS] [SEED]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${PRAVEL_BUILD_DIR:-$root/build}"
rounds="${1:-100}"
seed="${2:-70}"
app="$build/bin/PRAVEL"
[ -x "$app" ] || { echo "build PRAVEL first: bash scripts/build.sh --target PRAVEL" >&2; exit 2; }

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi

out="$build/mutate-files"
rm -rf "$out"
mkdir -p "$out"
failures=0

for round in $(seq 1 "$rounds"); do
    home="$(mktemp -d /tmp/pravel-mutate-XXXXXX)"
    python3 - "$home" "$((seed * 100000 + round))" <<'EOF'
import base64, os, random, struct, sys, zlib
home, seed = sys.argv[1], int(sys.argv[2])
r = random.Random(seed)

def png():
    raw = b"".join(b"\0" + bytes([r.randrange(256) for _ in range(3 * 8)]) for _ in range(8))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 8, 8, 8, 2, 0, 0, 0)) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")

def mutate(data):
    data = bytearray(data)
    alphabet = b'<>/&;#x"\'=![]{}:,\\ $\x80\xc3\xe9\x00a1'
    for _ in range(r.randrange(1, 6)):
        kind = r.randrange(5)
        at = r.randrange(len(data))
        if kind == 0:
            data[at] ^= 1 << r.randrange(8)
        elif kind == 1:
            data[at:at] = bytes([alphabet[r.randrange(len(alphabet))]])
        elif kind == 2:
            del data[at]
        elif kind == 3:
            piece = data[at:at + r.randrange(1, 16)]
            data[at:at] = piece * r.randrange(1, 5000)
        else:
            data[at:at] = (b"<a>" if r.randrange(2) else b"[") * r.randrange(200, 100000)
    return bytes(data)

icon = png()
if r.randrange(2):
    b = bytearray(icon); b[r.randrange(33, len(b))] ^= 1 << r.randrange(8); icon = bytes(b)
block = base64.b64encode(icon).decode()
strips = "".join('<APPLICATION index="%d" isVisible="%d"%s/>' % (i, i < 2, ' trackName="Chat" name="Radio" icon="%d.%s"' % (len(icon), block) if i == 1 else "") for i in range(8))
session = ('<?xml version="1.0" encoding="UTF-8"?>\n<FILTERGRAPH2><SESSION Version="131847"/><PRAVEL scale="150.0"/>' + strips + "</FILTERGRAPH2>\n").encode()
settings = (b'<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="showQuitMessage" val="0"/>\n'
            b'  <VALUE name="pluginList">\n    <KNOWNPLUGINS>\n      <PLUGIN name="Amp" format="LV2" category="Amplifier" manufacturer="Steve Harris" file="http://plugin.org.uk/swh-plugins/amp" uniqueId="1"/>\n'
            b'      <PLUGIN name="Delay" format="LV2" category="Delay" manufacturer="Steve Harris" file="http://plugin.org.uk/swh-plugins/delay" uniqueId="2"/>\n    </KNOWNPLUGINS>\n  </VALUE>\n</PROPERTIES>\n')
world = b'{ "devices": [ { "name": "Desk Speakers", "uid": "DESK_SPK", "outputs": 2 } ], "captureDevice": {}, "driversBesideExecutable": true }'

files = { "Library/Preferences/PRAVEL.settings": settings,
          "Library/Application Support/Quenby Audio/PRAVEL.pravel": session,
          "Library/Preferences/Audio/World.json": world }
target = r.choice(list(files))
files[target] = mutate(files[target])
for path, data in files.items():
    full = os.path.join(home, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(data)
print(target)
EOF
    status=0
    HOME="$home" "$app" >"$home/stdout.txt" 2>"$home/stderr.txt" &
    pid=$!
    shown=""
    for _ in $(seq 1 240); do
        kill -0 "$pid" 2>/dev/null || break
        for id in $(xwininfo -root -tree 2>/dev/null | awk '/ "PRAVEL": / { print $1 }'); do
            xwininfo -id "$id" 2>/dev/null | grep -q "Map State: IsViewable" && shown=1
        done
        [ -n "$shown" ] && break
        sleep 0.25
    done
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 120); do kill -0 "$pid" 2>/dev/null || break; sleep 0.25; done
    if kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid"
        status=timeout
    fi
    if [ "$status" = timeout ]; then
        wait "$pid" || true
    else
        wait "$pid" || status=$?
    fi
    if [ -z "$shown" ] || [ "$status" = timeout ] || { [ "$status" != 0 ] && [ "$status" -ge 128 ]; }; then
        failures=$((failures + 1))
        echo "round $round: shown=${shown:-no} status=$status (files kept in $out/$round)"
        cp -r "$home" "$out/$round"
    fi
    rm -rf "$home"
done
echo "$rounds rounds, $failures failed"
[ "$failures" = 0 ]
