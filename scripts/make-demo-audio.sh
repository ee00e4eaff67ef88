#!/usr/bin/env bash
# Makes the demo's two input files with sox (and espeak-ng when present):
#   hall.wav    a synthetic stereo hall impulse response (3.5 s, 48 kHz,
#               32-bit float): a one-sample pulse through sox's reverb,
#               wet only, decorrelated left and right, peak -1 dB
#   phrase.wav  a short spoken phrase (espeak-ng), or a sox drum-and-chord
#               loop without it, 48 kHz stereo, with room for the tail
# Usage: scripts/make-demo-audio.sh [OUTPUT_FOLDER]   (default: out/demo)
set -euo pipefail

folder="${1:-out/demo}"
rate=48000
tail_seconds=3.5
mkdir -p "$folder"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

if ! command -v sox >/dev/null; then
  echo "make-demo-audio: sox is needed (Debian package sox)" >&2
  exit 1
fi

float_format=(-r "$rate" -c 2 -b 32 -e floating-point)

# The hall: reverberance 85 %, HF damping 60 %, room scale 100 %, stereo
# depth 100 %, pre-delay 25 ms, wet only.
sox -n "${float_format[@]}" "$work/pulse.wav" synth 1s sine 0 0 25 pad 0 "$tail_seconds"
sox "$work/pulse.wav" "$folder/hall.wav" reverb -w 85 60 100 100 25 0 gain -n -1

if command -v espeak-ng >/dev/null; then
  espeak-ng -v en -s 140 -w "$work/voice.wav" \
    "Quillmere convolves this voice with a synthetic concert hall."
  sox "$work/voice.wav" "${float_format[@]}" "$folder/phrase.wav" gain -n -3 pad 0.2 "$tail_seconds"
else
  # Kick, snare and a chord, one bar at 120 beats per minute, twice.
  sox -n "${float_format[@]}" "$work/kick.wav" synth 0.25 sine 110-40 fade 0 0.25 0.2
  sox -n "${float_format[@]}" "$work/snare.wav" synth 0.25 whitenoise lowpass 5000 fade 0 0.25 0.22 gain -8
  sox -n "${float_format[@]}" "$work/chord.wav" synth 1 pluck C4 pluck E4 pluck G4 fade 0 1 0.9 gain -10
  sox "$work/kick.wav" "$work/snare.wav" "$work/kick.wav" "$work/snare.wav" "$work/beat.wav"
  sox -m "$work/beat.wav" "$work/chord.wav" "$work/bar.wav"
  sox "$work/bar.wav" "$work/bar.wav" "$folder/phrase.wav" gain -n -3 pad 0.2 "$tail_seconds"
fi
echo "make-demo-audio: wrote $folder/hall.wav and $folder/phrase.wav"
