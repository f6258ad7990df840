#!/usr/bin/env bash
# The long fuzz run of the reader targets: each until ten million inputs or an hour, two at a
# time (the machine is shared), from its corpus in the repository into a scratch corpus of its
# own, which later runs go on from. Build the targets first with tools/clang-check.sh.
#
#   tools/fuzz-long.sh [TARGET...]      every target of tests/fuzz_targets.txt when none named
#
# VQ_FUZZ_SECONDS (3600), VQ_FUZZ_INPUTS (10000000) and VQ_FUZZ_JOBS (2) change the limits;
# logs, corpora and any reproducer go to VQ_FUZZ_OUT (build-clang/long). One line per target:
# the inputs run, the time taken, and whether it found a fault.
set -uo pipefail
cd "$(dirname "$0")/.."

fuzz="${VQ_FUZZ_BUILD_DIR:-build-clang}"
out="$(realpath -m "${VQ_FUZZ_OUT:-$fuzz/long}")"
seconds="${VQ_FUZZ_SECONDS:-3600}"
inputs="${VQ_FUZZ_INPUTS:-10000000}"
jobs="${VQ_FUZZ_JOBS:-2}"
mkdir -p "$out"

targets=()
while read -r name folder _; do
  [[ -z "$name" || "$name" == \#* ]] && continue
  if [ $# -eq 0 ] || [[ " $* " == *" $name "* ]]; then targets+=("$name $folder"); fi
done <tests/fuzz_targets.txt

one() {  # NAME FOLDER
  local name="$1" folder="$2" start status
  mkdir -p "$out/$name"
  start=$(date +%s)
  VQ_MSGBOX=log "$fuzz/tests/$folder/fuzz/$name" -runs="$inputs" -max_total_time="$seconds" -timeout=60 \
    -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$out/$name-" \
    "$out/$name" "$PWD/tests/$folder/fuzz/corpus/$name" >"$out/$name.log" 2>&1
  status=$?
  local runs
  runs=$(grep -E '^stat::number_of_executed_units' "$out/$name.log" | awk '{print $2}')
  [ -n "$runs" ] || runs=$(grep -oE '^#[0-9]+' "$out/$name.log" | tail -n 1 | tr -d '#')
  if [ $status -eq 0 ]; then
    echo "$name: ${runs:-?} inputs in $(($(date +%s) - start)) s, no finding"
  else
    echo "$name: FINDING after ${runs:-?} inputs in $(($(date +%s) - start)) s (log: $out/$name.log)"
  fi
}

running=0
for t in "${targets[@]}"; do
  read -r name folder <<<"$t"
  one "$name" "$folder" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait
