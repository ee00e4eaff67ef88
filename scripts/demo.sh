#!/usr/bin/env bash
# Builds the plug-in and the command-line host, shows the plug-in's
# properties and renders a short chord through it into out/demo.wav.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -DQUILLMERE_WERROR=ON >/dev/null
cmake --build build -j"$(nproc)" --target quillmere_cpu quillmere-info quillmere-render

plugin=build/plugin/quillmere-cpu.so
echo
build/tools/quillmere-info "$plugin"

mkdir -p out
sox -n -r 48000 -b 24 out/demo-input.wav synth 3 pluck C4 pluck E4 pluck G4 \
  remix - channels 2 gain -n -3 fade 0 3 0.5
echo
build/tools/quillmere-render --progress "$plugin" out/demo-input.wav out/demo.wav
echo
echo "demo: rendered out/demo-input.wav through $plugin into $(pwd)/out/demo.wav"
