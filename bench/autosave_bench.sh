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
#
# An autosave is the save S writes (bench/save_resume_bench.cpp times that: temporary, sync,
# rename), taken at most once an interval, the interval counted from the end of the last one;
# so of every interval + save seconds of a tournament, save seconds are autosave.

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

# field NAME LINE: the value of NAME=value in a result line.
field() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<<"$2"; }
median() {
  sort -g | awk '{ v[NR] = $1 }
    END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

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
