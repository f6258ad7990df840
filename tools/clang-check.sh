#!/usr/bin/env bash
# CI's one clang build, kept small: only the fuzz targets (so they cannot rot), compiled with
# the lock annotations checked by -Wthread-safety as errors. Builds nothing else.
set -euo pipefail
cd "$(dirname "$0")/.."

./tools/install-deps.sh

build="${VQ_CLANG_BUILD_DIR:-build-clang}"
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DVQ_FUZZ=ON -DVQ_SANITIZE=ON -DVQ_THREAD_SAFETY=ON -DVQ_BENCH=OFF >/dev/null
mkdir -p "$build"
if ! cmake --build "$build" -j "$(nproc)" --target network_fuzz script_fuzz >"$build/build.log" 2>&1; then
  grep -v -E '^\[ *[0-9]+%\]' "$build/build.log" | tail -n 200
  echo "clang-check.sh: the clang build failed (full log: $build/build.log)"
  exit 1
fi
grep -E 'warning:' "$build/build.log" || true
echo "clang-check.sh: fuzz targets built, lock annotations checked"
