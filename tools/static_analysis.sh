#!/usr/bin/env bash
# Static analysis of the program's sources and tools with cppcheck; any finding fails.
# Needs cppcheck (Debian: cppcheck); installs nothing itself.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

# Checks:
#   warning      likely bugs: bounds, uninitialised members, wrong format strings, leaks
#   performance  needless copies and passes by value
#   portability  code whose meaning changes with the platform or the data model
# Not style: its advice (std algorithms for plain loops, const locals) is taste, not faults.
#
# Suppressions, each with its reason:
#   missingIncludeSystem  the standard headers are the compiler's; cppcheck needs not parse them
#   unmatchedSuppression  an inline suppression may outlive the finding it was written for
#   checkersReport        a summary line of newer cppcheck versions, not a finding
cppcheck \
  --enable=warning,performance,portability \
  --std=c++20 --language=c++ \
  --inline-suppr \
  --suppress=missingIncludeSystem \
  --suppress=unmatchedSuppression \
  --suppress=checkersReport \
  -I src \
  --quiet \
  --error-exitcode=1 \
  --template='{file}:{line}: {severity} ({id}): {message}' \
  src tools/*.cpp
echo "static analysis passed"
