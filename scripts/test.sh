#!/usr/bin/env bash
# Installs what the tests need, builds everything with warnings as errors in
# build/, runs the whole CTest suite, then every extra check in
# scripts/checks.d/*.sh in sorted order. Any failure fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)
cmake -S . -B build -DQUILLMERE_WERROR=ON
cmake --build build -j"$jobs"

status=0
# The tests' caches (FFT wisdom, diagnostic copies) stay in the build, never
# in the user's ~/.cache.
mkdir -p build/test-cache
(cd build && XDG_CACHE_HOME="$PWD/test-cache" ctest --output-on-failure -j"$jobs") || status=1

shopt -s nullglob
for check in scripts/checks.d/*.sh; do
  echo "== $check"
  if ! bash "$check"; then
    echo "test.sh: $check failed" >&2
    status=1
  fi
done

if [ $status -eq 0 ]; then echo "test.sh: all tests passed"; else echo "test.sh: FAILED" >&2; fi
exit $status
