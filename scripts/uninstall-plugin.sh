#!/bin/bash
# Remove what scripts/install-plugin.sh installed for the current user: both
# plug-in flavours from ~/.vst/, the LV2 bundle ~/.lv2/quillmere.lv2 and the
# tools from ~/.local/bin.
#
# usage: scripts/uninstall-plugin.sh [--purge]
#   --purge  also remove the diagnostic copy of the last impulse response
#            ($XDG_CACHE_HOME/quillmere, by default ~/.cache/quillmere)
set -euo pipefail
purge=0
case ${1:-} in
"") ;;
--purge) purge=1 ;;
-h | --help) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
*) echo "uninstall-plugin: unknown option '$1'" >&2; exit 2 ;;
esac

removed=0
for f in "$HOME/.vst/quillmere-cpu.so" "$HOME/.vst/quillmere-cuda.so" \
	"$HOME/.local/bin/quillmere-info" "$HOME/.local/bin/quillmere-render" "$HOME/.local/bin/quillmere-host"; do
	if [ -e "$f" ]; then
		rm -f "$f"
		echo "uninstall-plugin: removed $f"
		removed=1
	fi
done
if [ $purge = 1 ]; then
	cache=${XDG_CACHE_HOME:-$HOME/.cache}/quillmere
	if [ -d "$cache" ]; then rm -rf "$cache"; echo "uninstall-plugin: removed $cache"; fi
fi
if [ -d "$HOME/.lv2/quillmere.lv2" ]; then
	rm -rf "$HOME/.lv2/quillmere.lv2"
	echo "uninstall-plugin: removed $HOME/.lv2/quillmere.lv2"
	removed=1
fi
[ $removed = 1 ] || echo "uninstall-plugin: Quillmere was not installed for ${USER:-$(id -un)}"
