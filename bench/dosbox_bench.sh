#!/usr/bin/env bash
# dosbox_bench.sh: the DOS engine under DOSBox, VORLANE against a bare loop of the same DOSBox
# commands, and the speed-up of runs at once.
#
#   bench/dosbox_bench.sh                 builds build-bench (Release) and runs both rows
#   ROUNDS=3 bench/dosbox_bench.sh        rounds of each row (default 1; a round takes ~6 min)
#   ROBOTS=8 ...                          robots in the tournament (default 10: 210 runs, 14
#                                         rounds of 15 at once; 4-robot mode, one match)
#   VORLANE=path ...                      times that vorlane program instead of the one built
#   VORLANE_ENGINE_CACHE=dir ...          where the engines are built (~/.cache/vorlane-engines)
#   VORLANE_ENGINES_DIR=dir ...           the engines' folder (../shared/engines)
#
# Rows:
# - one engine at a time: a tournament at -j=1 against a bare loop that runs, one after the
#   other, the very DOSBox commands that tournament ran (recorded in a first pass through a
#   dosbox on the PATH that notes its arguments and the private folder it was given), with the
#   same environment, nothing read back; target: at most 1.05.
# - runs at once: the same tournament at -j=cores against -j=1; target: a speed-up of at least
#   0.85 x cores.
# Each round's figure is a ratio of two wall-clock times; the row's figure is their median.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
fail() {
  printf 'dosbox_bench: %s\n' "$1" >&2
  exit 1
}
rounds=${ROUNDS:-1}
robots=${ROBOTS:-10}
cores=$(nproc)
engines=${VORLANE_ENGINES_DIR:-$root/../shared/engines}
cache=${VORLANE_ENGINE_CACHE:-${HOME:-/tmp}/.cache/vorlane-engines}
dosbox=$(command -v dosbox) || fail "no dosbox: apt-get install dosbox"

if [[ -n ${VORLANE:-} ]]; then
  vorlane=$(readlink -f "$VORLANE")
else
  build=$root/build-bench
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j4 --target vorlane >/dev/null
  vorlane=$build/vorlane
fi
[[ -f $engines/build-maintained.sh ]] || fail "no engines' folder at $engines"
bash "$engines/build-maintained.sh" "$cache" >/dev/null || fail "the engine did not build"
dos_engine=$cache/crobots/legacy/CROBOTS.EXE
examples=$cache/crobots/examples

scratch=$(mktemp -d /tmp/vorlane-dosbox-bench.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
arena=$scratch/arena
mkdir -p "$arena" "$scratch/record" "$scratch/wrapper"
cp "$dos_engine" "$arena/crobots.exe"
: >"$arena/patch.dat"
names=()
pool=(rabbit.r rook.r sniper.r counter.r target.r)
for ((i = 0; i < robots; ++i)); do
  name=r$i.r
  if ((i < ${#pool[@]})); then
    cp "$examples/${pool[i]}" "$arena/$name"
  else
    cp "$root/tests/e2e/robots/$([[ $((i % 2)) == 0 ]] && echo spinner || echo hunter).r" \
      "$arena/$name"
  fi
  names+=("$name")
done
{
  echo "$robots"
  echo 1
  printf '%s\n' "${names[@]}"
} >"$arena/rob.txt"

now() { date +%s.%N; }
tournament() {  # SWITCHES...: seconds of a whole unattended tournament in the arena
  local start
  start=$(now)
  (cd "$arena" && "$vorlane" -s=1 "$@" </dev/null >/dev/null 2>&1) || fail "vorlane $* failed"
  echo "$(now) - $start" | bc -l
}

# The first pass: every DOSBox command line of the tournament at -j=1, and the private folder.
cat >"$scratch/wrapper/dosbox" <<WRAPPER
#!/bin/sh
n=\$(ls "$scratch/record" | wc -l)
printf '%s\0' "\$@" >"$scratch/record/\$(printf %06d "\$n")"
[ -d "$scratch/private" ] || cp -r "\$(dirname "\$2")" "$scratch/private"
printf '%s\n' "\$(dirname "\$2")" >"$scratch/private-name"
exec "$dosbox" "\$@"
WRAPPER
chmod +x "$scratch/wrapper/dosbox"
PATH=$scratch/wrapper:$PATH tournament -j=1 >/dev/null
runs=$(ls "$scratch/record" | wc -l)
recorded_private=$(cat "$scratch/private-name")
echo "dosbox_bench: $robots robots, $runs DOSBox runs per tournament, $cores cores"

bare_loop() {  # the recorded commands one after the other, as vorlane starts them
  local start file
  # The working copy vorlane makes at its start (patch.dat changes nothing) and removes at its end.
  cp "$arena/crobots.exe" "$arena/c.exe"
  start=$(now)
  for file in "$scratch/record"/*; do
    local args=()
    while IFS= read -r -d '' arg; do args+=("${arg//$recorded_private/$scratch/private}"); done \
      <"$file"
    (cd "$arena" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME=$scratch/private \
      "$dosbox" "${args[@]}" </dev/null >/dev/null 2>&1)
  done
  echo "$(now) - $start" | bc -l
  grep -q 'Match' "$arena/L" || fail "the bare loop's engine runs printed no match"
  rm -f "$arena/c.exe" "$arena/L"
}

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

one_ratios=() speedups=()
for ((round = 1; round <= rounds; ++round)); do
  if ((round % 2)); then
    t_one=$(tournament -j=1) t_bare=$(bare_loop)
  else
    t_bare=$(bare_loop) t_one=$(tournament -j=1)
  fi
  t_wide=$(tournament -j="$cores")
  one_ratios+=("$(echo "$t_one / $t_bare" | bc -l)")
  speedups+=("$(echo "$t_one / $t_wide" | bc -l)")
  printf 'round %d: -j=1 %.2f s, bare loop %.2f s, -j=%d %.2f s\n' "$round" "$t_one" "$t_bare" \
    "$cores" "$t_wide"
done
one=$(printf '%s\n' "${one_ratios[@]}" | median)
speedup=$(printf '%s\n' "${speedups[@]}" | median)
printf '%-58s %-10s %s\n' "row" "target" "median"
printf '%-58s %-10s %.3f\n' "-j=1 against the bare loop of the same DOSBox commands" "<= 1.05" "$one"
printf '%-58s %-10s %.2f (%.2f x cores)\n' "speed-up of -j=$cores over -j=1" \
  ">= $(echo "0.85 * $cores" | bc -l | cut -c1-5)" "$speedup" "$(echo "$speedup / $cores" | bc -l)"
