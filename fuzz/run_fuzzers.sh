#!/usr/bin/env bash
# Builds the fuzz targets and runs each one for a bounded time on a copy of its seed corpus.
# Fails on any crash, sanitizer report, leak, hang or broken check. Needs clang++ and the
# clang runtime libraries (Debian: clang, libclang-rt-14-dev); installs nothing itself.
#
#   fuzz/run_fuzzers.sh [reader...]       FUZZ_SECONDS=n  run each target n seconds (12)
#                                         FUZZ_BUILD=dir  build directory (build-fuzz)
# Inputs that fail are kept in <build>/artifacts/<reader>/.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-12}
readers=("$@")
[ ${#readers[@]} -gt 0 ] || readers=(command_file save_file capture patch switches worker_request)

cmake -S "$root/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

# Leaks fail a run; reports end in a stack trace with lines.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

scratch=$(mktemp -d /tmp/vorlane-fuzz.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

failed=()
for reader in "${readers[@]}"; do
  target=$build/${reader}_fuzz
  seeds=$root/fuzz/corpus/$reader
  [ -x "$target" ] && [ -d "$seeds" ] || { echo "no fuzz target or corpus for '$reader'"; exit 2; }
  # The readers remove c.exe on a refusal: they run in a directory of their own.
  work=$scratch/$reader
  mkdir -p "$work/corpus" "$work/run" "$work/artifacts"
  cp "$seeds"/* "$work/corpus/"
  # The capture reader works in blocks of 64 KiB: inputs must be able to cross one.
  max_len=4096
  [ "$reader" = capture ] && max_len=140000
  # A request may be 64 KiB long: inputs must be able to pass that.
  [ "$reader" = worker_request ] && max_len=70000
  start=$(date +%s)
  status=0
  (cd "$work/run" && "$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
      -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
      "$work/corpus" >"$work/log" 2>&1) || status=$?
  took=$(( $(date +%s) - start ))
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/log" | grep -o '[0-9]*$' || true)
  # A sanitizer that reported but let the process live counts as a failure too.
  if [ "$status" -ne 0 ] || grep -qE 'ERROR: (Address|Leak|libFuzzer)|runtime error:' "$work/log"; then
    echo "FAIL $reader (status $status, ${took}s)"
    tail -n 40 "$work/log"
    mkdir -p "$build/artifacts/$reader"
    cp "$work"/artifacts/* "$build/artifacts/$reader/" 2>/dev/null || true
    failed+=("$reader")
  else
    echo "ok   $reader (${took}s, ${runs:-?} inputs)"
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing failed: ${failed[*]}"
  exit 1
fi
echo "fuzzing passed: ${readers[*]}"
