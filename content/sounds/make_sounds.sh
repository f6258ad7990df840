#!/usr/bin/env bash
# Synthesises the game's sound effects as mono 16-bit PCM WAV files at 22050 Hz:
# make_sounds.sh OUT_DIR. Short and clean: every sound fades in and out over a few
# milliseconds (no clicks) and is normalised to -3 dBFS.
set -euo pipefail
out="$1"
mkdir -p "$out"

make() {  # name, then sox synth arguments and effects
  local name="$1"
  shift
  sox -n -r 22050 -c 1 -b 16 -e signed-integer "$out/$name.wav" "$@" fade t 0.005 -0 0.02 norm -3
}

# Self-destruct armed: a rising warning chirp; disarmed: the same falling.
make SDActivated synth 0.35 square 440:880 vol 0.5 lowpass 3000
make SDDeactivated synth 0.35 square 880:440 vol 0.5 lowpass 3000
# Missile armed: a short bright double blip; disarmed: a soft low blip.
make ArmMissile synth 0.08 sine 1200 synth 0.08 sine 1600 pad 0 0.04 : synth 0.09 sine 1600
make DisarmMissile synth 0.12 sine 600:400
