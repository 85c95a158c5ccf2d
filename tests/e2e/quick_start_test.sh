#!/usr/bin/env bash
# The README's quick start, as an organiser copies it: the command lines under each engine's
# heading, run as written from a clone of the repository, one block after the other. Only where
# the engine's source comes from differs from a user's run: CROBOTS_SOURCE names the tarball in
# the engines' folder (../shared/engines beside the repository, or $VORLANE_ENGINES_DIR). HOME is
# a scratch folder of each block's own, and xdg-open a stand-in that notes the page it was given.
# The blocks share the clone, so the second one's build finds the first one's objects. Exit 77
# (skipped) where the engines' folder or one of the packages the quick start names is absent.
#   quick_start_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$(readlink -f "${1:?usage: quick_start_test.sh SOURCE_DIR}")
readme=$source_dir/README.md
engines=${VORLANE_ENGINES_DIR:-$source_dir/../shared/engines}
tarball=$engines/crobots-1.1-maintained.tar.gz
blocks=("### With the maintained native build" "### With the DOS program under DOSBox")

if [[ ! -f $tarball ]]; then
  echo "SKIP: no engine source at $tarball (set VORLANE_ENGINES_DIR to the engines' folder)"
  exit 77
fi

# The command lines of the README's section under heading $1: its indented lines, up to the
# next heading.
commands_of() {
  awk -v heading="$1" '/^#/ { inside = ($0 == heading); next }
                       inside && /^    / { print substr($0, 5) }' "$readme"
}

packages=$(commands_of "## Quick start")
[[ $packages == "sudo apt-get install "* ]] || { echo "no package line in the quick start"; exit 1; }
missing=()
for package in ${packages#sudo apt-get install }; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if ((${#missing[@]})); then
  echo "SKIP: the quick start's packages are not all installed: ${missing[*]}"
  exit 77
fi

scratch=$(mktemp -d /tmp/vorlane-quick-start.XXXXXX)
[[ -n ${KEEP:-} ]] || trap 'rm -rf "$scratch"' EXIT
git clone -q "$source_dir" "$scratch/clone"
mkdir -p "$scratch/shims"
cat >"$scratch/shims/xdg-open" <<'EOF'
#!/bin/sh
readlink -f "$1" >>"$OPENED"
EOF
chmod +x "$scratch/shims/xdg-open"

shopt -s nullglob
failures=0
for index in "${!blocks[@]}"; do
  heading=${blocks[index]}
  commands=$(commands_of "$heading")
  lines=$(grep -c . <<<"$commands" || true)
  if ((lines == 0 || lines > 6)); then
    echo "FAIL [$heading]: $lines command lines, not 1 to 6"
    failures=$((failures + 1))
    continue
  fi
  home=$scratch/home-$index
  mkdir -p "$home"
  opened=$home/opened
  status=0
  (cd "$scratch/clone" && HOME=$home OPENED=$opened CROBOTS_SOURCE=file://$tarball \
    PATH=$scratch/shims:$PATH bash -e -o pipefail -c "$commands" </dev/null >"$home/out.txt" 2>&1) ||
    status=$?
  page=$(cat "$opened" 2>/dev/null || true)
  arena=$(dirname "${page:-/nowhere/x}")
  robot_files=("$arena"/*.r)
  robots=${#robot_files[@]}
  # Every robot meets every three others once: C(robots - 1, 3) encounters of 10 matches.
  games=$(((robots - 1) * (robots - 2) * (robots - 3) * 10 / 6))
  played=$(awk '$1 ~ /^[0-9]+$/ && NF >= 6 { print $3 }' "$arena/scores.txt" 2>/dev/null |
    sort | uniq -c | awk '{ print $1 " " $2 }' || true)
  problem=
  if ((status != 0)); then
    problem="the commands ended with status $status"
  elif [[ $page != "$home"/*/scores.html || ! -s $page ]]; then
    problem="the last command did not open a scores.html in the tournament's folder ($page)"
  elif [[ $(head -c 18 "$arena/scores.txt") != " Risultati finali:" ]]; then
    problem="no final standings in $arena/scores.txt"
  elif ((robots < 4)) || [[ $played != "$robots $games" ]]; then
    problem="not every one of $robots robots played $games games: $played"
  fi
  if [[ -n $problem ]]; then
    tail -n 30 "$home/out.txt"
    echo "FAIL [$heading]: $problem"
    failures=$((failures + 1))
  else
    echo "ok [$heading]: $lines commands, $robots robots, $games games each, $page"
  fi
done
((failures == 0))
