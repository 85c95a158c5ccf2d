#!/usr/bin/env bash
# VORLANE with the real engines: the maintained native build, the older native build and the DOS
# CROBOTS.EXE under DOSBox, each built or taken from the engines' folder (../shared/engines
# beside the repository, or $VORLANE_ENGINES_DIR) into a cache outside the clone
# ($VORLANE_ENGINE_CACHE, default ~/.cache/vorlane-engines). For each engine: a 7-robot
# tournament to the end in both modes, -j=cores (and for the DOS engine workers of -w=env) equal
# to -j=1 under one -s, repeat runs that differ, a robot that does not compile (a stop that
# scores nothing, then a resume once it is mended) and a tournament stopped by a signal and
# resumed that ends as the unbroken one.
# Exit 77 (skipped) where the engines' folder is absent or no engine can run here.
#   real_engines_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$(readlink -f "${1:?usage: real_engines_test.sh BUILD_DIR SOURCE_DIR}")
source_dir=$(readlink -f "${2:?usage: real_engines_test.sh BUILD_DIR SOURCE_DIR}")
vorlane=$build/vorlane
launcher=$source_dir/tools/vorlane-make-launcher
own_robots=$source_dir/tests/e2e/robots
engines=${VORLANE_ENGINES_DIR:-$source_dir/../shared/engines}
cache=${VORLANE_ENGINE_CACHE:-${HOME:-/tmp}/.cache/vorlane-engines}
cores=$(nproc)

if [[ ! -f $engines/build-maintained.sh ]]; then
  echo "SKIP: no engines' folder at $engines (set VORLANE_ENGINES_DIR to one;" \
    "README.md's The engines says what it holds)"
  exit 77
fi
engines=$(readlink -f "$engines")

work=$(mktemp -d /tmp/vorlane-real-engines.XXXXXX)
[[ -n ${KEEP:-} ]] || trap 'rm -rf "$work"' EXIT
failures=0
ran=()
skipped=()

fail() {
  echo "FAIL [$engine_name]: $*"
  failures=$((failures + 1))
}

# Builds an engine into the cache with the engines' own script: its path, or "" when it cannot
# be built here (the script's complaint goes to the log).
build_engine() {
  bash "$engines/$1" "$cache" 2>>"$work/build.log" | tail -n 1
}

# A new arena for the engine under test: its crobots.exe and patch.dat, and the robots.
new_arena() {
  local dir=$work/$engine_name-$1
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$classics"/{rabbit,rook,sniper,counter,target}.r "$own_robots"/{spinner,hunter,broken}.r \
    "$dir/"
  if [[ $engine_kind == dos ]]; then
    cp "$engine_path" "$dir/crobots.exe"
    : >"$dir/patch.dat"
  else
    (cd "$dir" && "$launcher" --quiet --seed-per-run "$engine_path" . >/dev/null) ||
      fail "vorlane-make-launcher failed"
  fi
  echo "$dir"
}

# Runs vorlane in an arena with its standard input from the null device, TMPDIR and HOME our
# own empty folders (so that anything DOSBox or vorlane leaves there shows): its status.
run_vorlane() {
  local dir=$1
  shift
  mkdir -p "$work/tmp" "$work/home"
  (cd "$dir" && TMPDIR=$work/tmp HOME=$work/home "$vorlane" "$@" </dev/null >"$dir/out.txt" 2>&1)
}

# Nothing of a run is left but what a finished or stopped tournament keeps (after a fatal stop,
# kept is "L": the output of the run that stopped it).
check_clean() {
  local dir=$1 what=$2 kept=${3:-}
  local left
  left=$(cd "$dir" && ls -A | grep -E '^(c\.exe|L|\.vorlane-runs\..*)$' | grep -vx "${kept:-/}")
  [[ -z $left ]] || fail "$what: left in the folder: $left"
  [[ -z $(ls -A "$work/tmp" "$work/home" | grep -v ':$' | grep .) ]] ||
    fail "$what: left in TMPDIR or HOME: $(ls -A "$work/tmp" "$work/home")"
}

# Every robot of scores.txt has played as many games as each other and as expected.
check_games() {
  local dir=$1 robots=$2 games=$3 what=$4
  local rows
  rows=$(awk '$1 ~ /^[0-9]+$/ && NF >= 6 {print $3}' "$dir/scores.txt" | sort | uniq -c)
  [[ $(echo "$rows" | awk '{print $1 " " $2}') == "$robots $games" ]] ||
    fail "$what: games per robot in scores.txt are not $robots x $games: $rows"
}

# The log's runs, one line each (carriage returns gone, the line ends as '|').
log_runs() {
  tr -d '\r' <"$1" | awk 'NR > 2 { if ($0 ~ /^Match +1:/) { if (run ~ /Match +1:/) print run; run = "" }
                                   run = run $0 "|" } END { if (run ~ /Match +1:/) print run }'
}

roster7=(rabbit.r rook.r sniper.r counter.r target.r spinner.r hunter.r)

command_file() {
  local matches=$1
  shift
  printf '%s\n%s\n' "$#" "$matches"
  printf '%s\n' "$@"
}

test_engine() {
  local matches=$1 long_matches=$2
  local mode switches log save games
  for mode in four f2f; do
    if [[ $mode == four ]]; then
      switches=() log=torneo.log save=incontri.dat games=$((20 * matches))
    else
      switches=(-f) log=f2f.log save=f2f.dat games=$((6 * matches))
    fi
    local one wide
    one=$(new_arena "$mode-one") wide=$(new_arena "$mode-wide")
    command_file "$matches" "${roster7[@]}" >"$one/rob.txt"
    cp "$one/rob.txt" "$wide/rob.txt"
    run_vorlane "$one" "${switches[@]}" -s=11 -t -j=1 || fail "$mode -j=1: status $?"
    run_vorlane "$wide" "${switches[@]}" -s=11 -t -j="$cores" || fail "$mode -j=$cores: status $?"
    check_games "$one" 7 "$games" "$mode -j=1"
    grep -qF "<th>Motore</th><td>$engine_fact" "$one/scores.html" ||
      fail "$mode: the report does not name the engine as '$engine_fact'"
    check_clean "$one" "$mode -j=1"
    check_clean "$wide" "$mode -j=$cores"
    [[ ! -e $one/$save ]] || fail "$mode: the save file was left after the end"
    for file in "$log" scores.txt scores.csv; do
      cmp -s "$one/$file" "$wide/$file" || fail "$mode: $file of -j=1 and -j=$cores differ"
    done
  done

  # The DOS engine on workers here (-w=env): the very tournament of -j=1.
  if [[ $engine_kind == dos ]]; then
    local workers
    workers=$(new_arena workers)
    cp "$work/$engine_name-four-one/rob.txt" "$workers/rob.txt"
    run_vorlane "$workers" -s=11 -t -j=3 -w=env || fail "-w=env: status $?"
    check_clean "$workers" "-w=env"
    for file in torneo.log scores.txt scores.csv; do
      cmp -s "$work/$engine_name-four-one/$file" "$workers/$file" ||
        fail "$file of -j=1 and -w=env differ"
    done
  fi

  # Repeat runs, face to face: runs of one encounter with the same seats play other matches.
  local repeat
  repeat=$(new_arena repeat)
  command_file 6 rabbit.r sniper.r spinner.r >"$repeat/rob.txt"
  run_vorlane "$repeat" -f -x -t -s=3 -j="$cores" || fail "repeat runs: status $?"
  local alike
  alike=$(log_runs "$repeat/f2f.log" | awk -F'|' '{
      seats = ""; for (i = 1; i <= NF; ++i) if ($i ~ /\(1\)/) seats = $i
      gsub(/wins=[0-9]+ ties=[0-9]+|[ \t]+/, "", seats)
      group = int((NR - 1) / 6) " " seats; runs[group]++; if (!seen[group, $0]++) kinds[group]++ }
    END { for (g in runs) if (runs[g] > 1 && kinds[g] == 1) print g }')
  [[ $(log_runs "$repeat/f2f.log" | wc -l) == 18 ]] || fail "repeat runs: not 18 runs in the log"
  [[ -z $alike ]] || fail "repeat runs: every run of an encounter's seats played alike: $alike"

  # A robot that does not compile, seated in the first encounter, the trial runs skipped (-n):
  # nothing scored, a save, a stop.
  local broken
  broken=$(new_arena broken)
  command_file "$matches" broken.r rabbit.r sniper.r counter.r target.r >"$broken/rob.txt"
  run_vorlane "$broken" -o -s=5 -j="$cores" -n
  local status=$?
  [[ $status == 255 ]] || fail "broken robot: status $status, not 255"
  grep -q 'broken.r' "$broken/out.txt" || fail "broken robot: the message does not name it"
  [[ ! -e $broken/scores.txt && -e $broken/incontri.dat ]] ||
    fail "broken robot: scores.txt written or no save"
  check_clean "$broken" "broken robot" L
  # Its resume, with the trial runs: refused at once, the save as it was.
  rm -f "$broken/L"
  cp "$broken/incontri.dat" "$work/saved.dat"
  run_vorlane "$broken" -j="$cores"
  status=$?
  [[ $status == 255 ]] || fail "broken robot, resumed: status $status, not 255"
  grep -q '^  broken.r$' "$broken/out.txt" || fail "broken robot, resumed: not named"
  cmp -s "$broken/incontri.dat" "$work/saved.dat" || fail "broken robot, resumed: save changed"
  check_clean "$broken" "broken robot, resumed"
  cp "$own_robots/spinner.r" "$broken/broken.r"
  run_vorlane "$broken" -j="$cores" || fail "broken robot mended: the resume's status $?"
  check_games "$broken" 5 $((4 * matches)) "broken robot mended"

  test_trial_runs "$matches"

  # Stopped by a signal after a few runs, then resumed at another -j: the unbroken tournament's
  # files, byte for byte.
  local whole parts
  whole=$(new_arena whole) parts=$(new_arena parts)
  command_file "$long_matches" "${roster7[@]}" >"$whole/rob.txt"
  cp "$whole/rob.txt" "$parts/rob.txt"
  run_vorlane "$whole" -s=21 -t -j="$cores" || fail "unbroken: status $?"
  (cd "$parts" && TMPDIR=$work/tmp HOME=$work/home exec "$vorlane" -s=21 -t -j=2 </dev/null \
    >"$parts/out.txt" 2>&1) &
  local pid=$! waited=0
  while ((waited < 600)) && [[ $(log_runs "$parts/torneo.log" 2>/dev/null | wc -l) -lt 3 ]]; do
    sleep 0.05
    waited=$((waited + 1))
  done
  kill -TERM "$pid"
  wait "$pid" || fail "stopped by a signal: status $?"
  [[ -e $parts/incontri.dat ]] || fail "stopped by a signal: no save (ended first?)"
  check_clean "$parts" "stopped by a signal"
  run_vorlane "$parts" -j="$cores" || fail "resumed: status $?"
  for file in torneo.log scores.txt scores.csv; do
    cmp -s "$whole/$file" "$parts/$file" || fail "stopped and resumed: $file differs from unbroken"
  done
  check_clean "$parts" "resumed"
  [[ $engine_kind == dos ]] && test_dos_stops
  [[ $engine_kind == dos ]] && test_failing_dosbox
}

# The trial runs before the first encounter: jedi12.r (too large for the engine's instruction
# space) and broken.r (one line of bad C) refused at the start, in both modes, with status 255,
# each named and no other, with the engine's error quoted beside it, nothing written (no log,
# save, scores or counter run); and a good tournament under one -s plays the same matches with
# the trial runs and without them.
test_trial_runs() {
  local matches=$1 mode switches arena
  for mode in four f2f; do
    [[ $mode == four ]] && switches=() || switches=(-f)
    arena=$(new_arena "trial-$mode")
    cp "$classics/jedi12.r" "$arena/"
    command_file "$matches" rabbit.r jedi12.r sniper.r counter.r broken.r target.r rook.r \
      >"$arena/rob.txt"
    printf 'T\nC=echo counted >> counter.txt\n' >>"$arena/rob.txt"
    local before
    before=$(cd "$arena" && ls -A | sort)
    run_vorlane "$arena" "${switches[@]}" -j="$cores"
    local status=$?
    [[ $status == 255 ]] || fail "trial $mode: status $status, not 255"
    local named
    named=$(grep -E '^  [a-z0-9]+\.r$' "$arena/out.txt" | tr -d ' ' | sort | tr '\n' ' ')
    [[ $named == "broken.r jedi12.r " ]] || fail "trial $mode: refused '$named', not broken.r jedi12.r"
    # Beside each, the engine's own words from its listing of that robot alone.
    local said
    said=$(awk '/^  [a-z0-9]+\.r$/ { robot = $1 } /^        \*\* Error/ { print robot ": " $0 }' \
      "$arena/out.txt")
    grep -q '^jedi12.r: .*instruction space exceeded' <<<"$said" ||
      fail "trial $mode: jedi12.r's error not quoted: $said"
    grep -q '^broken.r: .*syntax error' <<<"$said" ||
      fail "trial $mode: broken.r's error not quoted: $said"
    [[ $(cd "$arena" && ls -A | grep -v '^out.txt$' | sort) == "$before" ]] ||
      fail "trial $mode: files changed: $(cd "$arena" && ls -A | tr '\n' ' ')"
    check_clean "$arena" "trial $mode"
  done
  local with without
  with=$(new_arena trial-replay-with) without=$(new_arena trial-replay-without)
  command_file "$matches" "${roster7[@]}" >"$with/rob.txt"
  cp "$with/rob.txt" "$without/rob.txt"
  run_vorlane "$with" -s=13 -t -j="$cores" || fail "trial replay: status $?"
  run_vorlane "$without" -s=13 -t -j="$cores" -n || fail "trial replay, -n: status $?"
  for file in torneo.log scores.txt scores.csv; do
    cmp -s "$with/$file" "$without/$file" || fail "trial replay: $file differs with and without -n"
  done
}

# With DOSBox: a stop at once (SIGQUIT) and a kill of vorlane (SIGKILL) leave no DOSBox running;
# the private folder a kill leaves is gone after the next start.
test_dos_stops() {
  local sig arena pid waited
  for sig in QUIT KILL; do
    arena=$(new_arena "stop-$sig")
    command_file 2 "${roster7[@]}" >"$arena/rob.txt"
    (cd "$arena" && TMPDIR=$work/tmp HOME=$work/home exec "$vorlane" -s=2 -t -j=4 </dev/null \
      >"$arena/out.txt" 2>&1) &
    pid=$! waited=0
    while ((waited < 600)) && [[ $(log_runs "$arena/torneo.log" 2>/dev/null | wc -l) -lt 2 ]]; do
      sleep 0.05
      waited=$((waited + 1))
    done
    kill -"$sig" "$pid"
    { wait "$pid"; } 2>/dev/null  # the shell's note of a killed job is no failure
    sleep 0.5  # a DOSBox killed with vorlane is gone once the kernel has sent its signal
    local running
    # The pattern does not match its own grep's command line.
    running=$(grep -l -s -- "$work/tmp/[v]orlane-dosbox" /proc/[0-9]*/cmdline)
    [[ -z $running ]] || fail "SIG$sig: a DOSBox still runs: $running"
    [[ $sig == KILL ]] || check_clean "$arena" "SIG$sig" L
    run_vorlane "$arena" -j="$cores" || fail "SIG$sig, resumed: status $?"
    check_games "$arena" 7 40 "SIG$sig, resumed"
    check_clean "$arena" "SIG$sig, resumed"
  done
}

# A dosbox that runs the real one for its first DOSBox and then fails as an SDL error makes it
# (a message, status 1): the tournament stops saved as before the encounter left unfinished,
# with DOSBox's words; resumed with the real one, it ends as the unbroken tournament.
test_failing_dosbox() {
  local failing whole
  failing=$(new_arena failing-dosbox) whole=$(new_arena whole-dosbox)
  mkdir -p "$failing/bin"
  cat >"$failing/bin/dosbox" <<SCRIPT
#!/bin/sh
n=\$(cat "\$0.count" 2>/dev/null || echo 0)
echo \$((n + 1)) >"\$0.count"
[ "\$n" -lt 1 ] && exec $(command -v dosbox) "\$@"
echo "Exit to error: SDL: can't set video mode" >&2
exit 1
SCRIPT
  chmod +x "$failing/bin/dosbox"
  command_file 2 rabbit.r rook.r sniper.r counter.r target.r >"$failing/rob.txt"
  cp "$failing/rob.txt" "$whole/rob.txt"
  PATH=$failing/bin:$PATH run_vorlane "$failing" -s=4 -t -j=1 -n
  local status=$?
  [[ $status == 255 ]] || fail "failing dosbox: status $status, not 255"
  grep -qx "DOSBox e' terminato con lo stato 1 prima della fine di questa esecuzione." \
    "$failing/out.txt" || fail "failing dosbox: no word of DOSBox's end"
  grep -qx "   Exit to error: SDL: can't set video mode" "$failing/out.txt" ||
    fail "failing dosbox: DOSBox's words are not on a line of their own"
  [[ -e $failing/incontri.dat ]] || fail "failing dosbox: not saved"
  check_clean "$failing" "failing dosbox" L
  run_vorlane "$failing" -j=1 || fail "failing dosbox, resumed: status $?"
  run_vorlane "$whole" -s=4 -t -j=1 -n || fail "unbroken DOS tournament: status $?"
  for file in torneo.log scores.txt; do
    cmp -s "$failing/$file" "$whole/$file" || fail "failing dosbox, resumed: $file differs"
  done
}

# engine name, kind (native or dos), how to get it, matches of the short and the long tournaments
try_engine() {
  engine_name=$1 engine_kind=$2
  local script=$3 matches=$4 long_matches=$5 built
  built=$(build_engine "$script")
  if [[ -z $built || ! -x $built ]]; then
    skipped+=("$engine_name (not built: see the build's complaint above)")
    tail -n 5 "$work/build.log"
    return
  fi
  classics=$cache/crobots/examples
  if [[ $engine_kind == dos ]]; then
    engine_path=$cache/crobots/legacy/CROBOTS.EXE
    if ! command -v dosbox >/dev/null; then
      skipped+=("$engine_name (no dosbox: apt-get install dosbox)")
      return
    fi
  else
    engine_path=$built
    mkdir -p "$work/probe"
    if ! "$launcher" --seed-per-run "$built" "$work/probe" >/dev/null 2>&1; then
      skipped+=("$engine_name (no libfaketime for --seed-per-run: apt-get install libfaketime)")
      return
    fi
  fi
  local before=$failures started=$SECONDS
  test_engine "$matches" "$long_matches"
  ran+=("$engine_name: $((failures - before)) failures, $((SECONDS - started)) s")
}

# What the report's facts must call each engine.
engine_fact="nativo (la versione mantenuta)"
try_engine "maintained native build" native build-maintained.sh 2 20
engine_fact="nativo (la versione 1.1 più vecchia)"
try_engine "older native build" native build-older.sh 2 20
engine_fact="DOS (crobots.exe è un programma MZ)</td>"
try_engine "DOS CROBOTS.EXE under DOSBox" dos build-maintained.sh 2 2

for line in "${ran[@]}"; do echo "ran: $line"; done
for line in "${skipped[@]}"; do echo "skipped: $line"; done
((failures == 0)) || exit 1
((${#ran[@]} > 0)) || { echo "SKIP: no engine could run here"; exit 77; }
exit 0
