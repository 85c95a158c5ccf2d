#!/usr/bin/env bash
# Fails when a C++ file of the tree is not laid out as .clang-format says; prints the files.
# Needs clang-format (Debian: clang-format); installs nothing itself.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
unformatted=()
while IFS= read -r file; do
  clang-format --dry-run -Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done < <(git ls-files '*.cpp' '*.h')
if ((${#unformatted[@]})); then
  printf 'not formatted (run clang-format -i on it): %s\n' "${unformatted[@]}"
  exit 1
fi
echo "layout check passed"
