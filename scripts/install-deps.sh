#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests and the application need. Idempotent;
# quiet when everything is already there.
set -euo pipefail

packages=(
    build-essential cmake ninja-build ccache pkg-config git
    # lld links the test programs several times faster than the system linker.
    lld
    juce-modules-source
    libebur128-dev libmp3lame-dev libwebsocketpp-dev libasio-dev nlohmann-json3-dev libssl-dev
    # The updater fetches over HTTPS through libcurl (Debian's GnuTLS build, as JUCE's own).
    libcurl4-gnutls-dev
    # MIDI devices through the framework's ALSA layer.
    libasound2-dev
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    xvfb xauth
    # run.sh waits for the main window and takes its screenshot.
    x11-utils imagemagick
    # Global hot keys: the display server's raw key events (XInput2); the tests type through XTest.
    libxi-dev libxtst-dev
    # The status item's tray window draws over the tray's background (X Render); its tests dock it in
    # real system trays.
    libxrender-dev tint2 trayer
    # Test subjects: small third-party LV2 effects (libc only) that the host tests load.
    swh-lv2
    # The host's sound and programs through JACK (libjack, served by JACK2 or PipeWire); the tests run
    # a JACK2 server of their own and play other programs with Debian's python3 JACK client.
    libjack-jackd2-dev jackd2 python3-jack-client
    # pkill/pgrep: a JACK test ends a server of its name that a dead test program left running.
    procps
    # A window manager started after the application, on a display of the test's own.
    openbox
    # "Help..." and the recorder's folder button hand their page and folder to the desktop's opener.
    xdg-utils
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
