#!/usr/bin/env bash
# Says which processes a test run left behind: those still running a program of the given build
# folder (a test program, or a child of one that never reached its exec), started by this user. Ends
# each by its id, so the next run does not find them. Exit 1 when there were any.
#   bash scripts/left-behind.sh BUILD_FOLDER
set -euo pipefail
folder="$(cd "$1" && pwd -P)/"
left=()
for proc in /proc/[0-9]*; do
    pid="${proc#/proc/}"
    [ "$pid" = "$$" ] && continue
    [ -O "$proc" ] || continue
    exe="$(readlink "$proc/exe" 2>/dev/null)" || continue
    case "$exe" in
        "$folder"*) left+=("$pid $(basename "$exe") $(tr '\0' ' ' < "$proc/cmdline" 2>/dev/null | cut -c1-120)") ;;
    esac
done
if [ "${#left[@]}" -eq 0 ]; then
    echo "no test left a process behind"
    exit 0
fi
echo "${#left[@]} processes were left behind (ended now):"
for entry in "${left[@]}"; do
    echo "  $entry"
    kill -KILL "${entry%% *}" 2>/dev/null || true
done
exit 1
