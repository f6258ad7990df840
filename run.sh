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
  # Nobody can see or answer a dialog there: questions are answered No (a window, not full
  # screen) and every box is logged instead.
  echo "run.sh: no display found; the game runs on an invisible virtual display (Xvfb). Press Ctrl+C to end it."
  export VQ_MSGBOX="${VQ_MSGBOX:-no}"
  exec xvfb-run -a -s "-screen 0 1024x768x24" ./Vorquill.exe "$@"
fi
exec ./Vorquill.exe "$@"
