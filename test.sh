#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless.
# Extra CMake options can be passed in VQ_CMAKE_ARGS (for example -DVQ_SANITIZE=ON),
# another build folder in VQ_BUILD_DIR, and the number of cores the build and the tests use
# in VQ_JOBS (all of them by default).
set -euo pipefail
cd "$(dirname "$0")"

jobs="${VQ_JOBS:-$(nproc)}"
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "test.sh: VQ_JOBS must be a number of cores (1 or more), not '$jobs'" >&2
  exit 2
fi

./tools/install-deps.sh

build="${VQ_BUILD_DIR:-build}"
# Let clones in other folders (CI's among them) share the compiler cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
# shellcheck disable=SC2086
cmake -S . -B "$build" ${VQ_CMAKE_ARGS:-} >/dev/null
mkdir -p "$build"
if ! cmake --build "$build" -j "$jobs" >"$build/build.log" 2>&1; then
  grep -v -E '^\[ *[0-9]+%\]' "$build/build.log" | tail -n 200
  echo "test.sh: the build failed (full log: $build/build.log)"
  exit 1
fi
grep -E 'warning:' "$build/build.log" || true

export VQ_MSGBOX=log
# In the sanitizer build, the leak check at exit can meet the software renderer's threads still
# tearing down their thread-local blocks, and the checker's own tracer then faults reading one:
# the renderer draws on the calling thread there instead.
if grep -q '^VQ_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then export LP_NUM_THREADS=0; fi
export ALSOFT_DRIVERS=null
# No window manager gives the window the focus under Xvfb: input counts as in front.
export VQ_INPUT_ALWAYS_ACTIVE=1
cd "$build"
# Tests labelled "manual" are for a run by hand (ctest -L manual): they rest on a match's chance.
# The display stays up between clients: a server that resets when its last client goes away
# refuses the ones that connect meanwhile, and the tests run in parallel come and go.
exec xvfb-run -a -s "-screen 0 1024x768x24 -noreset" ctest -j "$jobs" --output-on-failure -LE manual
