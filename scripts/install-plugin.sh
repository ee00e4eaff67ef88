#!/bin/bash
# Install Quillmere for the current user: the VST plug-in into ~/.vst/, the
# LV2 bundle into ~/.lv2/quillmere.lv2/ and the command-line tools
# (quillmere-info, quillmere-render, quillmere-host) into ~/.local/bin.
#
# usage: scripts/install-plugin.sh [--cpu | --cuda] [--build-dir DIR] [--no-build]
#   --cpu            the CPU flavour, quillmere-cpu.so (default; needs no GPU)
#   --cuda           the CUDA flavour, quillmere-cuda.so (NVIDIA GPU, driver and cuFFT)
#   --build-dir DIR  build tree to install from (default: $QUILLMERE_BUILD_DIR, else
#                    build/ in the repository when it is configured, else a new
#                    build-install/ without the test suite)
#   --no-build       install what is built already; do not configure or build
#
# Both flavours have the same plug-in id, so hosts must never see both:
# installing one removes the other from ~/.vst/ and replaces the LV2 bundle
# (one URI for both). scripts/uninstall-plugin.sh
# removes everything this script installed.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
flavour=cpu build=${QUILLMERE_BUILD_DIR:-} do_build=1

usage() { sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit "${1:-2}"; }
while [ $# -gt 0 ]; do
	case $1 in
	--cpu) flavour=cpu ;;
	--cuda) flavour=cuda ;;
	--build-dir) [ $# -ge 2 ] || usage; build=$2; shift ;;
	--build-dir=*) build=${1#*=} ;;
	--no-build) do_build=0 ;;
	-h | --help) usage 0 ;;
	*) echo "install-plugin: unknown option '$1'" >&2; usage ;;
	esac
	shift
done
if [ -z "$build" ]; then
	# reuse the developer's tree; never configure build/ itself without its tests
	if [ -f "$repo/build/CMakeCache.txt" ]; then build=$repo/build; else build=$repo/build-install; fi
fi
other=$([ $flavour = cpu ] && echo cuda || echo cpu)
plugin=quillmere-$flavour.so
vst_dir=$HOME/.vst lv2_dir=$HOME/.lv2 bin_dir=$HOME/.local/bin

say() { echo "install-plugin: $*"; }
die() { echo "install-plugin: $*" >&2; exit 1; }

install_deps() {
	[ -f "$repo/scripts/install-deps.sh" ] || die "cmake, a C++ compiler and the libraries in README.md are needed"
	say "installing the build dependencies"
	bash "$repo/scripts/install-deps.sh"
}

configure() { cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLMERE_BUILD_TESTS=OFF >/dev/null; }

build_tree() {
	if ! command -v cmake >/dev/null || ! command -v c++ >/dev/null; then install_deps; fi
	if [ ! -f "$build/CMakeCache.txt" ]; then
		say "configuring $build"
		configure || { install_deps && configure; } || die "configuring $build failed"
	fi
	grep -q "^QUILLMERE_INSTALL_FLAVOUR" "$build/CMakeCache.txt" || die "$build is not a Quillmere build tree"
	# The whole target list first: grep -q stops reading at its first match,
	# and under pipefail cmake's SIGPIPE would then fail the check.
	local targets
	targets=$(cmake --build "$build" --target help)
	if [ $flavour = cuda ] && ! grep -qw 'quillmere_cuda' <<<"$targets"; then
		die "the CUDA flavour is not built in $build (nvcc was not found when it was configured); install the CPU flavour, or the CUDA toolkit and reconfigure"
	fi
	say "building $plugin, its LV2 bundle and the tools in $build"
	cmake --build "$build" --target "quillmere_$flavour" "quillmere_lv2_$flavour" quillmere-info quillmere-render \
		quillmere-host -j"$(nproc)" >/dev/null
}

[ $do_build = 1 ] && build_tree
[ -f "$build/cmake_install.cmake" ] || die "no build tree at $build (build first, or name it with --build-dir)"

stage=$(mktemp -d "${TMPDIR:-/tmp}/quillmere-install.XXXXXX")
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --component "vst_$flavour" --prefix "$stage" >/dev/null 2>&1 || true
built=$(find "$stage" -name "$plugin" -type f | head -1)
[ -n "$built" ] || die "$plugin is not built in $build$([ $flavour = cuda ] && echo ' (the CUDA flavour needs nvcc at configure time)')"

mkdir -p "$vst_dir" "$bin_dir"
if [ -e "$vst_dir/quillmere-$other.so" ]; then
	say "removing $vst_dir/quillmere-$other.so (same plug-in id: only one flavour may be installed)"
	rm -f "$vst_dir/quillmere-$other.so"
fi
install -p -m 0755 "$built" "$vst_dir/$plugin"  # keeps the build time: a scan right after is newer
say "installed $vst_dir/$plugin"
cmake --install "$build" --component "lv2_$flavour" --prefix "$stage" >/dev/null 2>&1 || true
bundle=$(find "$stage" -type d -name quillmere.lv2 | head -1)
if [ -n "$bundle" ] && [ -f "$bundle/manifest.ttl" ]; then
	mkdir -p "$lv2_dir"
	rm -rf "$lv2_dir/quillmere.lv2"
	cp -rp "$bundle" "$lv2_dir/quillmere.lv2"
	say "installed $lv2_dir/quillmere.lv2 (LV2, $flavour flavour)"
else
	say "warning: the LV2 bundle is not built in $build, not installed"
fi
cmake --install "$build" --component tools --prefix "$HOME/.local" >/dev/null 2>&1 || true
for tool in quillmere-info quillmere-render quillmere-host; do
	if [ -x "$bin_dir/$tool" ]; then say "installed $bin_dir/$tool"; else say "warning: $tool is not built, not installed"; fi
done

for f in /usr/local/lib/vst/quillmere-*.so /usr/lib/vst/quillmere-*.so; do
	if [ -e "$f" ]; then
		say "warning: $f is installed system-wide too; a host that searches both folders sees the plug-in twice (remove one)"
	fi
done
say "hosts that search ~/.vst find it after their next plug-in scan; for Ardour add $vst_dir to"
say "  Edit > Preferences > Plugins > VST > Linux VST2 Path (or start it with LXVST_PATH=$vst_dir ardour)"
say "done: the $flavour flavour is $vst_dir/$plugin"
case ":$PATH:" in
*":$bin_dir:"*) say "the tools are on your PATH: quillmere-info, quillmere-render, quillmere-host (each with --help)" ;;
*)
	say "$bin_dir is not on your PATH: run the tools as $bin_dir/quillmere-render (and so on), or add"
	say "  export PATH=\"\$HOME/.local/bin:\$PATH\"  to ~/.profile and log in again"
	;;
esac
