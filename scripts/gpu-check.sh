#!/bin/bash
# Check this machine's NVIDIA GPU with Quillmere's CUDA flavour: build it, run
# the engine's tests on the CUDA runtime (correctness, host block patterns,
# loading and reloading, two instances at once: CTest label `cuda`) and the
# benchmark's CUDA program.
#
# usage: scripts/gpu-check.sh [--build-dir DIR] [--require-device] [--full]
#   --build-dir DIR    build tree (default: build-gpu/ in the repository)
#   --require-device   a machine without a usable device fails the check
#                      (the same as QUILLMERE_REQUIRE_CUDA=1)
#   --full             the full benchmark (1 to 300 s impulse responses)
#                      instead of the quick one (1 and 10 s)
# Without a usable device the tests and the benchmark say "no CUDA device"
# and the check ends there, successfully unless a device was required. The
# last line says whether this machine can run the CUDA flavour, and why.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$repo/build-gpu
bench_args=(--quick --lengths 1,10)
while [ $# -gt 0 ]; do
	case $1 in
	--build-dir) [ $# -ge 2 ] || { echo "gpu-check: --build-dir needs a folder" >&2; exit 2; }; build=$2; shift ;;
	--require-device) export QUILLMERE_REQUIRE_CUDA=1 ;;
	--full) bench_args=() ;;
	-h | --help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
	*) echo "gpu-check: unknown option $1" >&2; exit 2 ;;
	esac
	shift
done
jobs=${QUILLMERE_JOBS:-$(nproc)}

# The last line always says whether this machine can run the CUDA flavour,
# and why: also when a step fails and set -e ends the script.
step="starting"
verdict=""
say_verdict() {
	local status=$?
	local device_report=""
	if [ -z "$verdict" ] && [ -f "$build/Testing/Temporary/LastTest.log" ]; then
		# The tests fail on purpose without a device when one is required.
		device_report=$(grep -m1 -o 'no CUDA device ([^)]*)' "$build/Testing/Temporary/LastTest.log" || true)
	fi
	if [ -z "$verdict" ] && [ -n "$device_report" ]; then
		verdict="this machine cannot run the CUDA flavour: $(no_device_reason) ($device_report)"
	elif [ -z "$verdict" ]; then
		verdict="this machine cannot run the CUDA flavour: $step failed (exit $status; see above)"
	fi
	echo "gpu-check: $verdict"
}
trap say_verdict EXIT

# Why there is no device, as far as this side of the driver can tell.
no_device_reason() {
	if ! ldconfig -p 2>/dev/null | grep -q 'libcuda\.so\.1 '; then
		echo "no NVIDIA driver is installed (libcuda.so.1 not found)"
	elif ! ls /dev/nvidia[0-9]* >/dev/null 2>&1; then
		echo "the NVIDIA driver is installed but no GPU device node (/dev/nvidia0) exists"
	else
		echo "the driver reports no usable CUDA device"
	fi
}

if ! command -v nvcc >/dev/null && [ ! -x /usr/local/cuda/bin/nvcc ]; then
	echo "gpu-check: nvcc (the CUDA toolkit) is not installed; see docs/user-guide.md" >&2
	verdict="cannot tell whether this machine can run the CUDA flavour: nvcc (the CUDA toolkit) is not installed, so it cannot be built here"
	exit 1
fi

step="building the CUDA flavour"
echo "== building the CUDA flavour in $build =="
cmake -S "$repo" -B "$build" -DQUILLMERE_CUDA=ON -DQUILLMERE_BUILD_TESTS=ON \
	-DQUILLMERE_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j"$jobs" --target quillmere_cuda engine_cuda_tests gpu_cuda_smoke quillmere_bench_cuda

step="the engine tests on the CUDA runtime"
echo "== engine tests on the CUDA runtime (ctest -L cuda) =="
(cd "$build" && ctest -L cuda --output-on-failure)
# ctest keeps a passing test's output to itself: show the device report.
grep -h '^no CUDA device\|^CUDA device 0' "$build/Testing/Temporary/LastTest.log" | sort -u || true

step="the benchmark of the CUDA flavour"
echo "== benchmark of the CUDA flavour =="
"$build/bench/quillmere-bench-cuda" "${bench_args[@]}" | tee "$build/gpu-check-bench.txt"

if grep -q '^Engine flavour cuda: no CUDA device' "$build/gpu-check-bench.txt"; then
	echo "gpu-check: no CUDA device on this machine; the CUDA flavour built, nothing ran on a GPU."
	verdict="this machine cannot run the CUDA flavour: $(no_device_reason) ($(grep -m1 -o 'no CUDA device ([^)]*)' "$build/gpu-check-bench.txt"))"
	[ "${QUILLMERE_REQUIRE_CUDA:-0}" != 1 ] || exit 1
else
	device=$(grep -h -m1 '^CUDA device 0' "$build/Testing/Temporary/LastTest.log" 2>/dev/null || true)
	verdict="this machine can run the CUDA flavour: its tests and benchmark passed on ${device:-its GPU}"
fi
