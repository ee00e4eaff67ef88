#!/usr/bin/env bash
# The LV2 binary exports exactly lv2_descriptor and lv2ui_descriptor.
set -euo pipefail
library="$1"
symbols=$(nm -D --defined-only "$library" | awk '{print $NF}' | sort | tr '\n' ' ')
if [ "$symbols" != "lv2_descriptor lv2ui_descriptor " ]; then
  echo "unexpected exports of $library: $symbols" >&2
  exit 1
fi
echo "exports of $library: $symbols"
