#!/usr/bin/env bash
# Bounded libFuzzer runs (clang, ASan+UBSan, in build-fuzz, which builds only
# the fuzz targets and the libraries under them): the WAV reader, setChunk followed by its load, and the
# dispatcher, the FFT wisdom file, the LV2 entry points. Each fuzzer starts from its stored corpus in tests/fuzz/corpus
# and runs for QUILLMERE_FUZZ_SECONDS (default 50) with limits on memory,
# single allocations and the time of one input (a hang counts as a crash;
# QUILLMERE_FUZZ_INPUT_SECONDS, default 60: an input takes milliseconds,
# but three fuzzers share two busy cores in CI).
# New inputs found go to the build folder, never into the repository; a crash
# leaves its input in build-fuzz/fuzz/<target>/ to become a regression test.
source "$(dirname "$0")/common.bash"

seconds="${QUILLMERE_FUZZ_SECONDS:-50}"
inputSeconds="${QUILLMERE_FUZZ_INPUT_SECONDS:-60}"
build="$repoRoot/build-fuzz"
fuzzers=(fuzz_wav fuzz_chunk fuzz_dispatcher fuzz_wisdom fuzz_lv2)

CC=clang CXX=clang++ configureBuild "$build" -DQUILLMERE_SANITIZE=address -DQUILLMERE_FUZZ=ON -DQUILLMERE_CUDA=OFF
targetList="$(cmake --build "$build" --target help)"
available=()
for fuzzer in "${fuzzers[@]}"; do
  if grep -qx "\.\.\. $fuzzer" <<<"$targetList"; then available+=("$fuzzer"); fi
done
((${#available[@]} > 0)) || fail "no fuzz target in the tree"
buildTargets "$build" --target "${available[@]}"

runFuzzer() {
  local fuzzer="$1"
  local work="$build/fuzz/$fuzzer"
  local storedCorpus="$repoRoot/tests/fuzz/corpus/${fuzzer#fuzz_}"
  local extra=()
  # Chunks just above the 1044-byte record must be tried too.
  if [[ "$fuzzer" == fuzz_chunk ]]; then extra+=(-max_len=1100); fi
  rm -rf "$work"
  mkdir -p "$work/found" "$work/cache"
  # No display: the fuzzed effect must never wait for a window.
  env -u DISPLAY XDG_CACHE_HOME="$work/cache" \
    ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:malloc_context_size=20" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
    "$build/tests/fuzz/$fuzzer" -max_total_time="$seconds" -timeout="$inputSeconds" -rss_limit_mb=2048 \
      -malloc_limit_mb=256 -print_final_stats=1 -artifact_prefix="$work/" "${extra[@]}" \
      "$work/found" "$storedCorpus" >"$work/log" 2>&1
}

say "running ${available[*]} for ${seconds}s each, side by side"
pids=()
for fuzzer in "${available[@]}"; do
  runFuzzer "$fuzzer" &
  pids+=($!)
done
failed=()
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || failed+=("${available[$i]}")
done
for fuzzer in "${available[@]}"; do
  grep -E '^stat::number_of_executed_units|^Done [0-9]+ runs' "$build/fuzz/$fuzzer/log" | tr '\n' ' ' | sed "s/^/$fuzzer: /"
  echo
done
for fuzzer in "${failed[@]}"; do
  echo "---- $fuzzer"
  grep -vE '^#[0-9]+' "$build/fuzz/$fuzzer/log" | tail -n 60
  ls "$build/fuzz/$fuzzer"/crash-* "$build/fuzz/$fuzzer"/timeout-* "$build/fuzz/$fuzzer"/oom-* 2>/dev/null || true
done
((${#failed[@]} == 0)) || fail "fuzzers failed: ${failed[*]}"
say "clean"
