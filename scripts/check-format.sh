#!/usr/bin/env bash
# Fails when a C++ source is not formatted as .clang-format says; prints the
# offending lines. Run `clang-format -i FILE` to mend one.
set -euo pipefail
cd "$(dirname "$0")/.."

find common core platform tests bench fuzz examples \
  -path fuzz/corpus -prune -o -type f \( -name '*.cc' -o -name '*.h' \) -print0 |
  xargs -0 clang-format --dry-run --Werror
