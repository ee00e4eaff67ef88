# Shared helpers for the CI checks in this folder (sourced, not run).
# Every check works from the repository root, builds in its own directory
# and fails the run (non-zero exit) on the first problem it finds.
set -euo pipefail

checksDir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repoRoot="$(cd "$checksDir/../.." && pwd)"
suppressions="$checksDir/suppressions"
jobs="${QUILLMERE_JOBS:-$(nproc)}"
cd "$repoRoot"

say() { printf '== %s: %s\n' "$(basename "$0" .sh)" "$*"; }
fail() { printf '== %s: FAILED: %s\n' "$(basename "$0" .sh)" "$*" >&2; exit 1; }

# The sanitizer runtimes write their reports here as well as failing the
# process, so a report from a child process whose exit status a test does not
# look at still fails the check.
prepareReportFolder() {
  local folder="$1"
  rm -rf "$folder"
  mkdir -p "$folder"
}

failOnReports() {
  local folder="$1"
  shopt -s nullglob
  local reports=("$folder"/*)
  shopt -u nullglob
  if ((${#reports[@]} > 0)); then
    for report in "${reports[@]}"; do
      echo "---- $report"
      head -n 80 "$report"
    done
    fail "${#reports[@]} sanitizer report(s) in $folder"
  fi
}

# Configures a build directory once (again only when the cache is missing).
configureBuild() {
  local folder="$1"
  shift
  mkdir -p "$folder"
  if [[ ! -f "$folder/CMakeCache.txt" ]]; then
    cmake -S "$repoRoot" -B "$folder" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMERE_BUILD_BENCH=OFF "$@" >"$folder/configure.log" 2>&1 \
      || { tail -n 40 "$folder/configure.log"; fail "configuring $folder"; }
  else
    cmake "$folder" >"$folder/configure.log" 2>&1 || { tail -n 40 "$folder/configure.log"; fail "configuring $folder"; }
  fi
}

buildTargets() {
  local folder="$1"
  shift
  cmake --build "$folder" -j"$jobs" "$@" >"$folder/build.log" 2>&1 \
    || { grep -E 'error|Error' "$folder/build.log" | head -n 40; fail "building in $folder"; }
}

# A headless X server for the tests that open windows, when none is there.
# The server picks a free display itself and names it once it accepts
# clients (-displayfd); -noreset keeps it from resetting, and turning new
# clients away meanwhile, each time its last client leaves.
startXvfbIfNeeded() {
  if [[ -z "${DISPLAY:-}" ]] && command -v Xvfb >/dev/null; then
    local answer
    answer="$(mktemp "${TMPDIR:-/tmp}/quillmere-xvfb.XXXXXX")"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$answer" >/dev/null 2>&1 &
    xvfbPid=$!
    trap 'kill "$xvfbPid" 2>/dev/null || true' EXIT
    local deadline=$((SECONDS + 120))
    until grep -qx '[0-9][0-9]*' "$answer"; do
      kill -0 "$xvfbPid" 2>/dev/null || { rm -f "$answer"; fail "Xvfb did not start"; }
      ((SECONDS < deadline)) || { rm -f "$answer"; fail "Xvfb named no display in 120 s"; }
      sleep 0.1
    done
    export DISPLAY=":$(cat "$answer")"
    rm -f "$answer"
  fi
}
