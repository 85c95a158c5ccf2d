#!/usr/bin/env bash
# The demonstration, as a new user runs it: from a clean clone, unattended, it builds what it
# needs and ends with status 0, a scores.txt, and a last line that says how to open the report.
set -euo pipefail
source_dir=$1
scratch=$(mktemp -d /tmp/vorlane-demo-test-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
git clone -q "$source_dir" "$scratch/clone"
status=0
"$scratch/clone/tools/vorlane-demo" "$scratch/arena" </dev/null >"$scratch/out" 2>&1 || status=$?
if [[ $status -ne 0 ]]; then
  cat "$scratch/out"
  echo "demonstration ended with status $status"
  exit 1
fi
test -s "$scratch/arena/scores.txt" || { echo "no scores.txt"; exit 1; }
last=$(tail -n 1 "$scratch/out")
[[ $last == "Arena: $scratch/arena ("*"scores.html"* ]] || { echo "arena not shown: $last"; exit 1; }
# The last line's way to open the report names a page that is there.
page=${last##*xdg-open }
[[ $page == "$scratch/arena/scores.html" && -s $page ]] || { echo "no report at $page"; exit 1; }
head -c 19 "$scratch/arena/scores.txt" | grep -q "^ Risultati finali:" || exit 1
echo "demonstration ok"
