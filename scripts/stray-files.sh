#!/usr/bin/env bash
# Tests write only inside their own temporary directories. This finds what
# they wrote anywhere else:
#   bash scripts/stray-files.sh start STAMP HOME  before the tests, which run
#                                                with HOME set to the empty
#                                                directory HOME
#   bash scripts/stray-files.sh check STAMP HOME  after them: lists every file
#                                                or directory made or changed
#                                                since the stamp in the
#                                                checkout or in HOME, and fails
#                                                if there is one
# Searched: the checkout (a test writing into the source tree), the tests'
# HOME (a test writing beside the user's files) and the top of the machine (a
# DOS path such as C:\MSGS that no drive mapping caught lands in /MSGS). Not
# searched: the rest of the machine, where other programs write at any time
# (a CI runner's own log, the system's logs and caches), so a find there cannot
# tell their files from ours.
# Left out of the checkout, and why:
#   build*/   build trees: ctest's own records, test binaries
#   .git/     a local clone shares object files with the repository it came
#             from (hard links), so a commit there touches them here
#   other worktrees of this repository, which on a developer machine build
#             and commit while the tests here run
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd -P)

mode=${1:?start or check}
stamp=${2:?stamp file}
home=${3:?home directory of the tests}

# The stamp file's time marks the start; it holds the names in / then.
top_names() { find / -mindepth 1 -maxdepth 1 -print 2>/dev/null | sort; }
if [[ $mode == start ]]; then
  top_names >"$stamp"
  exit 0
fi
[[ $mode == check ]] || { echo "usage: $0 start|check STAMP HOME" >&2; exit 2; }
[[ -f $stamp ]] || { echo "no stamp file $stamp" >&2; exit 2; }

ignore=()
for dir in "$root"/build*/; do ignore+=("${dir%/}"); done
ignore+=("$root/.git")
while read -r key path; do
  [[ $key == worktree && $(realpath -m "$path") != "$root" ]] && ignore+=("$(realpath -m "$path")")
done < <(git worktree list --porcelain 2>/dev/null || true)
prune=()
for p in "${ignore[@]}"; do prune+=(-path "$p" -o); done
unset 'prune[${#prune[@]}-1]'

# Names that appeared in / itself (only new ones: programs change what is
# already there, /root and /etc, at any time).
stray=$( { find "$root" \( "${prune[@]}" \) -prune -o -newer "$stamp" -print
           find "$home" -mindepth 1 -print
           comm -13 "$stamp" <(top_names)
         } 2>/dev/null |
        grep -vxF -e "$root" -e "$stamp" | sort -u || true)
if [[ -n $stray ]]; then
  echo "Tests left files outside their temporary directories:" >&2
  echo "$stray" >&2
  exit 1
fi
echo "No file written outside the tests' temporary directories."
