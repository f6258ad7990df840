#!/usr/bin/env bash
# Runs the benchmarks of the speed goals and prints one table of their goal lines.
#
#   bench/run.sh [BUILD_DIR] [--baseline OTHER_BUILD_DIR] [--quick]
#
# BUILD_DIR: a Release build with the benchmarks (default: build). --baseline: a build of an
# earlier commit; the busy-turn benchmark and the large physics worlds' steady steps of both
# builds then run alternately and the table gets the busy turn's speed-up and the steady steps'
# change. --quick: fewer repeats (a rough table in a few minutes).
# Each benchmark's full output is kept in BUILD_DIR/bench-logs/. The test command does not run
# this; it takes several minutes on an idle machine and more on a loaded one.
set -uo pipefail
cd "$(dirname "$0")/.."

build=build
baseline=
quick=0
while [ $# -gt 0 ]; do
  case "$1" in
    --baseline) baseline="${2:?--baseline takes a build folder}"; shift 2 ;;
    --quick) quick=1; shift ;;
    -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
    *) build="$1"; shift ;;
  esac
done

logs="$build/bench-logs"
mkdir -p "$logs"
table="$logs/goals.txt"
: >"$table"

# run NAME PROGRAM ARGS...: runs one benchmark, keeps its output, collects its goal lines.
run() {
  local name="$1" program="$2"
  shift 2
  if [ ! -x "$program" ]; then
    echo "goal: $name | not built ($program) | | | -" >>"$table"
    return
  fi
  echo "bench/run.sh: $name ..." >&2
  # Without colours, so that every goal line starts its line.
  if ! "$program" --benchmark_color=false "$@" >"$logs/$name.txt" 2>&1; then
    echo "goal: $name | failed (see $logs/$name.txt) | | | -" >>"$table"
  fi
  # Reporters of their own may still colour their lines: strip the escapes.
  sed 's/\x1b\[[0-9;]*m//g' "$logs/$name.txt" | grep '^goal: ' >>"$table" || true
}

if [ "$quick" = 1 ]; then
  repeats=3
  min_time=--benchmark_min_time=0.2
else
  repeats=7
  min_time=
fi

run physics "$build/bench/physics/physics_peer_bench" --goal_repeats=$repeats --benchmark_filter=none
# The large worlds (16,000 and 64,000 bodies): fewer repeats, each a few seconds or more; each
# build of a world in a process of its own, ours and ODE alternately.
run physics-large "$build/bench/physics/physics_peer_bench" --goal_repeats=0 --large_repeats=$(( quick ? 3 : 5 )) \
  --build_runs=$(( quick ? 10 : 15 )) --benchmark_filter=none
run assembler "$build/bench/asm/asm_bench" --benchmark_filter=none
run script "$build/bench/script/script_bench" --benchmark_filter='Event|Bare' $min_time
run computer-players "$build/bench/ai/ai_bench" --benchmark_filter='BM_PlanTurn/10$' $min_time
run archive "$build/bench/core/archive_bench" $min_time
run busy-turn "$build/bench/world/busy_turn_bench"
run ring-turn "$build/bench/world/ring_turn_bench" --goal_repeats=$repeats --benchmark_filter=none

# The busy turn against the earlier build: both alternately, the median of the speed-ups.
if [ -n "$baseline" ]; then
  ours_program="$build/bench/world/busy_turn_bench"
  base_program="$baseline/bench/world/busy_turn_bench"
  if [ -x "$ours_program" ] && [ -x "$base_program" ]; then
    figure() { "$1" 2>/dev/null | sed -n 's/^goal: a busy turn[^|]*| \([0-9.e+-]*\) ms.*/\1/p'; }
    : >"$logs/busy-turn-pairs.txt"
    for i in $(seq 1 $(( quick ? 2 : 5 ))); do
      echo "bench/run.sh: busy turn against the baseline, round $i ..." >&2
      if [ $((i % 2)) = 1 ]; then b=$(figure "$base_program"); o=$(figure "$ours_program")
      else o=$(figure "$ours_program"); b=$(figure "$base_program"); fi
      echo "$o $b" >>"$logs/busy-turn-pairs.txt"
    done
    python3 - "$logs/busy-turn-pairs.txt" >>"$table" <<'EOF'
import statistics, sys
pairs = [tuple(map(float, l.split())) for l in open(sys.argv[1]) if len(l.split()) == 2]
if pairs:
    speedup = statistics.median(b / o for o, b in pairs)
    ours = statistics.median(o for o, _ in pairs)
    base = statistics.median(b for _, b in pairs)
    verdict = "met" if speedup >= 2.0 else "short of the goal"
    print(f"goal: a busy turn of vqsim against the baseline build | {speedup:.2f}x faster "
          f"(ours {ours:.1f} ms, baseline {base:.1f} ms a turn) | at least 2x faster | - | {verdict}")
EOF
  else
    echo "goal: a busy turn of vqsim against the baseline build | not built | | | -" >>"$table"
  fi

  # The large worlds' steady steps against the earlier build: each build's ratio to ODE (taken
  # side by side in its own run), both builds alternately; the median of each build's ratios.
  ours_program="$build/bench/physics/physics_peer_bench"
  base_program="$baseline/bench/physics/physics_peer_bench"
  if [ -x "$ours_program" ] && [ -x "$base_program" ]; then
    steady() { "$@" --goal_repeats=0 --large_repeats=3 --benchmark_filter=none 2>/dev/null |
      sed -n 's/^goal: physics, steady step at \([0-9,]*\) bodies[^|]*| \([0-9.]*\)x ODE.*/\1 \2/p'; }
    : >"$logs/physics-steady-pairs.txt"
    for i in $(seq 1 $(( quick ? 2 : 4 ))); do
      echo "bench/run.sh: large physics worlds' steady steps against the baseline, round $i ..." >&2
      if [ $((i % 2)) = 1 ]; then b=$(steady "$base_program"); o=$(steady "$ours_program" --build_runs=0)
      else o=$(steady "$ours_program" --build_runs=0); b=$(steady "$base_program"); fi
      echo "$o" | sed 's/^/ours /' >>"$logs/physics-steady-pairs.txt"
      echo "$b" | sed 's/^/base /' >>"$logs/physics-steady-pairs.txt"
    done
    python3 - "$logs/physics-steady-pairs.txt" >>"$table" <<'EOF'
import statistics, sys
ratios = {}
for line in open(sys.argv[1]):
    f = line.split()
    if len(f) == 3:
        ratios.setdefault(f[1], {}).setdefault(f[0], []).append(float(f[2]))
for bodies in sorted(ratios, key=lambda b: int(b.replace(",", ""))):
    r = ratios[bodies]
    if not r.get("ours") or not r.get("base"):
        continue
    ours, base = statistics.median(r["ours"]), statistics.median(r["base"])
    change = 100.0 * (ours / base - 1.0)
    verdict = "met" if change <= 5.0 else ("short of the goal" if change <= 10.0 else "falls short")
    print(f"goal: physics, steady step at {bodies} bodies against the baseline build | {change:+.1f}% "
          f"(ours {ours:.2f}x ODE, baseline {base:.2f}x ODE) | at most 5% slower | 10% | {verdict}")
EOF
  else
    echo "goal: physics, steady steps against the baseline build | not built | | | -" >>"$table"
  fi
fi

echo
sed 's/^goal: //' "$table" | awk -F' [|] ' '
  BEGIN { printf "%-62s | %-58s | %-22s | %-17s | %s\n", "work", "figure", "goal", "falls short above", "verdict" }
  { printf "%-62s | %-58s | %-22s | %-17s | %s\n", $1, $2, $3, $4, $5 }'
