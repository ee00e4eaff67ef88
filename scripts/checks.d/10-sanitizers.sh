#!/usr/bin/env bash
# The whole test suite under AddressSanitizer + UndefinedBehaviorSanitizer
# (gcc, build-asan), then the threaded tests (CTest label "threaded") under ThreadSanitizer
# (gcc, build-tsan, only the test programs that hold such tests).
# Clean means no report at all: every runtime halts on its first report and
# also writes it to a report folder, which must stay empty.
source "$(dirname "$0")/common.bash"

export QUILLMERE_CI_QUICK=1
# The restores-while-audio-runs regression test goes on this long in each
# latency mode: 30 s of swaps under each sanitizer.
export QUILLMERE_SWAP_SOAK_SECONDS=15

# Tests whose host is a third-party program built without ASan (Ardour, jalv):
# an instrumented plug-in cannot load into it. They run in the normal suite;
# our own command-line host and the LV2 test host on lilv drive the same
# plug-in paths here.
uninstrumentedHosts='^(ardour|uninstrumented-host)$'

# Threaded test programs also hold single-threaded tests of pure volume: a
# minute-long response through 64-frame blocks runs past the per-test limit
# under ThreadSanitizer on a busy machine. The ASan+UBSan run keeps them.
volumeOnlyTests='^ZeroLatency\.LongResponsesGiveTheLinearConvolution$'

runAddressSanitizerSuite() {
  local build="$repoRoot/build-asan"
  say "ASan+UBSan build in $build"
  configureBuild "$build" -DQUILLMERE_SANITIZE=address -DQUILLMERE_CUDA=OFF
  buildTargets "$build"
  local reports="$build/sanitizer-reports"
  prepareReportFolder "$reports"
  mkdir -p "$build/cache"
  say "running the suite under ASan+UBSan"
  XDG_CACHE_HOME="$build/cache" \
  ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:log_path=$reports/asan" \
  LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$suppressions/ubsan.supp:log_path=$reports/ubsan" \
    ctest --test-dir "$build" -LE "$uninstrumentedHosts" -j"$jobs" --timeout 900 --output-on-failure --no-tests=error \
    || { failOnReports "$reports"; fail "test suite under ASan+UBSan"; }
  failOnReports "$reports"
}

# Test programs that hold threaded tests; only these are built under TSan.
# A target missing from the tree (an area not landed yet) is skipped.
threadedTestTargets() {
  local build="$1"
  local targetList
  targetList="$(cmake --build "$build" --target help)"
  sed -n 's/^\.\.\. \([A-Za-z0-9_.-]*\).*/\1/p' \
    <<<"$targetList" | grep -E "$(tr '\n' '|' <"$checksDir/threaded-targets.txt" | sed 's/|$//')" || true
}

runThreadSanitizerSuite() {
  local build="$repoRoot/build-tsan"
  say "TSan build in $build"
  configureBuild "$build" -DQUILLMERE_SANITIZE=thread -DQUILLMERE_CUDA=OFF
  mapfile -t targets < <(threadedTestTargets "$build")
  if ((${#targets[@]} == 0)); then
    say "no threaded test programs in the tree yet"
    return
  fi
  say "building ${targets[*]}"
  buildTargets "$build" --target "${targets[@]}"
  local reports="$build/sanitizer-reports"
  prepareReportFolder "$reports"
  mkdir -p "$build/cache"
  say "running the threaded tests under TSan"
  XDG_CACHE_HOME="$build/cache" \
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:history_size=4:suppressions=$suppressions/tsan.supp:log_path=$reports/tsan" \
    ctest --test-dir "$build" -L threaded -E "$volumeOnlyTests" -j"$jobs" --timeout 900 --output-on-failure \
    || { failOnReports "$reports"; fail "threaded tests under TSan"; }
  failOnReports "$reports"
}

runAddressSanitizerSuite
runThreadSanitizerSuite
say "clean"
