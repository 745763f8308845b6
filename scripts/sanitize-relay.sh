#!/usr/bin/env bash
# Builds the relay tests (the session hub, its dispatch queue and stream packets, the TLS WebSocket
# server) with a sanitizer and runs them. Only these sources and the framework's core module are
# compiled, so it takes a few minutes rather than a whole sanitized build.
#   bash scripts/sanitize-relay.sh thread|address [gtest filter]
set -euo pipefail
kind="${1:-thread}"
filter="${2:-*}"
case "$kind" in
    thread | address) ;;
    *) echo "usage: $0 thread|address [gtest filter]" >&2; exit 2 ;;
esac
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${PRAVEL_SANITIZE_DIR:-$root/build-sanitize-$kind}"
juce="${JUCE_MODULES_DIR:-/usr/share/juce/modules}"
mkdir -p "$out"

flags=(-std=c++17 -g -O1 -fno-omit-frame-pointer -fsanitize="$kind"
    -DASIO_STANDALONE -D_WEBSOCKETPP_CPP11_STL_
    -DJUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1 -DJUCE_STANDALONE_APPLICATION=1 -DJUCE_USE_CURL=0
    -DJUCE_CHECK_MEMORY_LEAKS=0 -DJUCE_MODULE_AVAILABLE_juce_core=1
    -I"$root/app" -I"$root/platform" -I"$root/tests/support" -I"$juce")
# asio's fences are not understood by the thread sanitizer; its warning about them says nothing of ours.
[ "$kind" = thread ] && flags+=(-Wno-tsan)
sources=(app/remote/DispatchQueue.cpp app/remote/Harvane.cpp app/remote/OscServer.cpp
    app/remote/ServerCredentials.cpp app/remote/StreamPacket.cpp app/remote/TraceText.cpp
    platform/system/HomeFolder.cpp
    tests/relay/DispatchQueueTests.cpp tests/relay/HarvaneTests.cpp tests/relay/OscServerTests.cpp
    tests/relay/StreamPacketTests.cpp)

sources+=("$juce/juce_core/juce_core.cpp")
objects=()
for source in "${sources[@]}"; do
    [[ "$source" = /* ]] || source="$root/$source"
    object="$out/$(basename "$source" .cpp).o"
    objects+=("$object")
    # The project's files are compiled every time (headers change); the framework's core once.
    if [ ! -f "$object" ] || [[ "$source" != "$juce"/* ]]; then
        while [ "$(jobs -rp | wc -l)" -ge "${PRAVEL_JOBS:-3}" ]; do wait -n; done
        g++ "${flags[@]}" -c "$source" -o "$object" &
    fi
done
while [ "$(jobs -rp | wc -l)" -gt 0 ]; do wait -n; done

g++ "${flags[@]}" "${objects[@]}" -o "$out/relay_tests" -lgtest -lgtest_main -lssl -lcrypto -lz -lpthread -ldl -lrt

export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1 halt_on_error=1}"
"$out/relay_tests" --gtest_filter="$filter" > "$out/relay_tests.log" 2>&1 && status=0 || status=$?
grep -E "^\[  (PASSED|FAILED) |WARNING: ThreadSanitizer|ERROR: (AddressSanitizer|LeakSanitizer)|SUMMARY:" "$out/relay_tests.log" || true
echo "relay tests under the $kind sanitizer: exit $status (log: $out/relay_tests.log)"
exit "$status"
