#!/usr/bin/env bash
# save_resume_bench.sh: time and peak memory of saving and resuming a large tournament.
#
#   bench/save_resume_bench.sh              256 robots in the four-robot mode (174792640
#                                           encounters, a 667 MiB schedule), the working tree
#   ROBOTS=100 bench/save_resume_bench.sh   another roster size
#   ROUNDS=3 bench/save_resume_bench.sh     rounds (default 1); medians are printed
#   REV=<commit> bench/save_resume_bench.sh that revision's save file code instead (git archive)
#   ARENA=/dev/shm bench/save_resume_bench.sh  the save file in memory instead of on disk
#                                           (build-bench by default)
#
# Each save and each resume runs in a process of its own (bench/save_resume_bench.cpp, built
# here with -O2 against the sources of the tree or revision), so that its peak resident memory
# is its own. The save writes incontri.dat, flushed and synced, after the first encounter; the
# resume reads it back. Needs at least three times the schedule in free memory for old revisions,
# which build the whole file in memory, and 3 GB of disk.

set -euo pipefail

robots=${ROBOTS:-256}
rounds=${ROUNDS:-1}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
fail() {
  printf 'save_resume_bench: %s\n' "$1" >&2
  exit 1
}
if ! [[ $robots =~ ^[0-9]+$ ]] || ((robots < 4 || robots > 256)); then
  fail "ROBOTS must be 4 to 256"
fi
[[ $rounds =~ ^[1-9][0-9]*$ ]] || fail "ROUNDS must be a positive number"

scratch=$(mktemp -d /tmp/vorlane-save-bench.XXXXXX)
mkdir -p "$root/build-bench"
arena=$(mktemp -d "${ARENA:-$root/build-bench}/vorlane-save-arena.XXXXXX") ||
  fail "cannot make an arena"
trap 'rm -rf "$scratch" "$arena"' EXIT

# The sources measured: the working tree, or the revision's tree with this benchmark beside it.
if [[ -n ${REV:-} ]]; then
  git -C "$root" archive "$REV" src | tar -x -C "$scratch" || fail "no revision $REV"
  src=$scratch/src
  label="revision $(git -C "$root" rev-parse --short "$REV")"
else
  src=$root/src
  label="working tree"
fi
program=$scratch/save_resume_bench
echo "building the benchmark against the $label ..."
# shellcheck disable=SC2046  # one word per source file
${CXX:-c++} -std=c++20 -O2 -DNDEBUG -I"$src" "$here/save_resume_bench.cpp" \
  $(find "$src" -mindepth 2 -name '*.cpp' | sort) -o "$program" || fail "build failed"

# field NAME LINE: the value of NAME=value in a result line.
field() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<<"$2"; }
median() {
  sort -g | awk '{ v[NR] = $1 }
    END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

fs=$(df -PT "$arena" | awk 'NR == 2 { print $2 }')
echo "$robots robots, four-robot mode, save file on $fs, $rounds round(s), $(nproc) cores"
printf '  %-6s %-7s %10s %12s %12s %12s\n' round step seconds "peak MiB" "over start" "file MiB"
save_s=() save_over=() resume_s=() resume_over=() schedule=0
for ((r = 1; r <= rounds; r++)); do
  rm -f "$arena/incontri.dat"
  for step in save resume; do
    if [[ $step == save ]]; then
      line=$(cd "$arena" && "$program" save "$robots") || fail "the save failed"
    else
      line=$(cd "$arena" && "$program" resume) || fail "the resume failed"
    fi
    seconds=$(field seconds "$line")
    peak=$(field peak_mib "$line")
    schedule=$(field schedule_mib "$line")
    # Over the start: the save's memory beyond the schedule it already held; the resume's
    # beyond the schedule it had to make.
    if [[ $step == save ]]; then
      over=$(awk -v p="$peak" -v b="$(field resident_before_mib "$line")" 'BEGIN { print p - b }')
      save_s+=("$seconds") save_over+=("$over")
    else
      over=$(awk -v p="$peak" -v b="$(field resident_before_mib "$line")" -v s="$schedule" \
        'BEGIN { print p - b - s }')
      resume_s+=("$seconds") resume_over+=("$over")
    fi
    size=$(stat -c %s "$arena/incontri.dat")
    awk -v r="$r" -v st="$step" -v s="$seconds" -v p="$peak" -v o="$over" -v f="$size" \
      'BEGIN { printf "  %-6s %-7s %10.2f %12.1f %12.1f %12.1f\n", r, st, s, p, o, f / 1048576 }'
  done
done

save_med=$(printf '%s\n' "${save_s[@]}" | median)
resume_med=$(printf '%s\n' "${resume_s[@]}" | median)
save_over_med=$(printf '%s\n' "${save_over[@]}" | median)
resume_over_med=$(printf '%s\n' "${resume_over[@]}" | median)
printf '\n%s, %s robots: schedule %.1f MiB\n' "$label" "$robots" "$schedule"
awk -v s="$save_med" -v o="$save_over_med" -v r="$resume_med" -v q="$resume_over_med" 'BEGIN {
  printf "  save   %7.2f s, peak memory schedule + %.1f MiB (target: + 64)  %s\n", s, o,
    o <= 64 ? "ok" : "OVER"
  printf "  resume %7.2f s (%.2f x the save; target: 2), peak memory schedule + %.1f MiB  %s\n",
    r, r / s, q, r <= 2 * s ? "ok" : "OVER"
}'
