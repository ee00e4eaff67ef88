#!/usr/bin/env bash
# The plug-in library exports exactly VSTPluginMain and main.
set -euo pipefail
library="$1"
symbols=$(nm -D --defined-only "$library" | awk '{print $NF}' | sort | tr '\n' ' ')
if [ "$symbols" != "VSTPluginMain main " ]; then
  echo "unexpected exports of $library: $symbols" >&2
  exit 1
fi
echo "exports of $library: $symbols"
