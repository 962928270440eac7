#!/usr/bin/env bash
# Runs clang-tidy (the checks in .clang-tidy) over every source file of a
# configured build; any finding fails. Usage: scripts/tidy.sh [build-dir] [files...]
# The build directory (default: build) must hold compile_commands.json, which
# every preset writes. With files given, only those are checked.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
(($# > 0)) && shift
if [[ ! -f $build/compile_commands.json ]]; then
  echo "tidy.sh: $build/compile_commands.json is missing; configure first (cmake --preset ci)" >&2
  exit 2
fi
tidy=$(command -v run-clang-tidy-14 || command -v run-clang-tidy || true)
if [[ -z $tidy ]]; then
  echo "tidy.sh: run-clang-tidy is not installed (scripts/install-deps.sh installs it)" >&2
  exit 2
fi
binary=$(command -v clang-tidy-14 || command -v clang-tidy)

# Without files, every source in compile_commands.json; headers are checked
# through the sources that include them (HeaderFilterRegex in .clang-tidy).
# run-clang-tidy takes regular expressions, so each path is anchored.
patterns=()
for f in "$@"; do patterns+=("$(realpath "$f" | sed 's/[.+]/\\&/g')\$"); done

# Only the findings are shown: the per-file command lines and the counts of
# warnings in system headers that clang-tidy hides are noise.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
"$tidy" -clang-tidy-binary "$binary" -p "$build" -j"$(nproc)" -quiet "${patterns[@]}" >"$log" 2>&1 ||
  status=$?
# run-clang-tidy always asks for colour; the log gets plain text.
sed 's/\x1b\[[0-9;]*m//g' "$log" |
  grep -v -E "^$binary |^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$" || true
if ((status != 0)); then
  echo "tidy.sh: clang-tidy found problems (above); fix them or, with a reason, narrow .clang-tidy" >&2
fi
exit $status
