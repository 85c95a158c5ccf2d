#!/usr/bin/env bash
# Fails when po/en.po lacks the English of a text marked for translation in src/ (tr, tr_later, tr_if, tr_in),
# holds one fuzzy or untranslated, holds one no source asks for any more, or has a format that
# does not match its Italian one. Prints the texts at fault.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mapfile -t sources < <(find src -name '*.cpp' -o -name '*.h' | sort)
xgettext --language=C++ --from-code=UTF-8 --keyword=tr --keyword=tr_later --keyword=tr_if:2 --keyword=tr_in:1c,2 \
         --add-comments=TRANSLATORS: --package-name=vorlane -o "$work/vorlane.pot" "${sources[@]}"
msgmerge --quiet --no-fuzzy-matching -o "$work/merged.po" po/en.po "$work/vorlane.pot"
bad=0
if ! statistics=$(msgfmt --check --statistics -o /dev/null "$work/merged.po" 2>&1); then
  echo "$statistics"
  bad=1
fi
echo "$statistics"
if [[ $statistics == *untranslated* || $statistics == *fuzzy* ]]; then
  echo "texts without their English in po/en.po:"
  msgattrib --untranslated "$work/merged.po" | sed "1,/^$/d"
  msgattrib --only-fuzzy "$work/merged.po" | sed "1,/^$/d"
  bad=1
fi
obsolete=$(msgattrib --only-obsolete "$work/merged.po")
if [[ -n $obsolete ]]; then
  echo "texts of po/en.po that no source marks any more:"
  echo "$obsolete"
  bad=1
fi
((bad == 0)) || exit 1
echo "catalogue check passed"
