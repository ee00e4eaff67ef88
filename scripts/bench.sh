#!/bin/bash
# Build the benchmark (the build type users install, with the bench option) and run it: the
# plug-in of every built flavour against a careful FFTW convolver, zita-convolver
# (uniform and non-uniform) and LSP's convolver plug-in, for impulse
# responses of 1, 10, 60 and 300 s, every output checked against linear
# convolution and every contender timed by its own process's clock; then the
# 10 s instances of ours and of zita that run at once in real time, the
# zero-latency rows and the rebuild timing.
#
# usage: scripts/bench.sh [--build-dir DIR] [--no-build] [benchmark options]
#   --build-dir DIR  build tree (default: build-bench/ in the repository)
#   --no-build       run what is built already
#   benchmark options are passed on: --quick (every row, shorter phases),
#   --audio SECONDS, --lengths S1,S2, --repeat N, --only NAME, --no-scale
# A flavour without a usable device (the CUDA flavour on a machine without
# an NVIDIA GPU) says so and is skipped.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$repo/build-bench do_build=1
args=()
while [ $# -gt 0 ]; do
	case $1 in
	--build-dir) [ $# -ge 2 ] || { echo "bench: --build-dir needs a folder" >&2; exit 2; }; build=$2; shift ;;
	--no-build) do_build=0 ;;
	-h | --help) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
	*) args+=("$1") ;;
	esac
	shift
done

if [ $do_build = 1 ]; then
	cmake -S "$repo" -B "$build" -DQUILLMERE_BUILD_BENCH=ON \
		-DQUILLMERE_BUILD_TESTS=OFF >/dev/null
	targets=$(cmake --build "$build" --target help | sed -n 's/^\.\.\. \(quillmere_bench_[a-z]*\).*/\1/p')
	[ -n "$targets" ] || { echo "bench: no benchmark target was configured" >&2; exit 1; }
	# shellcheck disable=SC2086
	cmake --build "$build" -j"$(nproc)" --target $targets
fi

found=0
for flavour in host cuda; do
	program=$build/bench/quillmere-bench-$flavour
	[ -x "$program" ] || continue
	found=1
	echo "== $flavour flavour =="
	"$program" "${args[@]}"
done
[ $found = 1 ] || { echo "bench: nothing built in $build/bench" >&2; exit 1; }
