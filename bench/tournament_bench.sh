#!/usr/bin/env bash
# tournament_bench.sh: how much VORLANE's own work adds to the engine runs of a tournament.
#
#   bench/tournament_bench.sh              builds build-bench (Release) and runs every row
#   QUICK=1 bench/tournament_bench.sh      every row once and small: a smoke test, not figures
#   ROUNDS=9 bench/tournament_bench.sh     rounds of the quick rows (default 7)
#   SLOW_ROUNDS=5 ...                      rounds of the rows of slow engines (default 3)
#   AUTOSAVE_ROUNDS=3 ...                  rounds of the autosave row (default 1, ~2.5 min each)
#   ONLY='j=|speed' ...                    only the rows whose label matches this regex
#   ARENA=/dev/shm ...                     the scratch arena in memory instead of on disk
#   VORLANE=path ...                       times that vorlane program instead of the one built
#   BUILD=dir SKIP_BUILD=1 ...             takes vorlane, bench/instant_engine and
#                                          bench/spawn_floor from the build dir as they are
#   PIN=3 ...                              rows of one engine at a time all on CPU 3 (taskset)
#
# A row times two sides, alternating them round after round (A first in odd rounds, B first in
# even ones, so that a slow drift of the machine favours neither); the ratio of a round is
# A's time / B's time, and the row's figure is the median of its rounds. A side is a whole
# unattended tournament (vorlane </dev/null >/dev/null) with the bench engine installed as
# crobots.exe (bench/instant_engine.cpp: it answers at once, or after a wait), or the floor
# (bench/spawn_floor.cpp): the same engine runs, for the same groups of robots, started the
# cheapest way there is, one at a time or N in flight, with nothing read back.
#
# To add a row: write its command file with `setup`, set the engine's wait if any, and call
# `row LABEL TARGET ROUNDS SIDE... -- SIDE...` with `tournament SWITCHES...` or
# `floor FLOOR_ARGS...` as sides; `requires PROBE LABEL...` first skips rows, with a message,
# where the vorlane timed cannot do what they need.

set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
fail() {
  printf 'tournament_bench: %s\n' "$1" >&2
  exit 1
}
number() {  # NAME VALUE: a positive whole number, or the script stops
  [[ $2 =~ ^[1-9][0-9]*$ ]] || fail "$1 must be a positive number"
  printf '%s' "$2"
}

quick=${QUICK:-0}
rounds=$(number ROUNDS "${ROUNDS:-7}")
slow_rounds=$(number SLOW_ROUNDS "${SLOW_ROUNDS:-3}")
autosave_rounds=$(number AUTOSAVE_ROUNDS "${AUTOSAVE_ROUNDS:-1}")
if [[ $quick == 1 ]]; then
  rounds=1 slow_rounds=1 autosave_rounds=1
fi
only=${ONLY:-}
cores=$(nproc)
build=${BUILD:-$root/build-bench}
# On disk by default, where tournaments run; ARENA=/dev/shm measures in memory.
arena_parent=${ARENA:-$build}
# One CPU for program and engine alike takes the scheduler's choice of CPUs out of the figures
# of one engine at a time; rows of several engines at once are never pinned.
pin=()
if [[ -n ${PIN:-} ]]; then
  [[ $PIN =~ ^[0-9]+$ ]] || fail "PIN must be a CPU number"
  pin=(taskset -c "$PIN")
fi

if [[ ${SKIP_BUILD:-0} != 1 ]]; then
  echo "building $build (Release) ..."
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVORLANE_BENCH=ON \
    -DVORLANE_TESTS=OFF >/dev/null || fail "configure failed"
  cmake --build "$build" -j4 --target vorlane vorlane-worker instant_engine spawn_floor >/dev/null ||
    fail "build failed"
fi
vorlane=${VORLANE:-$build/vorlane}
[[ -x $vorlane ]] || fail "not a program: $vorlane"
vorlane=$(cd "$(dirname "$vorlane")" && pwd)/$(basename "$vorlane")
engine=$build/bench/instant_engine
floor=$build/bench/spawn_floor
[[ -x $engine && -x $floor ]] || fail "no bench programs in $build/bench (VORLANE_BENCH=ON)"

arena=$(mktemp -d "$arena_parent/vorlane-bench.XXXXXX") ||
  fail "cannot make an arena in $arena_parent"
trap 'rm -rf "$arena"' EXIT
"$root/tools/vorlane-make-launcher" --copy "$engine" "$arena" >/dev/null ||
  fail "cannot install the bench engine"
cd "$arena"

# Microseconds of bash's own clock, read without starting a process. It is the wall clock: a
# clock step during a round would make one outlier, which the median leaves out.
now() { printf '%s' "${EPOCHREALTIME/[.,]/}"; }

# What the sides of the next row play, set by setup.
names=()       # the robots, r01, r02, ... (r001 ... from 100 robots on)
group=4        # seats per engine run
per_run=1      # matches per engine run
expect_runs=0  # engine runs of the whole tournament
floor_args=()  # the floor's arguments for the same runs, one at a time
stop_after=''  # set: the tournament is stopped (and saved) after that many runs

# setup ROBOTS MATCHES GROUP REPEATS [OPTION LINE...]: rob.txt with that many robots (their
# files made, empty) and matches, and the option lines; GROUP 2 is the face-to-face mode
# (switch -f), REPEATS the runs per encounter (the X line: REPEATS = MATCHES).
setup() {
  local robots=$1 matches=$2 i word
  group=$3
  local repeats=$4
  shift 4
  names=()
  for ((i = 1; i <= robots; i++)); do
    names+=("$(printf "r%0$((robots < 100 ? 2 : 3))d" "$i")")
  done
  for i in "${names[@]}"; do : >"$i"; done
  {
    printf '%d\n%d\n' "$robots" "$matches"
    printf '%s\n' "${names[@]}" "$@"
  } >rob.txt
  per_run=$((matches / repeats))
  expect_runs=$(awk -v n="$robots" -v k="$group" -v r="$repeats" \
    'BEGIN { c = 1; for (i = 0; i < k; i++) c = c * (n - i) / (i + 1); print c * r }')
  # The engine line's match word: four digits face to face, two otherwise.
  word=$(printf -- "-m%0$((group == 2 ? 4 : 2))d" "$per_run")
  floor_args=(-x"$repeats" "$word" "$group" "${names[@]}")
  stop_after=''
}

# Engine runs a finished tournament made, from the games in scores.txt.
runs_played() {
  awk -v g="$group" -v m="$per_run" \
    'NR > 2 && NF >= 6 { games += $3 } END { print games / (g * m) }' scores.txt
}

# pinned ARGS...: taskset's words when PIN is set and the args run one engine at a time.
pinned() {
  local arg
  for arg in "$@"; do
    [[ $arg =~ ^-[jJ]=?([0-9]+)$ && ${BASH_REMATCH[1]} != 1 ]] && return
  done
  if ((${#pin[@]})); then printf '%s\n' "${pin[@]}"; fi
}

side_us=0        # the time of the last side, in microseconds
side_pause_us=0  # with stop_after: its pauses between engine runs, in microseconds

# The pauses between engine runs, from the start times the bench engine noted in count: the
# gaps longer than 20 times the median gap (and than 10 ms), less the median gap, summed.
pauses() {
  awk 'NR > 1 { print $1 - p } { p = $1 }' count | sort -n | awk '{ g[NR] = $1 }
    END {
      if (NR == 0) { print 0; exit }
      m = g[int((NR + 1) / 2)]
      t = 20 * m < 10000 ? 10000 : 20 * m
      for (i = 1; i <= NR; i++) if (g[i] > t) s += g[i] - m
      print s + 0
    }'
}

# tournament SWITCHES...: one whole unattended tournament from rob.txt, checked for its exit
# status and its number of engine runs (or, with stop_after, its save after that many).
tournament() {
  local a b status
  local -a taskset
  mapfile -t taskset < <(pinned "$@")
  rm -rf scores.txt scores.html scores.csv standings.txt torneo.log f2f.log L c.exe \
    incontri.dat f2f.dat count .vorlane-runs
  if [[ -n $stop_after ]]; then
    export VORLANE_BENCH_COUNT=$arena/count VORLANE_BENCH_STOP_AFTER=$stop_after
  fi
  a=$(now)
  "${taskset[@]}" "$vorlane" "$@" </dev/null >/dev/null && status=0 || status=$?
  b=$(now)
  unset VORLANE_BENCH_COUNT VORLANE_BENCH_STOP_AFTER
  [[ $status -eq 0 ]] || fail "vorlane $*: ended with status $status"
  if [[ -n $stop_after ]]; then
    [[ -s incontri.dat && $(stat -c %s count) == $((stop_after * 17)) ]] ||
      fail "vorlane $*: not saved after $stop_after engine runs"
    side_pause_us=$(pauses)
  else
    [[ -f scores.txt && $(runs_played) == "$expect_runs" ]] ||
      fail "vorlane $*: the tournament did not make $expect_runs engine runs"
  fi
  side_us=$((b - a))
}

# floor FLOOR_ARGS...: the engine runs of the tournament set up, with the floor's switches
# before them (-jN: N in flight; -e: each capture file emptied, not made anew); checked for
# their number.
floor() {
  local a b made
  local -a taskset
  mapfile -t taskset < <(pinned "$@")
  cp crobots.exe c.exe
  a=$(now)
  made=$("${taskset[@]}" "$floor" "$@" "${floor_args[@]}")
  b=$(now)
  rm -f c.exe L L.*
  [[ $made == "$expect_runs" ]] || fail "floor: $made engine runs, not $expect_runs"
  side_us=$((b - a))
}

# median: the middle of the numbers on standard input (the mean of the two middle ones).
median() {
  sort -g | awk '{ v[NR] = $1 }
    END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

summary=()
summary_line() {  # LABEL RUNS EXTRA RATIO TARGET VERDICT
  summary+=("$(printf '%-50s %6s %8s %7s %8s %s' "$@")")
}

# wanted LABEL: whether ONLY lets the row run.
wanted() { [[ -z $only || $1 =~ $only ]]; }

# skip LABEL WHY: a row left out, said on the screen and in the summary.
skip() {
  printf '\n%s: skipped, %s\n' "$1" "$2"
  summary_line "$1" - - - - "skipped: $2"
}

# row LABEL TARGET ROUNDS SIDE_A... -- SIDE_B...: each side a command (tournament or floor)
# and its arguments. TARGET is <=x or >=x for the median ratio A/B, or - for none.
row_median_a=0  # the median time of side A in the last row, in microseconds
row() {
  local label=$1 target=$2 n=$3
  shift 3
  wanted "$label" || return 0
  local -a side_a=() side_b=()
  while [[ $1 != -- ]]; do
    side_a+=("$1")
    shift
  done
  shift
  side_b=("$@")
  local ratios=() extras=() times_a=() pause_shares=() r ta tb pa pb
  printf '\n%s: %d engine runs a side\n' "$label" "${stop_after:-$expect_runs}"
  printf '  A: %s\n  B: %s\n' "${side_a[*]}" "${side_b[*]}"
  printf '  %-6s %12s %12s %8s\n' round A B ratio
  for ((r = 1; r <= n; r++)); do
    if ((r % 2)); then
      "${side_a[@]}"
      ta=$side_us pa=$side_pause_us
      "${side_b[@]}"
      tb=$side_us pb=$side_pause_us
    else
      "${side_b[@]}"
      tb=$side_us pb=$side_pause_us
      "${side_a[@]}"
      ta=$side_us pa=$side_pause_us
    fi
    times_a+=("$ta")
    ratios+=("$(awk -v a="$ta" -v b="$tb" 'BEGIN { printf "%.4f", a / b }')")
    extras+=("$(awk -v a="$ta" -v b="$tb" -v n="${stop_after:-$expect_runs}" \
      'BEGIN { print (a - b) / n }')")
    awk -v r="$r" -v a="$ta" -v b="$tb" -v q="${ratios[-1]}" \
      'BEGIN { printf "  %-6s %11.3fs %11.3fs %8.3f\n", r, a / 1e6, b / 1e6, q }'
    if [[ -n $stop_after ]]; then
      # Pauses between runs are timed by the engine's clock, free of the noise of the whole.
      pause_shares+=("$(awk -v a="$pa" -v b="$pb" -v t="$tb" 'BEGIN { print (a - b) / t }')")
      awk -v a="$pa" -v b="$pb" \
        'BEGIN { printf "         pauses between runs: A %.3fs, B %.3fs\n", a / 1e6, b / 1e6 }'
    fi
  done
  local ratio extra verdict=
  ratio=$(printf '%s\n' "${ratios[@]}" | median)
  extra=$(printf '%s\n' "${extras[@]}" | median)
  row_median_a=$(printf '%s\n' "${times_a[@]}" | median)
  case $target in
    '<='*) verdict=$(awk -v q="$ratio" -v t="${target#<=}" \
      'BEGIN { print (q <= t ? "ok" : "OVER") }') ;;
    '>='*) verdict=$(awk -v q="$ratio" -v t="${target#>=}" \
      'BEGIN { print (q >= t ? "ok" : "UNDER") }') ;;
  esac
  [[ $quick == 1 ]] && verdict='(quick)'
  printf '  median ratio %.3f\n' "$ratio"
  if ((${#pause_shares[@]})); then
    local share
    share=$(printf '%s\n' "${pause_shares[@]}" | median | awk '{ printf "%.2f", 100 * $1 }')
    printf '  median of A'\''s pauses beyond B'\''s: %s %% of B'\''s time\n' "$share"
    verdict+=" (A's pauses beyond B's: $share % of B's time)"
  fi
  summary_line "$label" "${stop_after:-$expect_runs}" "$(printf '%.0f' "$extra")" \
    "$(printf '%.3f' "$ratio")" "$target" "$verdict"
}

# requires PROBE LABEL...: whether the rows of these labels can run. When ONLY wants none of
# them, no; otherwise the probe runs (in a folder of its own), and when it fails each wanted
# row is skipped with the reason it printed.
requires() {
  local probe=$1 label why any=0
  shift
  for label in "$@"; do wanted "$label" && any=1; done
  ((any)) || return 1
  mkdir probe
  why=$(cd probe && cp ../crobots.exe ../patch.dat . && "$probe") && {
    rm -rf probe
    return 0
  }
  rm -rf probe
  for label in "$@"; do
    if wanted "$label"; then skip "$label" "$why"; fi
  done
  return 1
}

# Probe: an autosave comes without S or a signal: killed outright after 2 s of a tournament
# with -a=1 and a standings update after every encounter, vorlane leaves a save file.
autosave_probe() {
  local i pid
  {
    printf '16\n10\n'
    for ((i = 1; i <= 16; i++)); do printf 'r%02d\n' "$i"; done
    printf 'M=1\n'
  } >rob.txt
  for ((i = 1; i <= 16; i++)); do : >"r$(printf %02d "$i")"; done
  VORLANE_BENCH_ENGINE_MS=20 "$vorlane" -a=1 </dev/null >/dev/null &
  pid=$!
  sleep 2
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  sleep 0.1  # the engine run under way ends by itself
  [[ -e incontri.dat ]] || {
    echo "this vorlane writes no autosave (-a=1 for 2 s left no save file)"
    return 1
  }
}

# Probe: -w=env runs a tournament through workers, and workers that end at once (-w=false)
# make it fail, so that the switch is not merely accepted.
workers_probe() {
  local i
  {
    printf '5\n1\n'
    for ((i = 1; i <= 5; i++)); do printf 'r%02d\n' "$i"; done
  } >rob.txt
  for ((i = 1; i <= 5; i++)); do : >"r$(printf %02d "$i")"; done
  timeout 60 "$vorlane" -j=2 -w=env </dev/null >/dev/null 2>&1 || {
    echo "this vorlane refuses -j=2 -w=env (or it failed)"
    return 1
  }
  rm -f scores.txt scores.html scores.csv
  if timeout 60 "$vorlane" -j=2 -w=false </dev/null >/dev/null 2>&1; then
    echo "this vorlane accepts -w but starts no workers (-w=false ended well)"
    return 1
  fi
}

fs=$(df -PT "$arena" | awk 'NR == 2 { print $2 }')
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
echo "vorlane $vorlane"
echo "load average $load_before (other work on the machine moves the figures)"
echo "arena $arena ($fs), $cores cores, rounds: $rounds quick, $slow_rounds slow," \
  "$autosave_rounds autosave${PIN:+; one engine at a time pinned to CPU $PIN}"
[[ $quick == 1 ]] && echo "QUICK: every row once and small; the figures are not measurements"

# Sizes: the full ones, or small ones for QUICK.
if [[ $quick == 1 ]]; then
  r4=8 r2=12 rx=6 rj=8 rs=6 rsave=30
else
  r4=16 r2=61 rx=13 rj=16 rs=14 rsave=100
fi

# One engine at a time, against the floor started one at a time.
setup "$r4" 10 4 1
row "-j=1, plain, $r4 robots, 10 matches" '<=1.02' "$rounds" tournament -- floor
# The plain tournament's time per run sizes the autosave row; timed once when ONLY left the row
# out.
if ((row_median_a == 0)) && wanted autosave; then
  tournament
  row_median_a=$side_us
fi
plain_us_per_run=$(awk -v t="$row_median_a" -v n="$expect_runs" \
  'BEGIN { print (t > 0 ? t / n : 1000) }')

setup "$r4" 10 4 1 T
row "-j=1, match log (T)" '<=1.02' "$rounds" tournament -- floor

# The same against a floor that empties one capture file kept open, as VORLANE does, in place
# of a new file per run: what is left is the rest of VORLANE's own work.
setup "$r4" 10 4 1
row "-j=1, plain, against the floor emptying its capture" '<=1.02' "$rounds" \
  tournament -- floor -e
setup "$r4" 10 4 1 T
row "-j=1, match log (T), against the floor emptying" '<=1.02' "$rounds" tournament -- floor -e

setup "$r4" 10 4 1 D=standings.txt M=1
row "-j=1, update file every encounter (D=, M=1)" '<=1.10' "$rounds" tournament -- floor

setup "$r4" 10 4 1 T D=standings.txt
row "-j=1, log and update file (T, D=, M=100)" '<=1.10' "$rounds" tournament -- floor

setup "$r2" 10 2 1
row "-j=1, face to face, $r2 robots" '<=1.05' "$rounds" tournament -f -- floor

setup "$rx" 3 4 3 X
row "-j=1, repeat runs, $rx robots, X, 3 matches" '<=1.05' "$rounds" tournament -- floor

# Several engines at once, against the floor that keeps as many in flight.
setup "$rj" 10 4 1
row "-j=$cores, instant engine" '<=1.10' "$rounds" tournament -j="$cores" -- floor -j"$cores"
row "-j=$cores, instant engine, against the floor emptying" '<=1.10' "$rounds" \
  tournament -j="$cores" -- floor -e -j"$cores"

# Runs of uneven length, as the real engine's: 5 to 110 ms, set by the group of robots, the
# same for the floor, which runs the same groups.
export VORLANE_BENCH_ENGINE_MS=5-110
row "-j=$cores, runs of 5 to 110 ms" '<=1.10' "$slow_rounds" \
  tournament -j="$cores" -- floor -j"$cores"
unset VORLANE_BENCH_ENGINE_MS

# The speed-up of runs of 20 ms: one per core against one at a time.
setup "$rs" 10 4 1
export VORLANE_BENCH_ENGINE_MS=20
row "20 ms runs, speed-up of -j=$cores" ">=$(awk -v c="$cores" 'BEGIN { print 0.9 * c }')" \
  "$slow_rounds" tournament -j=1 -- tournament -j="$cores"
unset VORLANE_BENCH_ENGINE_MS

# Autosave at 100 robots (a save file of about 45 MB): a tournament stopped after the runs
# of about a minute and ten seconds (so one autosave at the default interval falls in it),
# with the default interval against none. QUICK: 30 robots, -a=1 over about 2 s.
interval=$([[ $quick == 1 ]] && echo '-a=1' || echo 'default -a (60 s)')
label="autosave, $rsave robots, $interval against -a=0"
if requires autosave_probe "$label"; then
  setup "$rsave" 1 4 1
  span_s=$([[ $quick == 1 ]] && echo 2 || echo 70)
  stop_after=$(awk -v s="$span_s" -v u="$plain_us_per_run" 'BEGIN { printf "%d", s * 1e6 / u }')
  if [[ $quick == 1 ]]; then
    row "$label" '<=1.02' "$autosave_rounds" tournament -a=1 -- tournament -a=0
  else
    row "$label" '<=1.02' "$autosave_rounds" tournament -- tournament -a=0
  fi
  stop_after=''
fi

# Through workers started by a plain local command, against local runs; no target yet.
label="-j=$cores through workers (-w=env), instant engine"
label_20="-j=$cores through workers (-w=env), 20 ms runs"
if requires workers_probe "$label" "$label_20"; then
  setup "$rj" 10 4 1
  row "$label" - "$rounds" tournament -j="$cores" -w=env -- tournament -j="$cores"
  setup "$rs" 10 4 1
  export VORLANE_BENCH_ENGINE_MS=20
  row "$label_20" - "$slow_rounds" tournament -j="$cores" -w=env -- tournament -j="$cores"
  unset VORLANE_BENCH_ENGINE_MS
fi

printf '\n%-50s %6s %8s %7s %8s\n' row runs "us/run" ratio target
printf '%s\n' "${summary[@]}"
printf 'Medians of alternating rounds; arena on %s, %d cores. ratio: time of side A / side B;\n' \
  "$fs" "$cores"
printf 'us/run: side A'\''s extra time per engine run, in microseconds. Load average before %s,\n' \
  "$load_before"
printf 'after %s.\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
