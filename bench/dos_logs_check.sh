#!/usr/bin/env bash
# dos_logs_check.sh: the DOS engine's match logs of the working tree, batches of runs in one
# DOSBox, byte for byte against those of a revision that started one DOSBox a run, under one -s.
#
#   bench/dos_logs_check.sh               the working tree against 73a846f
#   REV=<commit> bench/dos_logs_check.sh  against that revision instead
#   BUILD=dir SKIP_BUILD=1 ...            the working tree's programs from that build as they are
#                                         (build-bench by default, Release)
#   OLD_BUILD=dir ...                     the revision's build kept in dir and reused when there
#                                         (by default a temporary folder, removed at the end)
#   MATCHES=2 ...                         matches an encounter (default 2)
#   VORLANE_ENGINE_CACHE=dir ...          where the engines are built (~/.cache/vorlane-engines)
#   VORLANE_ENGINES_DIR=dir ...           the engines' folder (../shared/engines)
#
# One tournament of 6 robots in the 4-robot mode (15 encounters), -s=7, with the log (-t), played
# by the real DOSBox and the DOS CROBOTS.EXE:
#   - the revision at -j=1: the reference;
#   - the working tree at -j=1, with its trial runs (they take no run number and no seed);
#   - at -j=cores (the cores, at most the 15 encounters), -n;
#   - started at -j=2 under a pseudo-terminal, saved with S once some encounters are logged,
#     then resumed at -j=cores (a key other than N);
#   - on workers of -w=env at -j=3.
# Each is compared with the reference on torneo.log and scores.txt, and with the working tree's
# -j=1 on scores.csv (a file whose columns the revision may not have): one line a comparison.
# The revision is exported with git archive into a folder outside the clone and built there. It
# exits 1 on any difference (2 when it cannot play); about a minute once both builds are there.

set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
fail() {
  printf 'dos_logs_check: %s\n' "$1" >&2
  exit 2
}
rev=${REV:-73a846f}
matches=${MATCHES:-2}
[[ $matches =~ ^[1-9][0-9]*$ ]] || fail "MATCHES must be a positive number"
sha=$(git -C "$root" rev-parse --short "$rev^{commit}") || fail "no revision $rev"
engines=${VORLANE_ENGINES_DIR:-$root/../shared/engines}
cache=${VORLANE_ENGINE_CACHE:-${HOME:-/tmp}/.cache/vorlane-engines}
command -v dosbox >/dev/null || fail "no dosbox: apt-get install dosbox"
command -v python3 >/dev/null || fail "no python3 for the pseudo-terminal"
[[ -f $engines/build-maintained.sh ]] || fail "no engines' folder at $engines"

build=${BUILD:-$root/build-bench}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vorlane-dos-logs.XXXXXX")
old_build=${OLD_BUILD:-$scratch/build}
trap 'rm -rf "$scratch"' EXIT

# build SOURCE DIR: vorlane and its worker in DIR, Release.
build() {
  cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DVORLANE_TESTS=OFF >/dev/null ||
    fail "configure of $1 failed"
  cmake --build "$2" -j4 --target vorlane vorlane-worker >/dev/null || fail "build of $1 failed"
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
for program in "$new" "$build/vorlane-worker" "$old"; do
  [[ -x $program ]] || fail "not a program: $program"
done
bash "$engines/build-maintained.sh" "$cache" >/dev/null 2>&1 || fail "the engine did not build"
dos_engine=$cache/crobots/legacy/CROBOTS.EXE examples=$cache/crobots/examples
encounters=15
cores=$(nproc)
((cores <= encounters)) || cores=$encounters

# arena NAME: a folder with the DOS engine, its empty patch.dat, the robots and rob.txt.
arena() {
  local dir=$scratch/$1
  mkdir "$dir"
  cp "$dos_engine" "$dir/crobots.exe"
  : >"$dir/patch.dat"
  cp "$examples"/{rabbit,rook,sniper,counter,target}.r "$root/tests/e2e/robots/spinner.r" "$dir/"
  printf '%s\n' 6 "$matches" rabbit.r rook.r sniper.r counter.r target.r spinner.r >"$dir/rob.txt"
}

# play NAME PROGRAM SWITCHES...: a whole unattended tournament in a new arena NAME.
play() {
  local name=$1 program=$2
  shift 2
  arena "$name"
  (cd "$scratch/$name" && "$program" "$@" </dev/null >out.txt 2>&1) ||
    fail "$name: $program $* ended with status $?: $(tail -n 3 "$scratch/$name/out.txt")"
  [[ -f $scratch/$name/scores.txt ]] || fail "$name: no scores.txt"
}

# keyed NAME FIRST SECOND...: vorlane under a pseudo-terminal with the switches FIRST (one word,
# split at spaces), a key for its title screen, S once the log holds three encounters (a run of
# the log starts at its "Match 1:"), then the tournament resumed with SECOND...
keyed() {
  local name=$1 first=$2 logged
  shift 2
  arena "$name"
  # shellcheck disable=SC2086 # FIRST is a list of switches
  (cd "$scratch/$name" && python3 - "$new" $first >out.txt 2>&1 <<'PTY') ||
import os, pty, re, select, sys, time
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], sys.argv[1:])
seen, titled, saved, deadline = b"", False, False, time.time() + 300
while time.time() < deadline:
    if not titled and b"Premi un tasto" in seen:
        os.write(fd, b"x")
        titled = True
    if titled and not saved and os.path.exists("torneo.log"):
        with open("torneo.log", "rb") as log:
            if len(re.findall(rb"\nMatch +1:", log.read())) >= 3:
                os.write(fd, b"S")
                saved = True
    ready, _, _ = select.select([fd], [], [], 0.05)
    if ready:
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
        sys.stdout.buffer.write(chunk)
if time.time() >= deadline:
    os.kill(pid, 9)  # hung: no wait for ever
_, status = os.waitpid(pid, 0)
sys.exit(0 if saved and os.WIFEXITED(status) else 1)
PTY
    fail "$name: the tournament under a pseudo-terminal did not end after S"
  [[ -f $scratch/$name/incontri.dat ]] || fail "$name: not saved by S"
  logged=$(grep -c '^Match \+1:' "$scratch/$name/torneo.log") || true
  ((logged < encounters)) || fail "$name: every encounter was played before S"
  echo "$name: saved with S after $logged of $encounters encounters, resumed"
  (cd "$scratch/$name" && printf 'y' | "$new" "$@" >>out.txt 2>&1) ||
    fail "$name: the resume ended with status $?: $(tail -n 3 "$scratch/$name/out.txt")"
  [[ ! -e $scratch/$name/incontri.dat ]] || fail "$name: the resume left its save"
}

differences=0
# same NAME FILE AGAINST: one line, FILE of NAME against the same file of AGAINST.
same() {
  if cmp -s "$scratch/$3/$2" "$scratch/$1/$2"; then
    printf '  %-12s %-11s = %s\n' "$1" "$2" "$3"
  else
    printf '  %-12s %-11s DIFFERS from %s\n' "$1" "$2" "$3"
    differences=$((differences + 1))
  fi
}

export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
echo "working tree $new against $sha ($old); 6 robots, $matches matches, -s=7, $(nproc) cores," \
  "load $(cut -d' ' -f1-3 /proc/loadavg)"
started=$SECONDS
play reference "$old" -s=7 -t -j=1
play j1 "$new" -s=7 -t -j=1
play "j$cores" "$new" -s=7 -t -j="$cores" -n
keyed saved "-s=7 -t -j=2 -n" -j="$cores" -n
play workers "$new" -s=7 -t -j=3 -w=env -n
echo "played in $((SECONDS - started)) s"
for name in j1 "j$cores" saved workers; do
  same "$name" torneo.log reference
  same "$name" scores.txt reference
  [[ $name == j1 ]] || same "$name" scores.csv j1
done
if ((differences > 0)); then
  echo "$differences files differ"
  exit 1
fi
echo "every file the same"
