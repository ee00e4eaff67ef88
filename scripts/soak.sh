#!/usr/bin/env bash
# The full soak: at least 10 minutes of audio through our host and the CPU
# flavour, with random host blocks of 1 to 16384 frames (and above the
# rings), automation from two threads, a load every 100-400 ms alternating
# good, missing, three-channel and malformed files, the editor opened and closed
# under Xvfb, destruction at a random moment, a watchdog against hangs and
# a check of every output sample against a double-precision reference.
# Prints its figures; exit 0 when all held.
#
#   scripts/soak.sh [--audio-seconds 600] [--speed 8] [--seed N] [--runs K]
# --runs K repeats with seeds N..N+K-1 (different block sizes and timings).
set -euo pipefail
repoRoot="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUILLMERE_SOAK_BUILD:-$repoRoot/build}"
runs=1
seed=$(( $(date +%s) % 100000 ))
args=()
while (($#)); do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --seed) seed="$2"; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done

if [[ ! -f "$build/CMakeCache.txt" ]]; then cmake -S "$repoRoot" -B "$build" >/dev/null; fi
cmake --build "$build" --target quillmere-soak -j"$(nproc)" >/dev/null
source "$repoRoot/scripts/checks.d/common.bash"
startXvfbIfNeeded
mkdir -p "$build/soak-cache"
status=0
for ((run = 0; run < runs; ++run)); do
  XDG_CACHE_HOME="$build/soak-cache" "$build/tests/soak/quillmere-soak" --seed $((seed + run)) "${args[@]}" \
    2>"$build/soak-$((seed + run)).trace" | grep '^soak:' || status=1
done
exit "$status"
