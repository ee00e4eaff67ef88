#!/bin/bash
# Build the Debian packages quillmere-cpu and quillmere-cuda (the CUDA one when
# the tree builds that flavour) into dist/: the plug-in in /usr/lib/lxvst/ and
# its LV2 bundle in /usr/lib/lv2/quillmere.lv2/,
# where Debian's VST packages put theirs and hosts look by default, the tools
# in /usr/bin/, the documents in /usr/share/doc/quillmere/. The two conflict
# (one plug-in id): installing one removes the other. Dependencies come from
# dpkg-shlibdeps; lintian checks each package when it is installed.
#
# usage: scripts/package.sh [--build-dir DIR] [--no-build] [--dist DIR] [--cpu | --cuda]
#   --build-dir DIR  build tree to package (default: build-package/, a release
#                    build without the tests, configured and built as needed)
#   --no-build       package what is built already
#   --dist DIR       where the .deb files go (default: dist/ in the repository)
#   --cpu, --cuda    one flavour only (default: both, the CUDA one when built)
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$repo/build-package dist=$repo/dist do_build=1 flavours=""

say() { echo "package: $*"; }
die() { echo "package: $*" >&2; exit 1; }
usage() { sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit "${1:-2}"; }
while [ $# -gt 0 ]; do
	case $1 in
	--build-dir) [ $# -ge 2 ] || usage; build=$2; shift ;;
	--dist) [ $# -ge 2 ] || usage; dist=$2; shift ;;
	--no-build) do_build=0 ;;
	--cpu) flavours="$flavours cpu" ;;
	--cuda) flavours="$flavours cuda" ;;
	-h | --help) usage 0 ;;
	*) echo "package: unknown option '$1'" >&2; usage ;;
	esac
	shift
done
for tool in dpkg-deb dpkg-shlibdeps strip; do
	command -v "$tool" >/dev/null || die "$tool is missing (Debian packages dpkg-dev and binutils; scripts/install-deps.sh installs them)"
done

version=$(sed -n 's/^project(Quillmere VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
[ -n "$version" ] || die "no version in CMakeLists.txt"
architecture=$(dpkg --print-architecture)

if [ $do_build = 1 ]; then
	if [ ! -f "$build/CMakeCache.txt" ]; then
		say "configuring $build (release, no tests)"
		cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLMERE_BUILD_TESTS=OFF >/dev/null
	fi
	targets=$(cmake --build "$build" --target help)
	wanted=(quillmere_cpu quillmere-info quillmere-render quillmere-host)
	if grep -qw quillmere_cuda <<<"$targets"; then wanted+=(quillmere_cuda); fi
	say "building ${wanted[*]} in $build"
	cmake --build "$build" -j"$(nproc)" --target "${wanted[@]}" | { grep --line-buffered -E '^\[ *[0-9]+%\]' || true; }
fi
[ -f "$build/cmake_install.cmake" ] || die "no build tree at $build"
if [ -z "$flavours" ]; then
	flavours=cpu
	ls "$build"/plugin/quillmere-cuda.so >/dev/null 2>&1 && flavours="cpu cuda"
fi

# One package: the flavour's plug-in, the tools and the documents.
stage_flavour() {
	local flavour=$1 root=$2 scratch=$3
	cmake --install "$build" --component "vst_$flavour" --prefix "$scratch/vst" >/dev/null
	local plugin
	plugin=$(find "$scratch/vst" -name "quillmere-$flavour.so" -type f | head -1)
	[ -n "$plugin" ] || die "quillmere-$flavour.so is not built in $build"
	install -D -m 0644 "$plugin" "$root/usr/lib/lxvst/quillmere-$flavour.so"
	# The same effect as an LV2 bundle, where Debian's LV2 packages put theirs.
	cmake --install "$build" --component "lv2_$flavour" --prefix "$scratch/lv2" >/dev/null
	local bundle
	bundle=$(find "$scratch/lv2" -name quillmere.lv2 -type d | head -1)
	[ -n "$bundle" ] || die "the $flavour flavour's LV2 bundle is not built in $build"
	for file in manifest.ttl quillmere.ttl quillmere.so; do
		install -D -m 0644 "$bundle/$file" "$root/usr/lib/lv2/quillmere.lv2/$file"
	done
	cmake --install "$build" --component tools --prefix "$root/usr" >/dev/null
	for tool in quillmere-info quillmere-render quillmere-host; do
		[ -x "$root/usr/bin/$tool" ] || die "$tool is not built in $build"
	done
	# Debian ships binaries without their debugging symbols.
	strip --strip-unneeded --remove-section=.comment --remove-section=.note "$root/usr/lib/lxvst/"*.so \
		"$root/usr/lib/lv2/quillmere.lv2/quillmere.so" "$root/usr/bin/"*
	install -D -m 0644 "$repo/README.md" "$root/usr/share/doc/quillmere/README.md"
	install -D -m 0644 "$repo/docs/user-guide.md" "$root/usr/share/doc/quillmere/user-guide.md"
	install -D -m 0644 "$repo/docs/editor.md" "$root/usr/share/doc/quillmere/editor.md"
	install -D -m 0644 "$repo/docs/editor.png" "$root/usr/share/doc/quillmere/editor.png"
	local own_doc=$root/usr/share/doc/quillmere-$flavour
	install -d -m 0755 "$own_doc"
	cat >"$own_doc/copyright" <<-COPYRIGHT
	Quillmere, a stereo convolution reverb plug-in (VST 2.4 for Linux).
	Copyright (C) 2026 Harrowgate.

	Its documents are in /usr/share/doc/quillmere/.
	COPYRIGHT
	chmod 0644 "$own_doc/copyright"
	printf 'quillmere (%s) unstable; urgency=medium\n\n  * Quillmere %s, the %s flavour.\n\n -- Harrowgate <quillmere@harrowgate.example>  %s\n' \
		"$version" "$version" "$flavour" "$(date -R -u -d @"${SOURCE_DATE_EPOCH:-$(git -C "$repo" log -1 --format=%ct 2>/dev/null || date +%s)}")" |
		gzip -9n >"$own_doc/changelog.gz"
	chmod 0644 "$own_doc/changelog.gz"
}

# "libc6 (>= 2.34), ..." for the package's ELF files.
shared_library_dependencies() {
	local root=$1 scratch=$2
	mkdir -p "$scratch/shlibs/debian"
	printf 'Source: quillmere\n\nPackage: quillmere\nArchitecture: any\n' >"$scratch/shlibs/debian/control"
	(cd "$scratch/shlibs" && dpkg-shlibdeps -O "${@:3}" 2>"$scratch/shlibdeps.log") |
		sed -n 's/^shlibs:Depends=//p'
}

write_control() {
	local flavour=$1 root=$2 depends=$3 other
	other=$([ "$flavour" = cpu ] && echo cuda || echo cpu)
	local summary detail
	if [ "$flavour" = cpu ]; then
		summary="stereo convolution reverb VST plug-in (CPU flavour)"
		detail=" This flavour runs on every machine: the GPU layer runs on the CPU."
	else
		summary="stereo convolution reverb VST plug-in (CUDA flavour)"
		detail=" This flavour runs on an NVIDIA GPU; it needs the NVIDIA driver (libcuda)
 and cuFFT at run time, and passes audio through without them."
	fi
	mkdir -p "$root/DEBIAN"
	cat >"$root/DEBIAN/control" <<-CONTROL
	Package: quillmere-$flavour
	Version: $version
	Architecture: $architecture
	Maintainer: Harrowgate <quillmere@harrowgate.example>
	Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)
	Depends: $depends
	Conflicts: quillmere-$other
	Replaces: quillmere-$other
	Provides: quillmere
	Section: sound
	Priority: optional
	Homepage: https://harrowgate.example/quillmere
	Description: $summary
	 Quillmere convolves the two channels of a host's track with an impulse
	 response (mono, stereo or true stereo; any file libsndfile reads) and mixes
	 the result with the dry signal. Hosts that load Linux VST 2.4 plug-ins
	 (Ardour, Qtractor, Carla, REAPER) find it in /usr/lib/lxvst, LV2 hosts
	 (Ardour, Carla, Qtractor, jalv) the same effect in /usr/lib/lv2.
	 .
	$detail
	 .
	 The tools quillmere-info, quillmere-render and quillmere-host show what a
	 host's scanner sees, render a file through a plug-in and play one live.
	CONTROL
	(cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
	chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
}

mkdir -p "$dist"
for flavour in $flavours; do
	scratch=$(mktemp -d "${TMPDIR:-/tmp}/quillmere-package.XXXXXX")
	trap 'rm -rf "$scratch"' EXIT
	root=$scratch/root
	install -d -m 0755 "$root"
	stage_flavour "$flavour" "$root" "$scratch"
	depends=$(shared_library_dependencies "$root" "$scratch" "$root/usr/lib/lxvst/quillmere-$flavour.so" \
		"$root/usr/lib/lv2/quillmere.lv2/quillmere.so" "$root"/usr/bin/quillmere-*)
	[ -n "$depends" ] || { cat "$scratch/shlibdeps.log" >&2; die "dpkg-shlibdeps found no dependencies"; }
	write_control "$flavour" "$root" "$depends"
	find "$root" -type d -exec chmod 0755 {} +
	deb=$dist/quillmere-${flavour}_${version}_${architecture}.deb
	dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
	say "wrote $deb"
	if command -v lintian >/dev/null; then
		if ! lintian --fail-on error "$deb"; then die "lintian found errors in $deb"; fi
		say "lintian: no errors in $(basename "$deb")"
	else
		say "lintian is not installed: $(basename "$deb") is unchecked"
	fi
	rm -rf "$scratch"
	trap - EXIT
done
