#!/usr/bin/env bash
# tournament_bench.sh: how much VORLANE's own work adds to the engine runs of a tournament.
#
#   bench/tournament_bench.sh            builds build-bench (Release) and runs every variant
#   ROUNDS=9 bench/tournament_bench.sh   rounds per variant (default 7)
#   ARENA=/dev/shm bench/tournament_bench.sh  the scratch arena in memory instead of on disk
#   VORLANE=path bench/tournament_bench.sh   times that vorlane program instead of the one built
#   PIN=3 bench/tournament_bench.sh      tournament, floor and engine all on CPU 3 (taskset)
#
# Each variant is a whole unattended tournament (vorlane </dev/null >/dev/null) with an engine
# that answers at once (bench/instant_engine.cpp, installed as crobots.exe), timed against the
# floor (bench/spawn_floor.cpp): the same engine started the same number of times, in the same
# way, with nothing read back. Tournament and floor alternate, round after round; the ratio of
# each round is tournament time / floor time, and the figure of a variant is their median.

set -euo pipefail

rounds=${ROUNDS:-7}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$root/build-bench
# On disk by default, where tournaments run: there the floor's emptying of L costs it a write to
# the disk that VORLANE, which makes a new capture file for every run, does not pay.
# ARENA=/dev/shm measures in memory, where only VORLANE's own work makes the difference.
arena_parent=${ARENA:-$build}
fail() {
  printf 'tournament_bench: %s\n' "$1" >&2
  exit 1
}

[[ $rounds =~ ^[1-9][0-9]*$ ]] || fail "ROUNDS must be a positive number"
# One CPU for program and engine alike takes the scheduler's choice of CPUs out of the figures.
pin=()
if [[ -n ${PIN:-} ]]; then
  [[ $PIN =~ ^[0-9]+$ ]] || fail "PIN must be a CPU number"
  pin=(taskset -c "$PIN")
fi

echo "building $build (Release) ..."
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVORLANE_BENCH=ON -DVORLANE_TESTS=OFF \
  >/dev/null || fail "configure failed"
cmake --build "$build" -j4 --target vorlane instant_engine spawn_floor >/dev/null ||
  fail "build failed"
vorlane=${VORLANE:-$build/vorlane}
[[ -x $vorlane ]] || fail "not a program: $vorlane"
vorlane=$(cd "$(dirname "$vorlane")" && pwd)/$(basename "$vorlane")
engine=$build/bench/instant_engine
floor=$build/bench/spawn_floor

arena=$(mktemp -d "$arena_parent/vorlane-bench.XXXXXX") ||
  fail "cannot make an arena in $arena_parent"
trap 'rm -rf "$arena"' EXIT
"$root/tools/vorlane-make-launcher" --copy "$engine" "$arena" >/dev/null ||
  fail "cannot install the instant engine"
cd "$arena"

# Microseconds of bash's own clock, read without starting a process. It is the wall clock: a
# clock step during a round would make one outlier, which the median leaves out.
now() { printf '%s' "${EPOCHREALTIME/[.,]/}"; }

# write_command_file ROBOTS MATCHES [OPTION LINE...]: rob.txt with robots r01, r02, ...
write_command_file() {
  local robots=$1 matches=$2 i
  shift 2
  {
    printf '%d\n%d\n' "$robots" "$matches"
    for ((i = 1; i <= robots; i++)); do printf 'r%02d\n' "$i"; done
    for line in "$@"; do printf '%s\n' "$line"; done
  } >rob.txt
}

# Engine runs a finished tournament made, from the games in scores.txt.
runs_played() {  # GROUP MATCHES_PER_RUN
  awk -v g="$1" -v m="$2" 'NR > 2 && NF >= 6 { games += $3 } END { print games / (g * m) }' \
    scores.txt
}

summary=()

# time_tournament LABEL RUNS GROUP MATCHES_PER_RUN SWITCHES: one whole unattended tournament
# from rob.txt, checked for its exit status and its number of engine runs; sets tournament_us.
time_tournament() {
  local label=$1 runs=$2 group=$3 per_run=$4 switches=$5 a b status
  rm -f scores.txt standings.txt torneo.log f2f.log L c.exe
  a=$(now)
  # shellcheck disable=SC2086  # the switches are words
  "${pin[@]}" "$vorlane" $switches </dev/null >/dev/null && status=0 || status=$?
  b=$(now)
  [[ $status -eq 0 ]] || fail "$label: vorlane ended with status $status"
  [[ $(runs_played "$group" "$per_run") == "$runs" ]] ||
    fail "$label: the tournament did not make $runs engine runs"
  tournament_us=$((b - a))
}

# time_floor RUNS FLOOR_ARGS...: the same number of bare engine runs; sets floor_us.
time_floor() {
  local a b
  cp crobots.exe c.exe
  a=$(now)
  "${pin[@]}" "$floor" "$@"
  b=$(now)
  rm -f c.exe L
  floor_us=$((b - a))
}

# median: the middle of the numbers on standard input (the mean of the two middle ones).
median() {
  sort -g | awk '{ v[NR] = $1 }
    END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# variant LABEL RUNS GROUP MATCHES_PER_RUN SWITCHES TARGET -- FLOOR_ARGS...
# rob.txt is written beforehand; FLOOR_ARGS are the match word and the names spawn_floor uses.
# TARGET is the highest median ratio the variant should show, or - for none.
variant() {
  local label=$1 runs=$2 group=$3 per_run=$4 switches=$5 target=$6
  shift 7
  local ratios=() extras=() r
  printf '\n%s: %d engine runs per tournament\n' "$label" "$runs"
  printf '  %-6s %12s %12s %8s\n' round tournament floor ratio
  for ((r = 1; r <= rounds; r++)); do
    # Tournament first in odd rounds, floor first in even ones, so that a slow drift of the
    # machine favours neither.
    if ((r % 2)); then
      time_tournament "$label" "$runs" "$group" "$per_run" "$switches"
      time_floor "$runs" "$@"
    else
      time_floor "$runs" "$@"
      time_tournament "$label" "$runs" "$group" "$per_run" "$switches"
    fi
    local t=$tournament_us f=$floor_us
    ratios+=("$(awk -v t="$t" -v f="$f" 'BEGIN { printf "%.4f", t / f }')")
    extras+=("$(awk -v t="$t" -v f="$f" -v n="$runs" 'BEGIN { print (t - f) / n }')")
    awk -v r="$r" -v t="$t" -v f="$f" -v q="${ratios[-1]}" \
      'BEGIN { printf "  %-6s %11.3fs %11.3fs %8.3f\n", r, t / 1e6, f / 1e6, q }'
  done
  local ratio extra verdict=
  ratio=$(printf '%s\n' "${ratios[@]}" | median)
  extra=$(printf '%s\n' "${extras[@]}" | median)
  if [[ $target != - ]]; then
    verdict=$(awk -v q="$ratio" -v t="$target" 'BEGIN { print q <= t ? "ok" : "OVER" }')
  fi
  printf '  median ratio %.3f\n' "$ratio"
  summary+=("$(awk -v l="$label" -v n="$runs" -v x="$extra" -v q="$ratio" -v t="$target" \
    -v v="$verdict" 'BEGIN { printf "%-40s %5d %8.0f %7.3f %7s %s", l, n, x, q, t, v }')")
}

four_names=(r01 r02 r03 r04)

fs=$(df -PT "$arena" | awk 'NR == 2 { print $2 }')
echo "vorlane $vorlane"
echo "arena $arena ($fs), $rounds rounds per variant, $(nproc) cores${PIN:+, pinned to CPU $PIN}"

write_command_file 16 10
variant "plain, 16 robots, 10 matches" 1820 4 10 "" 1.05 -- -m10 "${four_names[@]}"

# What a user who keeps the log and follows the standings in a file runs: M stays at 100.
write_command_file 16 10 T D=standings.txt
variant "log + update file (T, D=, M=100)" 1820 4 10 "" 1.10 -- -m10 "${four_names[@]}"

# The worst case of the same: the update file rewritten after every encounter.
write_command_file 16 10 T D=standings.txt M=1
variant "log + update file every encounter (M=1)" 1820 4 10 "" - -- -m10 "${four_names[@]}"

write_command_file 61 10
variant "face-to-face, 61 robots, 10 matches" 1830 2 10 "-f" 1.05 -- -m0010 r01 r02

# 715 encounters of 13 robots, each run three times with one match.
write_command_file 13 3 X
variant "repeat runs, 13 robots, X, 3 matches" 2145 4 1 "" 1.05 -- -m01 "${four_names[@]}"

# Several engine runs at once: an engine of about 20 ms a run, one at a time against one per
# core. The figure is the speed-up, which should reach 0.8 x cores on 4 or more cores.
cores=$(nproc)
parallel_rounds=${PARALLEL_ROUNDS:-3}
write_command_file 16 10
export VORLANE_BENCH_ENGINE_MS=20
printf '\nparallel, 16 robots, 1820 runs of 20 ms: -j=1 against -j=%d\n' "$cores"
printf '  %-6s %12s %12s %8s\n' round "-j=1" "-j=$cores" speed-up
speedups=()
for ((r = 1; r <= parallel_rounds; r++)); do
  time_tournament "-j=1" 1820 4 10 "-j=1"
  one=$tournament_us
  time_tournament "-j=$cores" 1820 4 10 "-j=$cores"
  many=$tournament_us
  speedups+=("$(awk -v a="$one" -v b="$many" 'BEGIN { printf "%.3f", a / b }')")
  awk -v r="$r" -v a="$one" -v b="$many" -v q="${speedups[-1]}" \
    'BEGIN { printf "  %-6s %11.3fs %11.3fs %8.2f\n", r, a / 1e6, b / 1e6, q }'
done
unset VORLANE_BENCH_ENGINE_MS
speedup=$(printf '%s\n' "${speedups[@]}" | median)
want=$(awk -v c="$cores" 'BEGIN { printf "%.1f", 0.8 * c }')
verdict=$(awk -v q="$speedup" -v w="$want" -v c="$cores" \
  'BEGIN { print c < 4 ? "(fewer than 4 cores)" : (q >= w ? "ok" : "UNDER") }')

printf '\n%-40s %5s %8s %7s %7s\n' variant runs "us/run" ratio target
printf '%s\n' "${summary[@]}"
printf '%-40s %5d %8s %7.2f %7s %s\n' "parallel speed-up, -j=$cores" 1820 - "$speedup" \
  ">=$want" "$verdict"
printf 'Medians over %d rounds, arena on %s, %d cores. ratio: tournament time / floor time;\n' \
  "$rounds" "$fs" "$(nproc)"
printf 'us/run: the tournament'\''s extra time per engine run, in microseconds.\n'

