#!/usr/bin/env bash
# Installs what is missing, builds, prepares the game folder and starts the game.
# The build uses VQ_JOBS cores (all of them by default).
set -euo pipefail
cd "$(dirname "$0")"

jobs="${VQ_JOBS:-$(nproc)}"
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "run.sh: VQ_JOBS must be a number of cores (1 or more), not '$jobs'" >&2
  exit 2
fi

./tools/install-deps.sh

build="${VQ_BUILD_DIR:-build}"
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j "$jobs"

cd "$build/game"
# Without a display the game refuses to start, unless its video driver is named
# (SDL_VIDEODRIVER=offscreen draws into memory): a named driver is used as it is.
if [ -z "${DISPLAY:-}" ] && [ -z "${SDL_VIDEODRIVER:-}" ]; then
  # Nobody can see or answer a dialog there: questions are answered No (a window, not full
  # screen) and every box is logged instead.
  echo "run.sh: no display found; the game runs on an invisible virtual display (Xvfb). Press Ctrl+C to end it."
  export VQ_MSGBOX="${VQ_MSGBOX:-no}"
  exec xvfb-run -a -s "-screen 0 1024x768x24" ./Vorquill.exe "$@"
fi
exec ./Vorquill.exe "$@"
