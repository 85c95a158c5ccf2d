#!/usr/bin/env bash
# cmake --install puts the program, the stand-in engine, the launcher maker and the manual page
# under the prefix, and the installed pieces run a tournament together.
set -euo pipefail
build_dir=$1
prefix=$(mktemp -d /tmp/vorlane-install-test-XXXXXX)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
for f in bin/vorlane bin/standin_engine bin/vorlane-make-launcher share/man/man1/vorlane.1; do
  test -e "$prefix/$f" || { echo "missing $f"; exit 1; }
done
mkdir "$prefix/arena" && cd "$prefix/arena"
"$prefix/bin/vorlane-make-launcher" --quiet "$prefix/bin/standin_engine" . >/dev/null
for r in a b c d; do echo "strength 1" >"$r.r"; done
printf '4\n2\na.r b.r c.r d.r\n' >rob.txt
"$prefix/bin/vorlane" </dev/null >/dev/null
grep -q "partite" scores.txt
echo "install ok"
