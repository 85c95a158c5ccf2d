#!/usr/bin/env bash
# workers_bench.sh: what running the engine on workers costs against running it here.
#
#   bench/workers_bench.sh               builds build-bench (Release) and runs every row
#   ROUNDS=5 bench/workers_bench.sh      rounds per row (default 3)
#   ARENA=/dev/shm bench/workers_bench.sh  the scratch arena in memory instead of on disk
#
# A tournament of 16 robots (1820 engine runs of 10 matches), unattended, with one engine run
# per core: -j=cores here, -j=cores -w=env (workers on this machine: the cost of the workers
# themselves), and -j=cores -w='srun --exact -n1 -c1 --quiet' inside salloc -n cores on a
# single-node Slurm cluster this script starts (tests/e2e/slurm_cluster.sh; root and Slurm
# needed, else that column is left out). Two engines: one that answers at once
# (bench/instant_engine.cpp: VORLANE's and the workers' own cost per run) and one that takes
# 20 ms a run, as the real engine takes some tens. The Slurm column includes the allocation and
# the start of its job steps; a first row, a tournament of no robot, shows that fixed cost.

set -euo pipefail

rounds=${ROUNDS:-3}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$root/build-bench
arena_parent=${ARENA:-$build}
fail() {
  printf 'workers_bench: %s\n' "$1" >&2
  exit 1
}
[[ $rounds =~ ^[1-9][0-9]*$ ]] || fail "ROUNDS must be a positive number"

echo "building $build (Release) ..."
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVORLANE_BENCH=ON -DVORLANE_TESTS=OFF \
  >/dev/null || fail "configure failed"
cmake --build "$build" -j4 --target vorlane vorlane-worker instant_engine >/dev/null ||
  fail "build failed"
vorlane=$build/vorlane
cores=$(nproc)

arena=$(mktemp -d "$arena_parent/vorlane-workers-bench.XXXXXX") ||
  fail "cannot make an arena in $arena_parent"
# shellcheck source=tests/e2e/slurm_cluster.sh
source "$root/tests/e2e/slurm_cluster.sh"
trap 'slurm_cluster_stop; rm -rf "$arena"' EXIT
"$root/tools/vorlane-make-launcher" --copy "$build/bench/instant_engine" "$arena" >/dev/null ||
  fail "cannot install the instant engine"

slurm=$(slurm_cluster_missing)
if [[ -z $slurm ]]; then
  slurm_cluster_start "$arena/cluster" $((cores > 16 ? cores : 16)) ||
    fail "the Slurm cluster does not start"
else
  echo "no Slurm column: $slurm"
fi

cd "$arena"
# write_command_file ROBOTS: rob.txt with robots r01, r02, ... at 10 matches.
write_command_file() {
  local i
  {
    printf '%d\n10\n' "$1"
    for ((i = 1; i <= $1; i++)); do printf 'r%02d\n' "$i"; done
  } >rob.txt
  # The instant engine reads no robot file, but VORLANE wants every one there.
  for ((i = 1; i <= $1; i++)); do : >"$(printf 'r%02d' "$i")"; done
}

now() { printf '%s' "${EPOCHREALTIME/[.,]/}"; }

# time_tournament COMMAND...: one whole unattended tournament of $runs runs; sets took_us.
time_tournament() {
  local a b status
  rm -f scores.txt L c.exe
  a=$(now)
  "$@" </dev/null >/dev/null && status=0 || status=$?
  b=$(now)
  [[ $status -eq 0 ]] || fail "$*: ended with status $status"
  local games
  games=$(awk 'NR > 2 && NF >= 6 { g += $3 } END { print g + 0 }' scores.txt)
  [[ $games == $((runs * 40)) ]] || fail "$*: $games games instead of $((runs * 40))"
  took_us=$((b - a))
}

median() {
  sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

columns=("here" "-w=env")
[[ -z $slurm ]] && columns+=("Slurm")

run_column() {  # COLUMN
  case $1 in
    here) time_tournament "$vorlane" -j="$cores" ;;
    -w=env) time_tournament "$vorlane" -j="$cores" -w=env ;;
    Slurm)
      time_tournament salloc -n "$cores" --quiet "$vorlane" -j="$cores" \
        '-w=srun --exact -n1 -c1 --quiet'
      ;;
  esac
}

summary=()
for row in empty 0 20; do
  runs=1820
  write_command_file 16
  unset VORLANE_BENCH_ENGINE_MS
  case $row in
    empty)
      label="no robot (start, stop)"
      runs=0
      write_command_file 0
      ;;
    0) label="instant engine" ;;
    *)
      label="engine of $row ms"
      export VORLANE_BENCH_ENGINE_MS=$row
      ;;
  esac
  printf '\n%s, %d runs, -j=%d\n  %-6s' "$label" "$runs" "$cores" round
  for c in "${columns[@]}"; do printf ' %12s' "$c"; done
  printf '\n'
  declare -A times=()  # per column, the round times in microseconds, blank-separated
  for ((r = 1; r <= rounds; r++)); do
    printf '  %-6s' "$r"
    for c in "${columns[@]}"; do
      run_column "$c"
      times[$c]+="$took_us "
      awk -v t="$took_us" 'BEGIN { printf " %11.3fs", t / 1e6 }'
    done
    printf '\n'
  done
  line=$(printf '%-22s' "$label")
  for c in "${columns[@]}"; do
    # shellcheck disable=SC2086  # the times are words
    m=$(printf '%s\n' ${times[$c]} | median)
    line+=$(awk -v t="$m" 'BEGIN { printf " %11.3fs", t / 1e6 }')
  done
  # shellcheck disable=SC2086
  base=$(printf '%s\n' ${times[here]} | median)
  for c in "${columns[@]:1}"; do
    ((runs)) || break  # the ratios of a fixed cost say nothing
    # shellcheck disable=SC2086
    m=$(printf '%s\n' ${times[$c]} | median)
    line+=$(awk -v t="$m" -v b="$base" -v c="$c" \
      'BEGIN { printf "  %s/here %.2f", c, t / b }')
  done
  summary+=("$line")
  unset times
done

printf '\n%-22s' "medians"
for c in "${columns[@]}"; do printf ' %12s' "$c"; done
printf '\n'
printf '%s\n' "${summary[@]}"
printf 'Medians over %d rounds, %d cores, arena on %s.\n' "$rounds" "$cores" \
  "$(df -PT "$arena" | awk 'NR == 2 { print $2 }')"
