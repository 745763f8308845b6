#!/usr/bin/env bash
# Compares the build's compiler time of an earlier commit with this checkout's HEAD (not a test):
# clones both, and builds them at the same time with the compiler cache off, each pinned to its own
# half of the cores, so whatever else loads the machine weighs on both alike. Prints, for each, the
# compiler time summed over the build (.ninja_log) and the build's wall time, and HEAD's share of the
# earlier commit's summed time.
#   bash bench/build/compare.sh <earlier commit>
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
[ $# -eq 1 ] || { echo "usage: $0 <earlier commit>" >&2; exit 2; }
earlier="$(git -C "$root" rev-parse --verify "$1^{commit}")"
head="$(git -C "$root" rev-parse HEAD)"
cores=$(nproc)
half=$((cores / 2))
[ "$half" -ge 1 ] || { echo "needs at least two cores" >&2; exit 2; }

"$root/scripts/install-deps.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export CCACHE_DISABLE=1

build() { # name commit first-core
    local name=$1 commit=$2 first=$3
    git clone -q "$root" "$work/$name-src"
    git -C "$work/$name-src" checkout -q "$commit"
    cmake -S "$work/$name-src" -B "$work/$name" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    local start end
    start=$(date +%s)
    taskset -c "$first-$((first + half - 1))" cmake --build "$work/$name" -j "$half" >"$work/$name.log" 2>&1 \
        || { tail -40 "$work/$name.log"; return 1; }
    end=$(date +%s)
    awk -v wall=$((end - start)) 'NR > 1 { s += ($2 - $1) / 1000 } END { printf "%.0f %d\n", s, wall }' \
        "$work/$name/.ninja_log" >"$work/$name.result"
}

build earlier "$earlier" 0 & a=$!
build head "$head" "$half" & b=$!
status=0
wait $a || status=1
wait $b || status=1
[ "$status" -eq 0 ] || exit 1

read -r es ew <"$work/earlier.result"
read -r hs hw <"$work/head.result"
printf '%s jobs each, pinned to halves of %s cores\n' "$half" "$cores"
printf '%-10s %s  compiler time summed %6s s, build wall %5s s\n' earlier "${earlier:0:7}" "$es" "$ew"
printf '%-10s %s  compiler time summed %6s s, build wall %5s s\n' HEAD "${head:0:7}" "$hs" "$hw"
awk -v a="$es" -v b="$hs" 'BEGIN { printf "HEAD takes %.0f %% of the earlier commit'"'"'s compiler time\n", 100 * b / a }'
