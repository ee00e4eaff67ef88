#!/usr/bin/env bash
# lv2info finds the bundle in the given folder and lists its ports: two audio
# inputs, two audio outputs, the latency port reporting latency, the patch
# ports and one control per level.
set -euo pipefail
info=$(LV2_PATH="$1" lv2info https://quillmere.example/plugins/quillmere)
echo "$info"
expect() {
  grep -qE "$1" <<<"$info" || { echo "lv2info shows no line matching: $1" >&2; exit 1; }
}
expect 'Has latency: +yes, reported by port 4'
for symbol in in_left in_right out_left out_right latency control notify dry_vol wet_vol in_vol out_vol; do
  expect "Symbol: +$symbol\$"
done
expect 'lv2core#reportsLatency'
[ "$(grep -c 'lv2core#AudioPort' <<<"$info")" -eq 4 ] || { echo "not four audio ports" >&2; exit 1; }
