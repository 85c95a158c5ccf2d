#!/usr/bin/env bash
# cmake --install puts the program, its worker, the stand-in engine, the launcher maker and the
# manual pages under the prefix, the manual pages render without a warning, and the installed
# pieces run a tournament together, here and on workers; the installed vorlane finds its English
# catalogue under the prefix, also once the prefix is moved.
set -euo pipefail
build_dir=$1
prefix=$(mktemp -d /tmp/vorlane-install-test-XXXXXX)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
pages=(share/man/man1/vorlane.1 share/man/man1/vorlane-make-launcher.1)
for f in bin/vorlane bin/vorlane-worker bin/standin_engine bin/vorlane-make-launcher "${pages[@]}" \
         share/locale/en/LC_MESSAGES/vorlane.mo; do
  test -e "$prefix/$f" || { echo "missing $f"; exit 1; }
done
for page in "${pages[@]}"; do
  if command -v man >/dev/null; then
    warnings=$(MANWIDTH=80 man --warnings=w -l "$prefix/$page" 2>&1 >/dev/null)
  elif command -v groff >/dev/null; then
    warnings=$(groff -man -Tutf8 -ww -z "$prefix/$page" 2>&1)
  else
    echo "neither man nor groff to render $page (Debian: man-db)"; exit 1
  fi
  [[ -z $warnings ]] || { printf '%s renders with warnings:\n%s\n' "$page" "$warnings"; exit 1; }
done
mkdir "$prefix/arena" && cd "$prefix/arena"
"$prefix/bin/vorlane-make-launcher" --quiet "$prefix/bin/standin_engine" . >/dev/null
for r in a b c d; do echo "strength 1" >"$r.r"; done
printf '4\n2\na.r b.r c.r d.r\n' >rob.txt
"$prefix/bin/vorlane" </dev/null >/dev/null
grep -q "partite" scores.txt
mv scores.txt scores-here.txt
"$prefix/bin/vorlane" -j=2 -w=env </dev/null >/dev/null
cmp -s scores.txt scores-here.txt || { echo "the tournament on workers differs"; exit 1; }
english=$(LANGUAGE=en LC_ALL=C.UTF-8 "$prefix/bin/vorlane" --help)
[[ $english == "Usage: vorlane "* ]] || { echo "no English from the prefix: $english"; exit 1; }
mv "$prefix/bin" "$prefix/share" "$prefix/arena/"
english=$(LANGUAGE=en LC_ALL=C.UTF-8 "$prefix/arena/bin/vorlane" --help)
[[ $english == "Usage: vorlane "* ]] || { echo "no English once moved: $english"; exit 1; }
echo "install ok"
