#!/usr/bin/env bash
# Tournaments whose engine runs go to Slurm job steps (-w=srun inside salloc), on a single-node
# cluster the test starts itself (tests/e2e/slurm_cluster.sh), give exactly the files of one
# run at a time: in both modes and with repeat runs, after Q, after a save (by S or a signal)
# resumed without -w, with one worker's step cancelled half-way; with every step cancelled the
# tournament is saved; where dosbox and the DOS CROBOTS.EXE are at hand, a DOS tournament too.
# No job step or process of a tournament outlives it.
#
#   tests/e2e/slurm_workers_test.sh BUILD_DIR SOURCE_DIR
#
# Needs Slurm (Debian: slurm-wlm, munge) and root; otherwise says why and exits 77 (skipped).
set -euo pipefail
# The messages compared are the Italian ones, whatever the locale of whoever runs the test.
unset LANGUAGE LC_ALL LC_MESSAGES LANG
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
# shellcheck source=tests/e2e/slurm_cluster.sh
source "$source_dir/tests/e2e/slurm_cluster.sh"

why=$(slurm_cluster_missing)
if [[ -n $why ]]; then
  echo "Slurm tests skipped: $why"
  exit 77
fi

scratch=$(mktemp -d /tmp/vorlane-slurm-test-XXXXXX)
trap 'slurm_cluster_stop; rm -rf "$scratch"' EXIT
slurm_cluster_start "$scratch/cluster"

vorlane=$build/vorlane
srun_workers='-w=srun --exact -n1 -c1 --quiet'
failures=0

fail() {
  printf 'FAIL: %s\n' "$1"
  failures=$((failures + 1))
}

# arena NAME ROBOTS OPTIONS EXTRA [ENGINE]: a new arena of the stand-in engine (or ENGINE) with
# ROBOTS robots whose files end with EXTRA (directives of the stand-in), the log, an update file
# and a counter.
arena() {
  local dir=$scratch/$1 robots=$2 options=$3 extra=$4 engine=${5:-$build/standin_engine} i
  mkdir "$dir"
  "$source_dir/tools/vorlane-make-launcher" --quiet "$engine" "$dir" >/dev/null
  {
    printf '%d\n3\n' "$robots"
    for ((i = 0; i < robots; i++)); do printf 'r%d.r\n' "$i"; done
    printf '%b' "$options"
    printf 'T\nM=3\nD=upd.txt\nC=(wc -c < %s; cat upd.txt 2>/dev/null) >> counter.txt\n' \
      "$log_file"
  } >"$dir/rob.txt"
  for ((i = 0; i < robots; i++)); do
    printf 'strength %d %d 2\n%b' $((i % 3)) $((i * 7 % 4)) "$extra" >"$dir/r$i.r"
  done
}

# play NAME KEYS [ARGS...]: vorlane in the arena with KEYS as its standard input; its status.
play() {
  local dir=$scratch/$1 keys=$2
  shift 2
  printf '%s' "$keys" >"$dir.keys"
  (cd "$dir" && STANDIN_ENGINE_RECORD=$dir/engine-runs.txt "$@" <"$dir.keys" >"$dir.out") &&
    status=0 || status=$?
}

# held FROM: the stand-in behind a script that holds the tournament's runs from number FROM on
# (the trial's, numbered from 2^62, pass) while the arena holds the pipe "hold" (see hold and
# release), each noted in held.txt as it begins to wait: what the test does meanwhile cannot be
# overtaken by the tournament's end, however loaded the machine. It waits in the pipe's open,
# starting no process: one started while Slurm ends a step could escape it.
held() {
  local script=$scratch/held-$1.sh
  cat >"$script" <<EOF
#!/bin/sh
run=\${VORLANE_RUN:-0}
if [ "\${#run}" -lt 18 ] && [ "\$run" -ge $1 ]; then
  echo "\$run" >>held.txt
  { [ -p hold ] && read -r _ <hold; } 2>/dev/null
fi
exec '$build/standin_engine' "\$@"
EOF
  chmod +x "$script"
  echo "$script"
}

hold() { mkfifo "$scratch/$1/hold"; }

# release NAME: lets the held runs of arena NAME go, and those to come: a writer opens the pipe
# (ending the waits in its open), the pipe goes, the writer closes it (ending their reads).
release() {
  exec {writer}<>"$scratch/$1/hold"
  rm "$scratch/$1/hold"
  exec {writer}>&-
}

# until_held NAME: waits until a run of arena NAME is held.
until_held() { slurm_cluster_wait 60 test -s "$scratch/$1/held.txt"; }

one() { play "$1" "$2" "$vorlane" "${@:3}"; }
on_slurm() { play "$1" "$2" salloc -n 8 --quiet "$vorlane" "${@:3}" -j=8 "$srun_workers"; }

same() {  # A B FILE...: the files are the same in both arenas (a save but for its clock line)
  local a=$1 b=$2 file
  shift 2
  for file in "$@"; do
    if [[ $file == *.dat ]]; then
      # The E line holds the play time, and the check line covers it: both differ by the clock.
      cmp -s <(grep -av '^[EK]=' "$scratch/$a/$file") <(grep -av '^[EK]=' "$scratch/$b/$file") ||
        fail "$current: $file differs ($a, $b)"
      continue
    fi
    cmp -s "$scratch/$a/$file" "$scratch/$b/$file" || fail "$current: $file differs ($a, $b)"
  done
}

status_is() {  # WANTED NAME
  [[ $status == "$1" ]] || fail "$current: $2 ended with status $status, not $1: $(tail -3 "$scratch/$2.out")"
}

no_jobs() { [[ -z $(squeue -h 2>&1) ]]; }

# No job, step or process of the tournament is left.
nothing_left() {
  local name=$1 pid
  slurm_cluster_wait 10 no_jobs || fail "$current: Slurm still has $(squeue -h -s)"
  for pid in /proc/[0-9]*; do
    [[ $(readlink "$pid/cwd" 2>/dev/null) == "$scratch/$name" ]] || continue
    slurm_cluster_alive "${pid#/proc/}" && fail "$current: $(cat "$pid/comm") left in $name"
  done
  return 0
}

# The first job step of the allocation once the engine has made AFTER runs in arena NAME.
step_after() {
  local name=$1 after=$2 tries=0
  while (($(wc -l 2>/dev/null <"$scratch/$name/engine-runs.txt" || echo 0) < after)); do
    ((tries++ < 2000)) || return 1
    sleep 0.01
  done
  squeue -h -s -o %i | grep -E '^[0-9]+\.[0-9]+$' | sort -t. -k2 -n | head -1
}

# The process id of the vorlane that salloc started in arena NAME (not a child of its own on
# its way to another program); with shell builtins only, to be quick.
vorlane_in() {
  local pid comm stat
  for pid in /proc/[0-9]*; do
    read -r comm 2>/dev/null <"$pid/comm" || continue
    [[ $comm == vorlane && $pid/cwd -ef $scratch/$1 ]] || continue
    read -r -a stat 2>/dev/null <"$pid/stat" || continue
    read -r comm 2>/dev/null <"/proc/${stat[3]}/comm" || continue
    [[ $comm == salloc ]] && echo "${pid#/proc/}"
  done
  return 0
}

cases=("four robots||7|incontri.dat|torneo.log"
  "face to face|-f|9|f2f.dat|f2f.log"
  "repeat runs||6|incontri.dat|torneo.log|X")
n=0
for c in "${cases[@]}"; do
  IFS='|' read -r title mode robots save_file log_file options <<<"$c"
  options=${options:+$options\\n}
  n=$((n + 1))
  modes=()
  [[ -n $mode ]] && modes=("$mode")

  current="$title: the whole tournament"
  arena "whole1-$n" "$robots" "$options" 'seated\n'
  arena "wholeS-$n" "$robots" "$options" 'seated\n'
  one "whole1-$n" x "${modes[@]}" -s=9 && status_is 0 "whole1-$n"
  on_slurm "wholeS-$n" x "${modes[@]}" -s=9 && status_is 0 "wholeS-$n"
  same "whole1-$n" "wholeS-$n" scores.txt "$log_file" counter.txt
  nothing_left "wholeS-$n"

  current="$title: saved with runs on the workers, resumed without -w"
  arena "save1-$n" "$robots" "$options" 'seated\n'
  arena "saveS-$n" "$robots" "$options" 'seated\nsleep 10\n'
  one "save1-$n" xabcS "${modes[@]}" -s=4 && status_is 0 "save1-$n"
  on_slurm "saveS-$n" xabcS "${modes[@]}" -s=4 && status_is 0 "saveS-$n"
  same "save1-$n" "saveS-$n" "$save_file" "$log_file" counter.txt upd.txt
  nothing_left "saveS-$n"
  one "save1-$n" xy "${modes[@]}" && status_is 0 "save1-$n"
  one "saveS-$n" xy "${modes[@]}" && status_is 0 "saveS-$n"
  same "save1-$n" "saveS-$n" scores.txt "$log_file" counter.txt

  current="$title: Q"
  arena "quit1-$n" "$robots" "$options" 'seated\n'
  arena "quitS-$n" "$robots" "$options" 'seated\nsleep 10\n'
  one "quit1-$n" xaQ "${modes[@]}" -s=6 && status_is 0 "quit1-$n"
  on_slurm "quitS-$n" xaQ "${modes[@]}" -s=6 && status_is 0 "quitS-$n"
  same "quit1-$n" "quitS-$n" scores.txt "$log_file" counter.txt
  nothing_left "quitS-$n"

  current="$title: a signal half-way"
  # The runs from the tenth on are held until the signal has come.
  arena "signal1-$n" "$robots" "$options" ''
  arena "signalS-$n" "$robots" "$options" '' "$(held 10)"
  hold "signalS-$n"
  one "signal1-$n" x "${modes[@]}" -s=2 && status_is 0 "signal1-$n"
  (on_slurm "signalS-$n" x "${modes[@]}" -s=2 && exit "$status") &
  tournament=$!
  if until_held "signalS-$n" && pid=$(vorlane_in "signalS-$n") && [[ -n $pid ]]; then
    kill -TERM "$pid" || fail "$current: vorlane $pid was gone before the signal"
  else
    fail "$current: no vorlane to signal"
  fi
  release "signalS-$n"
  wait "$tournament" && status=0 || status=$?
  status_is 0 "signalS-$n"
  [[ -e $scratch/signalS-$n/$save_file ]] || fail "$current: not saved"
  nothing_left "signalS-$n"
  one "signalS-$n" xy "${modes[@]}" -j=4 && status_is 0 "signalS-$n"
  same "signal1-$n" "signalS-$n" scores.txt

  current="$title: one worker's step cancelled half-way"
  arena "cancel1-$n" "$robots" "$options" 'seated\n'
  arena "cancelS-$n" "$robots" "$options" 'seated\nsleep 20\n'
  one "cancel1-$n" x "${modes[@]}" -s=3 && status_is 0 "cancel1-$n"
  # -n: the step is cancelled after ten of the tournament's runs, the trial's not among them.
  (on_slurm "cancelS-$n" x "${modes[@]}" -s=3 -n && exit "$status") &
  tournament=$!
  if step=$(step_after "cancelS-$n" 10) && [[ -n $step ]]; then
    scancel "$step" || fail "$current: scancel $step failed"
  else
    fail "$current: no job step to cancel"
  fi
  wait "$tournament" && status=0 || status=$?
  status_is 0 "cancelS-$n"
  [[ $(cat "$scratch/cancelS-$n.out") == *"Risultati finali"* ]] ||
    fail "$current: the tournament did not end: $(tail -3 "$scratch/cancelS-$n.out")"
  same "cancel1-$n" "cancelS-$n" scores.txt "$log_file" counter.txt
  nothing_left "cancelS-$n"

  current="$title: every step cancelled"
  # The runs from the sixth on are held until every worker is gone: steps that were not yet up
  # when the cancelling began are cancelled as they come, and no run ends meanwhile.
  arena "lost1-$n" "$robots" "$options" ''
  arena "lostS-$n" "$robots" "$options" '' "$(held 6)"
  hold "lostS-$n"
  one "lost1-$n" x "${modes[@]}" -s=5 && status_is 0 "lost1-$n"
  (on_slurm "lostS-$n" x "${modes[@]}" -s=5 -n && exit "$status") &
  tournament=$!
  if until_held "lostS-$n"; then
    for ((tries = 0; tries < 600; tries++)); do
      [[ -z $(vorlane_in "lostS-$n") ]] && break
      steps=$(squeue -h -s -o %i | grep -E '^[0-9]+\.[0-9]+$') || true
      # shellcheck disable=SC2086 # one step a word
      if [[ -n $steps ]]; then scancel $steps || true; fi
      sleep 0.1
    done
  else
    fail "$current: the tournament did not start"
  fi
  release "lostS-$n"
  wait "$tournament" && status=0 || status=$?
  status_is 255 "lostS-$n"
  grep -q "Nessun lavoratore di -w e' rimasto per eseguire il motore" "$scratch/lostS-$n.out" ||
    fail "$current: no message: $(tail -3 "$scratch/lostS-$n.out")"
  [[ -e $scratch/lostS-$n/$save_file ]] || fail "$current: not saved"
  nothing_left "lostS-$n"
  one "lostS-$n" xy "${modes[@]}" -j=4 && status_is 0 "lostS-$n"
  same "lost1-$n" "lostS-$n" scores.txt
done

# The DOS engine under DOSBox on the workers' steps: the files of one run at a time here.
engine_cache=${VORLANE_ENGINE_CACHE:-${HOME:-/tmp}/.cache/vorlane-engines}
dos_engine=$engine_cache/crobots/legacy/CROBOTS.EXE
if ! command -v dosbox >/dev/null; then
  echo "Slurm DOS tournament skipped: no dosbox (apt-get install dosbox)"
elif [[ ! -f $dos_engine ]]; then
  echo "Slurm DOS tournament skipped: no CROBOTS.EXE in $engine_cache (see .ci/run)"
else
  current="the DOS engine: the whole tournament"
  log_file=torneo.log
  for name in dos1 dosS; do
    mkdir "$scratch/$name"
    cp "$dos_engine" "$scratch/$name/crobots.exe"
    : >"$scratch/$name/patch.dat"
    for robot in rabbit rook sniper counter target; do
      cp "$engine_cache/crobots/examples/$robot.r" "$scratch/$name/$robot.r"
    done
    printf '5\n2\nrabbit.r\nrook.r\nsniper.r\ncounter.r\ntarget.r\nT\n' >"$scratch/$name/rob.txt"
  done
  one dos1 x -s=8 && status_is 0 dos1
  on_slurm dosS x -s=8 && status_is 0 dosS
  same dos1 dosS scores.txt torneo.log
  nothing_left dosS
  echo "Slurm DOS tournament played and compared with -j=1"
fi

if ((failures)); then
  printf '%d Slurm checks failed\n' "$failures"
  exit 1
fi
echo "Slurm tests passed"
