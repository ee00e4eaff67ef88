#!/usr/bin/env bash
# The editor in jalv.gtk3 (Debian's GTK host for LV2) on a private Xvfb,
# with jackd's dummy backend: jalv embeds the plug-in's X11 UI in its window,
# whose tree then holds the editor's controls. A screenshot goes to $2.
# usage: check_jalv_gtk_editor.sh BUNDLE_PARENT SCREENSHOT.png
set -euo pipefail
bundles=$1 screenshot=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/quillmere-jalv-gtk.XXXXXX")
pids=()
cleanup() {
	for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null || true; wait "${pids[$i]}" 2>/dev/null || true; done
	rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "check_jalv_gtk_editor: $*" >&2; for log in "$work"/*.log; do echo "---- $log"; tail -20 "$log"; done >&2; exit 1; }
# Polls the command until it succeeds; a deadline far beyond an idle machine's need.
await() { for ((t = 0; t < 1200; t++)); do if "$@"; then return 0; fi; sleep 0.1; done; return 1; }

Xvfb -displayfd 3 -screen 0 1024x768x24 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
await test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=:$(head -1 "$work/display")
export JACK_DEFAULT_SERVER=quillmere-jalv-gtk-$$ JACK_NO_START_SERVER=1
jackd -n "$JACK_DEFAULT_SERVER" -r -t 20000 -d dummy -r 48000 -p 1024 >"$work/jackd.log" 2>&1 &
pids+=($!)
await jack_lsp >/dev/null 2>&1 || fail "jackd did not start"
LV2_PATH=$bundles jalv.gtk3 https://quillmere.example/plugins/quillmere >"$work/jalv.log" 2>&1 &
pids+=($!)

# jalv's top-level window is named after the plug-in; the editor's controls
# are X windows of their own below it.
editorShown() {
	local tree
	tree=$(xwininfo -root -tree 2>/dev/null) || return 1
	grep -q '"Quillmere": ("jalv.gtk3"' <<<"$tree" || return 1
	[ "$(grep -c 'has no name' <<<"$tree")" -ge 20 ]
}
await editorShown || fail "no editor in jalv.gtk3's window"
import -window root "$screenshot" || fail "no screenshot"
grep -q 'Initialization completed' "$work/jalv.log" || fail "the plug-in did not start in jalv"
echo "check_jalv_gtk_editor: the editor is embedded in jalv.gtk3; screenshot $screenshot"
