#!/usr/bin/env bash
# The short soak: 75 s of audio (QUILLMERE_CI_QUICK) through our host and
# the CPU flavour, paced at 8 times real time, with the editor opened and
# closed under a headless X server when Xvfb is installed. Built in the
# normal build folder (build/, as scripts/test.sh leaves it).
source "$(dirname "$0")/common.bash"

build="$repoRoot/build"
if [[ ! -f "$build/CMakeCache.txt" ]]; then configureBuild "$build"; fi
buildTargets "$build" --target quillmere-soak
startXvfbIfNeeded
say "running the short soak${DISPLAY:+ with the editor on $DISPLAY}"
mkdir -p "$build/soak-cache"
XDG_CACHE_HOME="$build/soak-cache" QUILLMERE_CI_QUICK=1 \
  "$build/tests/soak/quillmere-soak" --watchdog 120 2>"$build/soak-short.trace" \
  | grep '^soak:' || fail "soak (trace in $build/soak-short.trace)"
say "clean"
