#!/usr/bin/env bash
# autosave_bench.sh: what autosave costs a large tournament.
#
#   bench/autosave_bench.sh                 the time of one autosave at 100 robots (a 45 MB
#                                           save file), against the default interval
#   ROBOTS=256 bench/autosave_bench.sh      another roster size (4 to 256)
#   ROUNDS=9 bench/autosave_bench.sh        saves timed (default 5); the median is the figure
#   INTERVAL=30 bench/autosave_bench.sh     the interval it is set against (default 60 s)
#   LOG_MIB=8 bench/autosave_bench.sh       the same saves with a match log that holds that many
#                                           MiB of runs written since the last save (default 8),
#                                           which the save syncs before it records the log's
#                                           length; 0 leaves them out
#   WHOLE=1 bench/autosave_bench.sh         also two tournaments of those robots, -a=INTERVAL
#                                           and -a=0, each stopped by SIGTERM after
#                                           SECONDS_WHOLE (default 2 x INTERVAL + 10), engine
#                                           runs of ENGINE_MS (default 40), -j=JOBS (default
#                                           1): the encounters each got through
#   ARENA=/dev/shm bench/autosave_bench.sh  the save file in memory instead of on disk
#                                           (build-bench by default)
#   LARGEST=1 bench/autosave_bench.sh       only the row of the largest tournament: 256 robots
#                                           in the four-robot mode (174,792,640 encounters, a
#                                           2.4 GiB save), -a=INTERVAL against -a=0 side by
#                                           side, each for SPAN seconds (default 2 x INTERVAL +
#                                           10) of engine runs of ENGINE_MS (default 0: the
#                                           bench engine answering at once), -j=JOBS: the runs
#                                           each got through, the autosaves written, the loop's
#                                           pause per autosave and their share of the time
#   VORLANE=path bench/autosave_bench.sh    with LARGEST: times another build of vorlane
#   COUNTS=dir bench/autosave_bench.sh      with LARGEST: keeps the engine starts' times of
#                                           each side in dir (count.on, count.off)
#
# An autosave is the save S writes (bench/save_resume_bench.cpp times that: temporary, sync,
# rename), taken at most once an interval. A child process writes it while the engines go on,
# so these seconds are the disk's, not the tournament's: the loop itself stops only for the
# child's making, which the LARGEST row measures.

set -euo pipefail

robots=${ROBOTS:-100}
rounds=${ROUNDS:-5}
interval=${INTERVAL:-60}
engine_ms=${ENGINE_MS:-40}
log_mib=${LOG_MIB:-8}
jobs=${JOBS:-1}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$root/build-bench
fail() {
  printf 'autosave_bench: %s\n' "$1" >&2
  exit 1
}
if ! [[ $robots =~ ^[0-9]+$ ]] || ((robots < 4 || robots > 256)); then
  fail "ROBOTS must be 4 to 256"
fi
[[ $rounds =~ ^[1-9][0-9]*$ ]] || fail "ROUNDS must be a positive number"
[[ $interval =~ ^[1-9][0-9]*$ ]] || fail "INTERVAL must be a positive number of seconds"
[[ $engine_ms =~ ^[0-9]+$ ]] || fail "ENGINE_MS must be a number of milliseconds"
[[ $jobs =~ ^[1-9][0-9]*$ ]] || fail "JOBS must be a positive number"
[[ $log_mib =~ ^[0-9]+$ ]] || fail "LOG_MIB must be a number of MiB"
seconds=${SECONDS_WHOLE:-$((2 * interval + 10))}
[[ $seconds =~ ^[1-9][0-9]*$ ]] || fail "SECONDS_WHOLE must be a positive number of seconds"

echo "building $build (Release) ..."
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVORLANE_BENCH=ON -DVORLANE_TESTS=OFF \
  >/dev/null || fail "configure failed"
cmake --build "$build" -j4 --target vorlane instant_engine save_resume_bench >/dev/null ||
  fail "build failed"
mkdir -p "${ARENA:-$build}"
arena=$(mktemp -d "${ARENA:-$build}/vorlane-autosave-bench.XXXXXX") ||
  fail "cannot make an arena"
trap 'rm -rf "$arena"' EXIT
vorlane=${VORLANE:-$build/vorlane}
[[ -x $vorlane ]] || fail "no vorlane at $vorlane"

# field NAME LINE: the value of NAME=value in a result line.
field() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<<"$2"; }
median() {
  sort -g | awk '{ v[NR] = $1 }
    END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# The largest tournament: its engine runs counted by the bench engine, which notes each start's
# time, so that the gaps between starts show the loop's pauses.
if [[ -n ${LARGEST:-} ]]; then
  span=${SPAN:-$seconds}
  [[ $span =~ ^[1-9][0-9]*$ ]] || fail "SPAN must be a positive number of seconds"
  largest_ms=${ENGINE_MS:-0}
  "$root/tools/vorlane-make-launcher" --copy "$build/bench/instant_engine" "$arena" >/dev/null ||
    fail "cannot install the instant engine"
  {
    printf '256\n1\n'
    for ((i = 1; i <= 256; i++)); do printf 'r%03d\n' "$i"; done
  } >"$arena/rob.txt"
  for ((i = 1; i <= 256; i++)); do : >"$arena/r$(printf '%03d' "$i")"; done

  # side AUTOSAVE: a tournament with -a=AUTOSAVE, killed once its engine runs have gone on for
  # SPAN seconds; prints "RUNS SAVES" and leaves the start times in $arena/count. The autosaves
  # are told apart by the save file's inode, each one renamed over the last.
  side() {
    local pid inode last='' saves=0 end
    rm -f "$arena"/{count,incontri.dat,incontri.dat.tmp*,L,c.exe}
    (cd "$arena" && VORLANE_BENCH_ENGINE_MS=$largest_ms VORLANE_BENCH_COUNT=$arena/count \
      exec "$vorlane" -s=1 -j="$jobs" -a="$1" </dev/null >/dev/null) &
    pid=$!
    while [[ ! -s $arena/count ]]; do
      kill -0 "$pid" 2>/dev/null || fail "-a=$1: vorlane ended before its first engine run"
      sleep 0.05
    done
    end=$(($(date +%s%N) / 1000000 + span * 1000 + 500))
    while (($(date +%s%N) / 1000000 < end)); do
      inode=$(stat -c %i "$arena/incontri.dat" 2>/dev/null) || inode=''
      if [[ -n $inode && $inode != "$last" ]]; then
        saves=$((saves + 1))
        last=$inode
      fi
      sleep 0.1
    done
    # SIGKILL, not SIGTERM: the save S would write on the way out is 2.4 GiB.
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null || true
    sleep 0.2 # the engine run under way dies with it
    awk -v span="$span" 'NR == 1 { first = $1 } $1 - first <= span * 1e6 { n++ } END { print n }' \
      "$arena/count" | tr '\n' ' '
    echo "$saves"
  }
  # gaps: the median gap between two starts within the span; the longest gap beyond that median
  # from half a second before the interval is up to 1.5 s after (where the first autosave
  # begins: the first start is the encounters' start); the longest gap of the span beyond it;
  # in microseconds.
  gaps() {
    awk -v span="$span" -v i="$interval" 'NR == 1 { first = $1 } $1 - first > span * 1e6 { exit }
      NR > 1 { g = $1 - p; print g, (p - first >= (i - 0.5) * 1e6 && p - first <= (i + 1.5) * 1e6) }
      { p = $1 }' "$arena/count" | sort -g | awk '
      { g[NR] = $1; if ($2 && $1 > w) w = $1 }
      END {
        m = g[int((NR + 1) / 2)]
        printf "%d %d %d\n", m, w - m, g[NR] - m
      }'
  }
  echo "256 robots, four-robot mode, $span s of engine runs of $largest_ms ms, -j=$jobs," \
    "$(df -PT "$arena" | awk 'NR == 2 { print $2 }'), $(nproc) cores, vorlane $vorlane"
  read -r on_runs on_saves <<<"$(side "$interval")"
  cp "$arena/count" "$arena/count.on"
  read -r off_runs off_saves <<<"$(side 0)"
  ((off_saves == 0)) || fail "-a=0 left a save file"
  read -r off_median off_first off_top <<<"$(gaps)"
  if [[ -n ${COUNTS:-} ]]; then
    mkdir -p "$COUNTS" && cp "$arena/count.on" "$COUNTS/count.on" &&
      cp "$arena/count" "$COUNTS/count.off" || fail "cannot keep the counts in $COUNTS"
  fi
  mv "$arena/count.on" "$arena/count"
  read -r on_median on_first on_top <<<"$(gaps)"
  printf '  %-8s %10s %9s %12s %22s %14s\n' "" "runs" autosaves "median gap" \
    "longest gap at ${interval} s" "longest gap"
  awk -v i="$interval" -v r="$on_runs" -v s="$on_saves" -v m="$on_median" -v f="$on_first" \
    -v t="$on_top" 'BEGIN { printf "  -a=%-5s %10d %9d %9.3f ms %19.1f ms %11.1f ms\n",
      i, r, s, m / 1e3, f / 1e3, t / 1e3 }'
  awk -v r="$off_runs" -v m="$off_median" -v f="$off_first" -v t="$off_top" \
    'BEGIN { printf "  -a=%-5s %10d %9s %9.3f ms %19.1f ms %11.1f ms\n",
      0, r, "-", m / 1e3, f / 1e3, t / 1e3 }'
  awk -v span="$span" -v on="$on_runs" -v off="$off_runs" -v f="$on_first" -v s="$on_saves" \
    -v i="$interval" 'BEGIN {
    share = 100 * f * s / (span * 1e6)
    printf "  the loop'"'"'s pause at an autosave: %.1f ms; %d of them, %.3f %% of the time" \
      " (target: 1 %%)  %s\n", f / 1e3, s, share, share < 1 ? "ok" : "OVER"
    printf "  runs with -a=%s: %.2f %% fewer than with -a=0\n", i, 100 * (off - on) / off
  }'
  exit 0
fi

fs=$(df -PT "$arena" | awk 'NR == 2 { print $2 }')
echo "$robots robots, four-robot mode, save file on $fs, $(nproc) cores"
printf '  %-6s %10s %12s %10s\n' round seconds "file MiB" "log MiB"
saves=() logged=() logs=(0)
((log_mib == 0)) || logs+=("$log_mib")
for ((r = 1; r <= rounds; r++)); do
  for log in "${logs[@]}"; do
    rm -f "$arena/incontri.dat" "$arena/torneo.log"
    # A save with the log syncs the log first, then writes the save the same way.
    line=$(cd "$arena" && "$build/bench/save_resume_bench" save "$robots" "$log") ||
      fail "the save failed"
    if ((log > 0)); then logged+=("$(field seconds "$line")"); else saves+=("$(field seconds "$line")"); fi
    size=$(stat -c %s "$arena/incontri.dat")
    awk -v r="$r" -v s="$(field seconds "$line")" -v f="$size" -v l="$log" \
      'BEGIN { printf "  %-6s %10.3f %12.1f %10d\n", r, s, f / 1048576, l }'
  done
done
rm -f "$arena/torneo.log"
save=$(printf '%s\n' "${saves[@]}" | median)
awk -v s="$save" -v i="$interval" -v n="$robots" 'BEGIN {
  share = 100 * s / (i + s)
  printf "\nautosave at %d robots: %.2f s every %d s = %.2f %% of the tournament (target: 2 %%)  %s\n",
    n, s, i, share, share < 2 ? "ok" : "OVER"
}'
if ((log_mib > 0)); then
  with_log=$(printf '%s\n' "${logged[@]}" | median)
  awk -v s="$with_log" -v b="$save" -v i="$interval" -v l="$log_mib" 'BEGIN {
    share = 100 * s / (i + s)
    printf "with a match log of %d MiB to sync: %.2f s (%+.2f s) = %.2f %% of the tournament  %s\n",
      l, s, s - b, share, share < 2 ? "ok" : "OVER"
  }'
fi

[[ -n ${WHOLE:-} ]] || exit 0

# The whole tournament: the instant engine taking ENGINE_MS a run, the robots' files present.
rm -f "$arena/incontri.dat"
"$root/tools/vorlane-make-launcher" --copy "$build/bench/instant_engine" "$arena" >/dev/null ||
  fail "cannot install the instant engine"
{
  printf '%d\n10\n' "$robots"
  for ((i = 1; i <= robots; i++)); do printf 'r%03d\n' "$i"; done
} >"$arena/rob.txt"
for ((i = 1; i <= robots; i++)); do : >"$arena/r$(printf '%03d' "$i")"; done

# through AUTOSAVE: the encounters a tournament with -a=AUTOSAVE gets through in SECONDS, read
# from the save that SIGTERM asks for when they are up.
through() {
  local pid status
  rm -f "$arena/incontri.dat"
  (cd "$arena" && VORLANE_BENCH_ENGINE_MS=$engine_ms exec "$build/vorlane" -s=1 -j="$jobs" \
    -a="$1" </dev/null >/dev/null) &
  pid=$!
  sleep "$seconds"
  kill -TERM "$pid"
  wait "$pid" && status=0 || status=$?
  [[ $status -eq 0 ]] || fail "-a=$1: vorlane ended with status $status"
  # Block 7 follows the robot count, the match count, the names, the encounters left, their
  # seats and three results a robot.
  awk -v n="$robots" 'NR == n + 3 { skip = $1 * 4 + 3 * n; line = NR }
    line && NR == line + skip + 1 { print; exit }' "$arena/incontri.dat"
}

printf '\nwhole tournaments of %d s, engine runs of %d ms, -j=%d:\n' "$seconds" "$engine_ms" "$jobs"
on=$(through "$interval")
printf '  -a=%-4s %10d encounters\n' "$interval" "$on"
off=$(through 0)
printf '  -a=%-4s %10d encounters\n' 0 "$off"
awk -v on="$on" -v off="$off" 'BEGIN {
  printf "  autosave took %.2f %% of the encounters (target: 2 %%)  %s\n",
    100 * (off - on) / off, 100 * (off - on) / off < 2 ? "ok" : "OVER"
}'
