#!/usr/bin/env bash
# Configures and builds everything into build/ (or $PRAVEL_BUILD_DIR), with ccache when present.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${PRAVEL_BUILD_DIR:-$root/build}"

# juce_core stamps __TIME__ into its sources, and the precompiled headers need pch_defines: without
# these ccache never hits.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-time_macros,pch_defines}"
# Share cached objects between checkouts and build folders (the framework's sources are the same).
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$root")}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"

if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${PRAVEL_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
fi
cmake --build "$build" -j "${PRAVEL_JOBS:-$(nproc)}" "$@"
