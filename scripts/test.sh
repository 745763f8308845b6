#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test under a virtual display.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${PRAVEL_BUILD_DIR:-$root/build}"

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
cd "$build"
xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --output-on-failure -j "${PRAVEL_TEST_JOBS:-$(nproc)}" --timeout 600 "$@"
