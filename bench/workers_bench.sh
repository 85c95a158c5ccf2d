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
# the start of its job steps.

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
{
  printf '16\n10\n'
  for ((i = 1; i <= 16; i++)); do printf 'r%02d\n' "$i"; done
} >rob.txt
# The instant engine reads no robot file, but VORLANE wants every one there.
for ((i = 1; i <= 16; i++)); do : >"$(printf 'r%02d' "$i")"; done

now() { printf '%s' "${EPOCHREALTIME/[.,]/}"; }

# time_tournament COMMAND...: one whole unattended tournament; sets took_us.
time_tournament() {
  local a b status
  rm -f scores.txt L c.exe
  a=$(now)
  "$@" </dev/null >/dev/null && status=0 || status=$?
  b=$(now)
  [[ $status -eq 0 ]] || fail "$*: ended with status $status"
  local games
  games=$(awk 'NR > 2 && NF >= 6 { g += $3 } END { print g }' scores.txt)
  [[ $games == $((1820 * 40)) ]] || fail "$*: $games games instead of $((1820 * 40))"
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
for ms in 0 20; do
  if ((ms)); then export VORLANE_BENCH_ENGINE_MS=$ms; else unset VORLANE_BENCH_ENGINE_MS; fi
  label=$( ((ms)) && echo "engine of ${ms} ms" || echo "instant engine")
  printf '\n%s, 1820 runs, -j=%d\n  %-6s' "$label" "$cores" round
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
  row=$(printf '%-22s' "$label")
  for c in "${columns[@]}"; do
    # shellcheck disable=SC2086  # the times are words
    m=$(printf '%s\n' ${times[$c]} | median)
    row+=$(awk -v t="$m" 'BEGIN { printf " %11.3fs", t / 1e6 }')
  done
  # shellcheck disable=SC2086
  base=$(printf '%s\n' ${times[here]} | median)
  for c in "${columns[@]:1}"; do
    # shellcheck disable=SC2086
    m=$(printf '%s\n' ${times[$c]} | median)
    row+=$(awk -v t="$m" -v b="$base" -v c="$c" 'BEGIN { printf "  %s/here %.2f", c, t / b }')
  done
  summary+=("$row")
  unset times
done

printf '\n%-22s' "medians"
for c in "${columns[@]}"; do printf ' %12s' "$c"; done
printf '\n'
printf '%s\n' "${summary[@]}"
printf 'Medians over %d rounds, %d cores, arena on %s.\n' "$rounds" "$cores" \
  "$(df -PT "$arena" | awk 'NR == 2 { print $2 }')"
