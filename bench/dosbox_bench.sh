#!/usr/bin/env bash
# dosbox_bench.sh: the DOS engine under DOSBox, VORLANE's batches of runs against a bare loop of
# one DOSBox a run over the same command lines, the speed-up of runs at once, and one DOSBox fed
# run after run against a batch.
#
#   bench/dosbox_bench.sh                 builds build-bench (Release) and runs every row
#   ROUNDS=3 bench/dosbox_bench.sh        rounds (default 1; a round takes ~4 min)
#   ROBOTS=8 ...                          robots of the one-match tournament (default 8: 70 runs)
#   WIDE_ROBOTS=10 ...                    robots of the speed-up row's (default 10: 210 runs)
#   JOBS=6 ...                            runs at once of the speed-up row (default: the cores)
#   VORLANE=path ...                      times that vorlane program instead of the one built
#   VORLANE_ENGINE_CACHE=dir ...          where the engines are built (~/.cache/vorlane-engines)
#   VORLANE_ENGINES_DIR=dir ...           the engines' folder (../shared/engines)
#
# Rows (4-robot mode):
# - one-match runs: a tournament of ROBOTS robots at one match, -j=1, against a bare loop that
#   runs each of its runs as a DOSBox of its own, one after the other, with the command lines
#   one DOSBox a run was given (the mounts, the clock program, the engine line, exit), taken
#   from the batch files of a first pass through a dosbox on the PATH that keeps them; target:
#   at most 0.60.
# - 10-match encounters: the same for 6 robots at ten matches (15 runs); target: at most 0.85.
# - runs at once: a one-match tournament of WIDE_ROBOTS robots at -j=JOBS against -j=1; target:
#   a speed-up of at least 0.85 x JOBS. Every DOSBox at once pays its own start: the runs must
#   give each of them several seconds of work (210 runs at -j=15 are 14 waves).
# - on workers: the same tournament at -j=JOBS -w=env (JOBS workers on this machine, each its
#   batches in a DOSBox of its own) against -j=1; target: the same as runs at once.
# - DOSBoxes up: for each of those two, the time its DOSBoxes were up, summed, against JOBS
#   times its whole time: what VORLANE and its workers leave of the slots unused (between two
#   batches and at the end), whatever the machine's load; the speed-up falls short of JOBS by
#   that and by each DOSBox running slower beside the others on a loaded machine.
# - fed run after run: the first 16 runs of the one-match tournament through one DOSBox that
#   stays up and waits, halted between two looks, for the next run's batch file (WAIT.COM, made
#   here from its bytes below), fed by a shell loop, against the same runs as one batch.
# Rounds alternate the order of the two sides of each row; a row's figure is the median of its
# rounds' ratios.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
fail() {
  printf 'dosbox_bench: %s\n' "$1" >&2
  exit 1
}
rounds=${ROUNDS:-1}
robots=${ROBOTS:-8}
wide_robots=${WIDE_ROBOTS:-10}
jobs=${JOBS:-$(nproc)}
engines=${VORLANE_ENGINES_DIR:-$root/../shared/engines}
cache=${VORLANE_ENGINE_CACHE:-${HOME:-/tmp}/.cache/vorlane-engines}
dosbox=$(command -v dosbox) || fail "no dosbox: apt-get install dosbox"

if [[ -n ${VORLANE:-} ]]; then
  vorlane=$(readlink -f "$VORLANE")
else
  build=$root/build-bench
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j4 --target vorlane vorlane-worker >/dev/null
  vorlane=$build/vorlane
fi
[[ -f $engines/build-maintained.sh ]] || fail "no engines' folder at $engines"
bash "$engines/build-maintained.sh" "$cache" >/dev/null || fail "the engine did not build"
dos_engine=$cache/crobots/legacy/CROBOTS.EXE
examples=$cache/crobots/examples

scratch=$(mktemp -d /tmp/vorlane-dosbox-bench.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
now() { date +%s.%N; }
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

# arena NAME ROBOTS MATCHES: a tournament folder with the DOS engine.
arena() {
  local dir=$scratch/$1 i name names=()
  local pool=(rabbit.r rook.r sniper.r counter.r target.r)
  mkdir -p "$dir"
  cp "$dos_engine" "$dir/crobots.exe"
  : >"$dir/patch.dat"
  for ((i = 0; i < $2; ++i)); do
    name=r$i.r
    if ((i < ${#pool[@]})); then
      cp "$examples/${pool[i]}" "$dir/$name"
    else
      cp "$root/tests/e2e/robots/$([[ $((i % 2)) == 0 ]] && echo spinner || echo hunter).r" \
        "$dir/$name"
    fi
    names+=("$name")
  done
  printf '%s\n' "$2" "$3" "${names[@]}" >"$dir/rob.txt"
}

tournament() {  # NAME SWITCHES...: seconds of a whole unattended tournament in arena NAME
  local dir=$scratch/$1 start
  shift
  start=$(now)
  (cd "$dir" && "$vorlane" -s=1 "$@" </dev/null >/dev/null 2>&1) || fail "vorlane $* failed"
  echo "$(now) - $start" | bc -l
}

# The first pass at -j=1 through a dosbox that keeps each batch file and its mounts.
cat >"$scratch/keeper" <<'KEEPER'
#!/bin/sh
# The batch file (the last argument, e:\NAME) lies in the folder mounted as E:.
d= e= last=
for a in "$@"; do
  case $a in
    "mount d "*) d=${a#mount d \"} d=${d%\"} ;;
    "mount e "*) e=${a#mount e \"} e=${e%\"} ;;
  esac
  last=$a
done
n=$(ls "$KEEP" | wc -l)
{ printf '%s\n' "$d"; tr -d '\r' <"$e/${last#e:\\}"; } >"$KEEP/$(printf %06d "$n")"
[ -d "$KEEP.private" ] || cp -r "$e" "$KEEP.private"
exec "$REAL_DOSBOX" "$@"
KEEPER
chmod +x "$scratch/keeper"
mkdir -p "$scratch/wrapper"
ln -s "$scratch/keeper" "$scratch/wrapper/dosbox"
record() {  # NAME: keeps the runs of arena NAME's tournament at -j=1 in $scratch/NAME.runs
  mkdir -p "$scratch/$1.runs"
  KEEP=$scratch/$1.runs REAL_DOSBOX=$dosbox PATH=$scratch/wrapper:$PATH tournament "$1" -j=1 \
    >/dev/null
}

# The wide tournaments' DOSBoxes go through a dosbox that notes when each starts and ends.
cat >"$scratch/timer" <<'TIMER'
#!/bin/sh
echo "start $(date +%s.%N)" >>"$TIMES"
"$REAL_DOSBOX" "$@"
status=$?
echo "end $(date +%s.%N)" >>"$TIMES"
exit $status
TIMER
chmod +x "$scratch/timer"
mkdir -p "$scratch/timed"
ln -s "$scratch/timer" "$scratch/timed/dosbox"
timed() {  # SWITCHES...: tournament wide through the timer, its start and end lines in $TIMES
  : >"$scratch/times"
  TIMES=$scratch/times REAL_DOSBOX=$dosbox PATH=$scratch/timed:$PATH tournament wide "$@"
}
up_share() {  # SECONDS: the DOSBoxes' summed time up in $scratch/times against JOBS x SECONDS
  awk -v whole="$1" -v jobs="$jobs" '$1 == "start" {up -= $2} $1 == "end" {up += $2}
    END {print up / (whole * jobs)}' "$scratch/times"
}

bare_loop() {  # NAME: seconds of the recorded runs of NAME, one DOSBox a run
  local dir=$scratch/$1 private=$scratch/$1.runs.private file d line clock start
  cp "$dir/crobots.exe" "$dir/c.exe"  # the working copy vorlane makes (patch.dat is empty)
  start=$(now)
  for file in "$scratch/$1.runs"/*; do
    { read -r d; while read -r line; do
      case $line in
        "e:\\clock.com "*) clock=$line ;;
        "c.exe "*)
          local mounts=(-c "mount c .")
          [[ -z $d ]] || mounts+=(-c "mount d \"$d\"")
          mkdir -p "$dir/$d"
          (cd "$dir" && HOME=$private "$dosbox" -conf "$private/dosbox.conf" "${mounts[@]}" \
            -c "mount e \"$private\"" -c c: -c "$clock" -c "$line" -c exit \
            </dev/null >/dev/null 2>&1) ;;
      esac
    done; } <"$file"
  done
  echo "$(now) - $start" | bc -l
  rm -rf "$dir/c.exe" "$dir"/.vorlane-runs.*
}

# WAIT.COM: waits until the file its command tail names can be opened, halted until the next
# timer tick between two tries, then ends.
#   mov si,81h / skip: lodsb / cmp al,20h / je skip / lea dx,[si-1]     ; the name
#   find: cmp al,0Dh / je term / lodsb / jmp find / term: mov byte [si-1],0
#   poll: mov ax,3D00h / int 21h / jnc found / sti / hlt / jmp poll
#   found: mov bx,ax / mov ah,3Eh / int 21h / mov ax,4C00h / int 21h
wait_com='be 81 00 ac 3c 20 74 fb 8d 54 ff 3c 0d 74 03 ac eb f9 c6 44 ff 00 b8 00 3d cd 21 73 04
fb f4 eb f5 89 c3 b4 3e cd 21 b8 00 4c cd 21'
fed_pair() {  # NAME: "fed batch" seconds of the first 16 recorded runs of NAME, each way
  local dir=$scratch/$1 private=$scratch/$1.runs.private runs=() d line clock i start pid
  local feed=$scratch/feed
  rm -rf "$feed" && cp -r "$private" "$feed"
  printf "$(printf '\\x%s' $wait_com)" >"$feed/WAIT.COM"
  { read -r d; while read -r line; do
    case $line in
      "e:\\clock.com "*) clock=$line ;;
      "c.exe "*) runs+=("$clock"$'\r\n'"$line"$'\r\n') ;;
    esac
  done; } <"$(ls -S "$scratch/$1.runs"/* | head -1)"  # the longest batch
  runs=("${runs[@]:0:16}")
  cp "$dir/crobots.exe" "$dir/c.exe"
  local mounts=(-c "mount c .")
  [[ -z $d ]] || mounts+=(-c "mount d \"$d\"")
  mkdir -p "$dir/$d"
  # Fed: a first batch file waits for G0.BAT; each run's ends with its mark and the wait for
  # the next, the last's with exit.
  printf '@echo off\r\nc:\r\ne:\\wait.com E:\\G0.BAT\r\ne:\\G0.BAT\r\n' >"$feed/LOOP.BAT"
  start=$(now)
  (cd "$dir" && HOME=$feed "$dosbox" -conf "$feed/dosbox.conf" "${mounts[@]}" \
    -c "mount e \"$feed\"" -c 'e:\LOOP.BAT' </dev/null >/dev/null 2>&1) &
  pid=$!
  for ((i = 0; i < ${#runs[@]}; ++i)); do
    printf '%secho x > e:\\D%d.END\r\ne:\\wait.com E:\\G%d.BAT\r\ne:\\G%d.BAT\r\n' "${runs[i]}" \
      "$i" $((i + 1)) $((i + 1)) >"$feed/g.tmp"
    mv "$feed/g.tmp" "$feed/G$i.BAT"
    while [[ ! -e $feed/D$i.END ]]; do sleep 0.005; done
  done
  printf 'exit\r\n' >"$feed/g.tmp" && mv "$feed/g.tmp" "$feed/G$i.BAT"
  wait "$pid"
  local fed
  fed=$(echo "$(now) - $start" | bc -l)
  { printf '@echo off\r\nc:\r\n'; printf '%s' "${runs[@]}"; printf 'exit\r\n'; } >"$feed/B.BAT"
  start=$(now)
  (cd "$dir" && HOME=$feed "$dosbox" -conf "$feed/dosbox.conf" "${mounts[@]}" \
    -c "mount e \"$feed\"" -c 'e:\B.BAT' </dev/null >/dev/null 2>&1)
  echo "$fed $(echo "$(now) - $start" | bc -l)"
  rm -rf "$dir/c.exe" "$dir"/.vorlane-runs.*
}

arena one "$robots" 1
arena ten 6 10
arena wide "$wide_robots" 1
record one
record ten
echo "dosbox_bench: $(ls "$scratch/one.runs" | wc -l) batches for one-match runs," \
  "$(ls "$scratch/ten.runs" | wc -l) for 10-match encounters; -j=$jobs; $(nproc) cores;" \
  "load $(cut -d' ' -f1-3 /proc/loadavg)"

one_ratios=() ten_ratios=() speedups=() worker_speedups=() fed_ratios=() ups=() worker_ups=()
for ((round = 1; round <= rounds; ++round)); do
  if ((round % 2)); then
    t_one=$(tournament one -j=1) b_one=$(bare_loop one)
    t_ten=$(tournament ten -j=1) b_ten=$(bare_loop ten)
  else
    b_one=$(bare_loop one) t_one=$(tournament one -j=1)
    b_ten=$(bare_loop ten) t_ten=$(tournament ten -j=1)
  fi
  if ((round % 2)); then
    t_narrow=$(timed -j=1)
    t_wide=$(timed -j="$jobs") && ups+=("$(up_share "$t_wide")")
    t_workers=$(timed -j="$jobs" -w=env) && worker_ups+=("$(up_share "$t_workers")")
  else
    t_workers=$(timed -j="$jobs" -w=env) && worker_ups+=("$(up_share "$t_workers")")
    t_wide=$(timed -j="$jobs") && ups+=("$(up_share "$t_wide")")
    t_narrow=$(timed -j=1)
  fi
  read -r fed batch < <(fed_pair one)
  one_ratios+=("$(echo "$t_one / $b_one" | bc -l)")
  ten_ratios+=("$(echo "$t_ten / $b_ten" | bc -l)")
  speedups+=("$(echo "$t_narrow / $t_wide" | bc -l)")
  worker_speedups+=("$(echo "$t_narrow / $t_workers" | bc -l)")
  fed_ratios+=("$(echo "$fed / $batch" | bc -l)")
  printf 'round %d: one-match -j=1 %.2f s, bare %.2f s; 10-match -j=1 %.2f s, bare %.2f s;' \
    "$round" "$t_one" "$b_one" "$t_ten" "$b_ten"
  printf ' %d robots -j=1 %.2f s, -j=%d %.2f s, -w=env %.2f s; fed %.2f s, batch %.2f s; load %s\n' \
    "$wide_robots" "$t_narrow" "$jobs" "$t_wide" "$t_workers" "$fed" "$batch" \
    "$(cut -d' ' -f1 /proc/loadavg)"
done
printf '%-62s %-10s %s\n' "row" "target" "median"
printf '%-62s %-10s %.3f\n' "one-match runs: -j=1 against one DOSBox a run" "<= 0.60" \
  "$(printf '%s\n' "${one_ratios[@]}" | median)"
printf '%-62s %-10s %.3f\n' "10-match encounters: -j=1 against one DOSBox a run" "<= 0.85" \
  "$(printf '%s\n' "${ten_ratios[@]}" | median)"
speedup=$(printf '%s\n' "${speedups[@]}" | median)
printf '%-62s %-10s %.2f (%.2f x jobs)\n' "speed-up of -j=$jobs over -j=1" \
  ">= $(echo "0.85 * $jobs" | bc -l | cut -c1-5)" "$speedup" "$(echo "$speedup / $jobs" | bc -l)"
speedup=$(printf '%s\n' "${worker_speedups[@]}" | median)
printf '%-62s %-10s %.2f (%.2f x jobs)\n' "speed-up of -j=$jobs -w=env over -j=1" \
  ">= $(echo "0.85 * $jobs" | bc -l | cut -c1-5)" "$speedup" "$(echo "$speedup / $jobs" | bc -l)"
printf '%-62s %-10s %.3f\n' "DOSBoxes up, -j=$jobs: their time against $jobs x the whole" "-" \
  "$(printf '%s\n' "${ups[@]}" | median)"
printf '%-62s %-10s %.3f\n' "DOSBoxes up, -j=$jobs -w=env" "-" \
  "$(printf '%s\n' "${worker_ups[@]}" | median)"
printf '%-62s %-10s %.3f\n' "16 runs: one DOSBox fed run after run against one batch" "-" \
  "$(printf '%s\n' "${fed_ratios[@]}" | median)"
