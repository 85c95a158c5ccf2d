#!/usr/bin/env bash
# trial_bench.sh: the trial runs before the first encounter, at 256 robots and -j=15, with the
# maintained native engine and with the DOS engine under DOSBox.
#
#   bench/trial_bench.sh                  builds build-bench (Release) and runs both rows
#   ROUNDS=3 bench/trial_bench.sh         rounds of each row (default 3)
#   VORLANE=path ...                      times that vorlane program instead of the one built
#   VORLANE_ENGINE_CACHE=dir ...          where the engines are built (~/.cache/vorlane-engines)
#   VORLANE_ENGINES_DIR=dir ...           the engines' folder (../shared/engines)
#
# Each round starts a new four-robot tournament of 256 robots, the last of them broken.r (one
# line of bad C) and L=1 (so that the schedule is built in a moment), and times it to its
# refusal: the command file, the schedule and the trial runs (64 runs, one more for the robot
# refused and its compile run). The row's figure is the median of its rounds; targets: at most 1 s native,
# 10 s DOS.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
fail() {
  printf 'trial_bench: %s\n' "$1" >&2
  exit 1
}
rounds=${ROUNDS:-3}
engines=${VORLANE_ENGINES_DIR:-$root/../shared/engines}
cache=${VORLANE_ENGINE_CACHE:-${HOME:-/tmp}/.cache/vorlane-engines}

if [[ -n ${VORLANE:-} ]]; then
  vorlane=$(readlink -f "$VORLANE")
else
  build=$root/build-bench
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j4 --target vorlane >/dev/null
  vorlane=$build/vorlane
fi
[[ -f $engines/build-maintained.sh ]] || fail "no engines' folder at $engines"
native=$(bash "$engines/build-maintained.sh" "$cache" | tail -n 1) || fail "the engine did not build"
examples=$cache/crobots/examples

scratch=$(mktemp -d /tmp/vorlane-trial-bench.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# An arena of 256 robots for the engine kind: its crobots.exe, patch.dat and rob.txt.
arena() {
  local kind=$1 dir=$scratch/$1
  mkdir -p "$dir"
  local pool=(rabbit.r rook.r sniper.r counter.r target.r) i
  {
    echo 256
    echo 1
    for ((i = 0; i < 255; ++i)); do
      cp "$examples/${pool[i % 5]}" "$dir/r$i.r"
      echo "r$i.r"
    done
    cp "$root/tests/e2e/robots/broken.r" "$dir/broken.r"
    echo broken.r
    echo L=1
  } >"$dir/rob.txt"
  if [[ $kind == dos ]]; then
    cp "$cache/crobots/legacy/CROBOTS.EXE" "$dir/crobots.exe"
    : >"$dir/patch.dat"
  else
    (cd "$dir" && "$root/tools/vorlane-make-launcher" --quiet --seed-per-run "$native" . >/dev/null)
  fi
  echo "$dir"
}

row() {
  local kind=$1 target=$2 dir times=() t0 t1 status
  dir=$(arena "$kind")
  for ((r = 0; r < rounds; ++r)); do
    t0=$(date +%s.%N)
    status=0
    (cd "$dir" && "$vorlane" -j=15 </dev/null >"$scratch/out.txt" 2>&1) || status=$?
    t1=$(date +%s.%N)
    [[ $status == 255 ]] && grep -q '^  broken.r$' "$scratch/out.txt" ||
      fail "$kind: not refused as it should be (status $status): $(tail -n 5 "$scratch/out.txt")"
    times+=("$(echo "$t1 - $t0" | bc)")
  done
  local median
  median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((rounds + 1) / 2))p")
  printf '%-40s %6.2f s  (target <= %s s; rounds: %s)\n' "trial runs, 256 robots, -j=15, $kind" \
    "$median" "$target" "${times[*]}"
}

row native 1
if command -v dosbox >/dev/null; then
  row dos 10
else
  echo "trial runs, DOS: skipped (no dosbox: apt-get install dosbox)"
fi
