#!/usr/bin/env bash
# Fails when a file of src/ includes one of ours from a room that is not below its own: the rooms,
# from the bottom up, are platform, record, engine, results, tournament, and the two mains on top.
# A room may include itself and any room below it; prints every include that goes up or sideways.
# No circle either between concerns (a concern is a .h with its .cpp): tsort finds one.
# Only platform talks to the OS: a file anywhere else of src/, the mains included, that includes
# an OS header fails too. An OS header is one of the system's own (<unistd.h>, <sys/...>, any
# <name.h>: C++ spells the C library's headers <cname>) or <filesystem>; the rest of the C++
# standard library is no OS header.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
rooms=(platform record engine results tournament)
level() {
  local i
  for i in "${!rooms[@]}"; do
    [[ ${rooms[$i]} == "$1" ]] && { echo "$i"; return; }
  done
  echo 99  # main.cpp, worker_main.cpp: above every room
}
bad=0
edges=""
while IFS= read -r file; do
  room=${file#src/}
  [[ $room == */* ]] && room=${room%%/*} || room=top
  own=$(level "$room")
  while IFS= read -r included; do
    target=${included%%/*}
    [[ $included == */* ]] || { echo "$file: includes \"$included\", in no room"; bad=1; continue; }
    edges+="${file#src/} $included"$'\n'
    other=$(level "$target")
    if ((other == 99 || other > own)); then
      echo "$file: includes \"$included\" from $target, not below $room"
      bad=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
  [[ $room == platform ]] && continue
  while IFS= read -r header; do
    if [[ $header == *.h || $header == filesystem ]]; then
      echo "$file: includes <$header>, an OS header outside platform"
      bad=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*<\([^>]*\)>.*/\1/p' "$file")
done < <(git ls-files 'src/*.cpp' 'src/*.h')
# Each edge runs from the including concern to the included one; a self-include is no circle.
if ! loops=$(sed 's/\.\(cpp\|h\) / /; s/\.h$//' <<<"$edges" | awk '$1 != $2' | tsort 2>&1 >/dev/null)
then
  printf 'include circle:\n%s\n' "$loops"
  bad=1
fi
((bad == 0)) || exit 1
echo "include check passed"
