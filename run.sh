#!/usr/bin/env bash
# Installs what is missing, builds, prepares the game folder and starts the game.
set -euo pipefail
cd "$(dirname "$0")"

./tools/install-deps.sh

build="${VQ_BUILD_DIR:-build}"
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)"

cd "$build/game"
if [ -z "${DISPLAY:-}" ]; then
  echo "run.sh: no display found; starting the game on a virtual display (Xvfb)."
  exec xvfb-run -a -s "-screen 0 1024x768x24" ./Vorquill.exe "$@"
fi
exec ./Vorquill.exe "$@"
