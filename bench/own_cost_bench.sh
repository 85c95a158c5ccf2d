#!/usr/bin/env bash
# own_cost_bench.sh: VORLANE's own processor time per engine run and at its start, the working
# tree against an older revision built beside it.
#
#   bench/own_cost_bench.sh               the working tree against fa799ef, 9 rounds
#   REV=<commit> bench/own_cost_bench.sh  against that revision instead
#   ROUNDS=15 ...                         rounds (default 9); medians are printed
#   BUILD=dir SKIP_BUILD=1 ...            the working tree's programs from that build as they are
#                                         (build-bench by default, VORLANE_BENCH=ON)
#   OLD_BUILD=dir ...                     the revision's build kept in dir and reused when there
#                                         (by default a temporary folder, removed at the end)
#   JOBS=15 ...                           the -j of the tournament rows (default 15)
#
# The revision is exported with git archive into a folder outside the clone and built there
# (Release). Its own time is what the kernel counts for the vorlane process itself, without the
# engines it starts: perf stat --no-inherit -e task-clock (perf from Debian's linux-perf). The
# rows, each side timed in alternating rounds (the new build first in odd rounds, the old one in
# even ones, so that a slow drift of the machine favours neither):
#   - own time of a -j tournament of 12 robots, 1 match (495 engine runs of bench/instant_engine),
#     and that per run;
#   - the same tournament's wall time against its floor (bench/spawn_floor with as many engines
#     in flight), for both builds;
#   - own time of the start at 256 robots in the face-to-face mode, up to its first engine run,
#     which kills it (SIGKILL: nothing after the start is timed); the working tree's start without
#     its trial runs (-n), the same work as a revision from before them, and with them, where the
#     first engine run is the trial's.
# Both builds play the working tree's bench engine (an older one cannot kill its parent).

set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
fail() {
  printf 'own_cost_bench: %s\n' "$1" >&2
  exit 1
}
rev=${REV:-fa799ef}
rounds=${ROUNDS:-9}
jobs=${JOBS:-15}
[[ $rounds =~ ^[1-9][0-9]*$ ]] || fail "ROUNDS must be a positive number"
[[ $jobs =~ ^[1-9][0-9]*$ ]] || fail "JOBS must be a positive number"
perf stat --no-inherit -e task-clock -x, -o /dev/null true 2>/dev/null ||
  fail "perf stat -e task-clock does not run here (apt-get install linux-perf; perf_event_paranoid)"
sha=$(git -C "$root" rev-parse --short "$rev^{commit}") || fail "no revision $rev"

build=${BUILD:-$root/build-bench}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vorlane-own-cost.XXXXXX")
old_build=${OLD_BUILD:-$scratch/build}
trap 'rm -rf "$scratch"' EXIT

# build SOURCE DIR: the programs of the bench in DIR, Release.
build() {
  cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DVORLANE_BENCH=ON -DVORLANE_TESTS=OFF \
    >/dev/null || fail "configure of $1 failed"
  cmake --build "$2" -j6 --target vorlane instant_engine spawn_floor >/dev/null ||
    fail "build of $1 failed"
}
if [[ ${SKIP_BUILD:-0} != 1 ]]; then
  echo "building $build (working tree) ..."
  build "$root" "$build"
fi
if [[ ! -x $old_build/vorlane ]]; then
  echo "building $sha in $old_build ..."
  mkdir -p "$scratch/src"
  git -C "$root" archive "$sha" | tar -x -C "$scratch/src" || fail "cannot export $sha"
  build "$scratch/src" "$old_build"
fi
new=$build/vorlane old=$old_build/vorlane
engine=$build/bench/instant_engine floor=$build/bench/spawn_floor
for program in "$new" "$old" "$engine" "$floor"; do
  [[ -x $program ]] || fail "not a program: $program"
done

arena=$scratch/arena
mkdir "$arena"
"$root/tools/vorlane-make-launcher" --copy "$engine" "$arena" >/dev/null ||
  fail "cannot install the bench engine"
cd "$arena"

now() { printf '%s' "${EPOCHREALTIME/[.,]/}"; }
median() {
  sort -g | awk '{ v[NR] = $1 }
    END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# setup ROBOTS MATCHES: rob.txt with that many robots (empty files r001 ...) and matches.
names=()
setup() {
  local i
  names=()
  for ((i = 1; i <= $1; i++)); do names+=("$(printf 'r%03d' "$i")"); done
  for i in "${names[@]}"; do : >"$i"; done
  { printf '%d\n%d\n' "$1" "$2" && printf '%s\n' "${names[@]}"; } >rob.txt
}

own_ms=0 wall_us=0  # the last side's own time in milliseconds and wall time in microseconds
# run PROGRAM SWITCHES...: one unattended tournament from rob.txt under perf stat; it ends by
# itself (status 0) or, with VORLANE_BENCH_STOP_AFTER, killed by its first engine run.
run() {
  local program=$1 a b status
  shift
  rm -rf scores.* standings.txt torneo.log f2f.log L c.exe incontri.dat f2f.dat count \
    .vorlane-runs*
  a=$(now)
  # perf says on its standard error how the program ended, a kill too.
  perf stat --no-inherit -e task-clock -x, -o stat.csv "$program" "$@" </dev/null >/dev/null \
    2>errors && status=0 || status=$?
  b=$(now)
  if [[ -z ${VORLANE_BENCH_STOP_AFTER:-} ]]; then
    [[ $status == 0 && -f scores.txt ]] ||
      fail "$program $*: ended with status $status: $(cat errors)"
  else
    [[ $(stat -c %s count) == 17 ]] || fail "$program $*: not killed by its first engine run"
  fi
  own_ms=$(awk -F, '$3 == "task-clock" { print $1 }' stat.csv)
  [[ -n $own_ms ]] || fail "no task-clock from perf stat"
  wall_us=$((b - a))
}
floor_run() {
  local a b made
  cp crobots.exe c.exe
  a=$(now)
  made=$("$floor" -j"$jobs" -m01 4 "${names[@]}")
  b=$(now)
  rm -f c.exe L L.*
  [[ $made == 495 ]] || fail "floor: $made engine runs, not 495"
  wall_us=$((b - a))
}

echo "working tree $new against $sha ($old); $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"

setup 12 1
printf '\n-j=%d, 12 robots, 1 match: 495 engine runs a side\n' "$jobs"
printf '  %-6s %10s %10s %10s %10s %10s\n' round "own new" "own old" "wall new" "wall old" floor
own_new=() own_old=() ratio_new=() ratio_old=()
for ((r = 1; r <= rounds; r++)); do
  order=(new old)
  ((r % 2)) || order=(old new)
  for side in "${order[@]}"; do
    if [[ $side == new ]]; then
      run "$new" -j="$jobs" && on=$own_ms wn=$wall_us
    else
      run "$old" -j="$jobs" && oo=$own_ms wo=$wall_us
    fi
  done
  floor_run
  wf=$wall_us
  own_new+=("$on") own_old+=("$oo")
  ratio_new+=("$(awk -v a="$wn" -v b="$wf" 'BEGIN { print a / b }')")
  ratio_old+=("$(awk -v a="$wo" -v b="$wf" 'BEGIN { print a / b }')")
  awk -v r="$r" -v a="$on" -v b="$oo" -v c="$wn" -v d="$wo" -v f="$wf" \
    'BEGIN { printf "  %-6s %8.2fms %8.2fms %8.2fms %8.2fms %8.2fms\n", r, a, b, c/1e3, d/1e3, f/1e3 }'
done
mn=$(printf '%s\n' "${own_new[@]}" | median)
mo=$(printf '%s\n' "${own_old[@]}" | median)
rn=$(printf '%s\n' "${ratio_new[@]}" | median)
ro=$(printf '%s\n' "${ratio_old[@]}" | median)

setup 256 1
export VORLANE_BENCH_COUNT=$arena/count VORLANE_BENCH_STOP_AFTER=1 VORLANE_BENCH_STOP_SIGNAL=9
printf '\nstart at 256 robots, face to face, to the first engine run\n'
printf '  %-6s %10s %10s %10s\n' round "own new" "own old" "new, trial"
start_new=() start_old=() start_trial=()
for ((r = 1; r <= rounds; r++)); do
  order=(new old trial)
  ((r % 2)) || order=(trial old new)
  for side in "${order[@]}"; do
    case $side in
      new) run "$new" -f -n && sn=$own_ms ;;
      old) run "$old" -f && so=$own_ms ;;
      trial) run "$new" -f && st=$own_ms ;;
    esac
  done
  start_new+=("$sn") start_old+=("$so") start_trial+=("$st")
  awk -v r="$r" -v a="$sn" -v b="$so" -v c="$st" \
    'BEGIN { printf "  %-6s %8.2fms %8.2fms %8.2fms\n", r, a, b, c }'
done
unset VORLANE_BENCH_COUNT VORLANE_BENCH_STOP_AFTER VORLANE_BENCH_STOP_SIGNAL
sn=$(printf '%s\n' "${start_new[@]}" | median)
so=$(printf '%s\n' "${start_old[@]}" | median)
st=$(printf '%s\n' "${start_trial[@]}" | median)

printf '\n%-44s %12s %12s\n' row "working tree" "$sha"
awk -v a="$mn" -v b="$mo" 'BEGIN {
  printf "%-44s %10.1fms %10.1fms\n", "own time, 495 runs at -j='"$jobs"'", a, b
  printf "%-44s %10.0fus %10.0fus\n", "own time per engine run", a * 1e3 / 495, b * 1e3 / 495 }'
awk -v a="$rn" -v b="$ro" \
  'BEGIN { printf "%-44s %12.3f %12.3f\n", "wall time / floor of '"$jobs"' in flight", a, b }'
awk -v a="$sn" -v b="$so" \
  'BEGIN { printf "%-44s %10.1fms %10.1fms\n", "own time of the start, 256 robots (-f -n)", a, b }'
awk -v a="$st" 'BEGIN { printf "%-44s %10.1fms\n", "  the same with its trial runs (-f)", a }'
printf 'Medians of %d alternating rounds; load average after %s.\n' "$rounds" \
  "$(cut -d' ' -f1-3 /proc/loadavg)"
