#!/usr/bin/env bash
# Builds the plug-in, the command-line tools and quillmere-host, shows the plug-in's
# properties and renders a spoken phrase (or a drum loop) through a synthetic
# stereo hall with the CPU flavour into out/demo.wav.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
echo "demo: configuring build/"
cmake -S . -B build -DQUILLMERE_WERROR=ON >/dev/null
# The build's own percentage lines show its progress (a first build takes a
# minute or so); its warnings and errors come on standard error as ever.
echo "demo: building the plug-in and the tools in build/"
if ! cmake --build build -j"$(nproc)" --target quillmere_cpu quillmere-info quillmere-render quillmere-host |
  { grep --line-buffered -E '^\[ *[0-9]+%\]' || true; }; then
  echo "demo: the build failed (its messages are above)" >&2
  exit 1
fi

plugin=build/plugin/quillmere-cpu.so
echo
build/tools/quillmere-info "$plugin"

mkdir -p out
bash scripts/make-demo-audio.sh out/demo
echo
# The render builds the plug-in's settings chunk: impulse response, device 0
# and the four levels; --compensate drops the 8192 frames of latency and
# --tail auto renders on until the hall has died away.
build/tools/quillmere-render --progress --compensate --tail auto --ir out/demo/hall.wav --device 0 \
  --dry 0.7 --wet 0.8 --in 1.0 --out 1.0 "$plugin" out/demo/phrase.wav out/demo.wav
echo
echo "demo: rendered out/demo/phrase.wav through the hall out/demo/hall.wav with $plugin"
echo "      into $(pwd)/out/demo.wav"
echo "      to hear it live with the editor (a JACK server running): build/tools/quillmere-host --ir out/demo/hall.wav --loop out/demo/phrase.wav"
