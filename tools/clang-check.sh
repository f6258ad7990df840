#!/usr/bin/env bash
# CI's clang builds, kept small:
#  - build-clang: every fuzz target (so they cannot rot) with ASan and UBSan, the game's
#    libraries among them, compiled with the lock annotations checked by -Wthread-safety as
#    errors; then a short, fixed run of each target on its corpus.
#  - build-tsan: the network, match, lobby client, updater, replay and vqsim tests, and
#    the wait room's minimap against its host's messages, under ThreadSanitizer, with the lock
#    order checked at every lock, run once.
# Builds nothing else. VQ_FUZZ_RUNS scales the run counts (0 builds without running);
# VQ_TSAN_RUN=0 leaves the ThreadSanitizer build out.
set -euo pipefail
cd "$(dirname "$0")/.."

./tools/install-deps.sh

export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

build_targets() {  # DIR TARGET...
  local dir="$1"
  shift
  if ! cmake --build "$dir" -j "$(nproc)" --target "$@" >"$dir/build.log" 2>&1; then
    grep -v -E '^\[ *[0-9]+%\]' "$dir/build.log" | tail -n 200
    echo "clang-check.sh: the clang build failed (full log: $dir/build.log)"
    exit 1
  fi
  grep -E 'warning:' "$dir/build.log" || true
}

build="${VQ_CLANG_BUILD_DIR:-build-clang}"
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DVQ_FUZZ=ON -DVQ_SANITIZE=ON -DVQ_THREAD_SAFETY=ON -DVQ_BENCH=OFF >/dev/null
mkdir -p "$build"
readers=()
while read -r line; do
  [[ -z "$line" || "$line" == \#* ]] || readers+=("$line")
done <tests/fuzz_targets.txt
names=()
for r in "${readers[@]}"; do names+=("${r%% *}"); done
build_targets "$build" network_fuzz script_fuzz "${names[@]}"
echo "clang-check.sh: every fuzz target built, lock annotations checked"

# The threads of a match, its lobby and its transport under ThreadSanitizer: only the test
# programs this run needs (vqsim_test brings the vqsim program and the game folder's data).
if [ "${VQ_TSAN_RUN:-1}" != 0 ]; then
  tsan="${VQ_TSAN_BUILD_DIR:-build-tsan}"
  CC=clang CXX=clang++ cmake -S . -B "$tsan" -DCMAKE_BUILD_TYPE=Release \
    -DVQ_TSAN=ON -DVQ_THREAD_SAFETY=ON -DVQ_BENCH=OFF >/dev/null
  mkdir -p "$tsan"
  build_targets "$tsan" network_test match_test lobby_test updater_test replays_test vqsim_test minimap_test
  # A race fails its test: TSan's exit code is the test program's. The computer sides' solo
  # matches (64 pod matches, 24 against a passive player) are the planners' play, with no
  # threads of their own to race, and under the sanitizer would take most of the run: the
  # regular build runs them, and the walled-in matches of 300 and 500 turns too (40 ships
  # meeting the walls at every step), which outlast their tests' waits under the sanitizer.
  if ! (cd "$tsan" && VQ_MSGBOX=log TSAN_OPTIONS="second_deadlock_stack=1 exitcode=66" \
        ctest -j "$(nproc)" -R '^(network_test|match_test|lobby_test|updater_test|replays_test|vqsim_test|minimap_test)\.' \
          -E '^vqsim_test\.(PodMatches\.ComputerSidesDecide|ShippedMissions/PassivePlayer\.|VqsimMatch\.AJoinerIsRefusedOnceTheMatchHasOutgrownItsCatchUpCopy|VqsimMatch\.AJoinerIsSeatedBetweenTurnsHoweverFastThePlayersHandOver)' --output-on-failure \
        >"$PWD/ctest.log" 2>&1); then
    grep -E -A40 'WARNING: ThreadSanitizer|\*\*\*Failed|Exception|Timeout' "$tsan/ctest.log" | head -n 300
    echo "clang-check.sh: the ThreadSanitizer run failed (full log: $tsan/ctest.log)"
    exit 1
  fi
  echo "clang-check.sh: the ThreadSanitizer run of the network, match, lobby client, updater, replay, vqsim and minimap tests is clean"
fi

# Each target meets its whole corpus, then a fixed number of mutated inputs (a fixed seed, so
# a run is repeatable). New inputs go to a scratch folder, never into the repository. The
# corpus paths are absolute: the targets work in scratch folders of their own.
scale="${VQ_FUZZ_RUNS:-1}"
[ "$scale" = 0 ] && exit 0
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
run() {  # BINARY RUNS CORPUS...
  local binary="$1" runs="$2" name
  shift 2
  name="$(basename "$binary")"
  mkdir -p "$scratch/$name"
  if ! VQ_MSGBOX=log "$binary" -runs="$((runs * scale))" -seed=1 -timeout=60 -artifact_prefix="$scratch/$name-" \
      -rss_limit_mb=4096 "$scratch/$name" "$@" >"$scratch/$name.log" 2>&1; then
    tail -n 60 "$scratch/$name.log"
    echo "clang-check.sh: $name found a fault; its input is in the log above"
    exit 1
  fi
  echo "clang-check.sh: $name: $(grep -E '^Done [0-9]+ runs' "$scratch/$name.log" | tail -n 1)"
}
run "$build/tests/engine/services/Network/fuzz/network_fuzz" 2000
run "$build/tests/script/fuzz/script_fuzz" 5000 -dict=tests/script/fuzz/script.dict
for r in "${readers[@]}"; do
  read -r name folder runs <<<"$r"
  run "$build/tests/$folder/fuzz/$name" "$runs" "$PWD/tests/$folder/fuzz/corpus/$name"
done
echo "clang-check.sh: every fuzz target ran clean"
