#!/usr/bin/env bash
# Tests write only inside their own temporary directories. This finds what
# they wrote anywhere else:
#   bash scripts/stray-files.sh start STAMP   before the tests
#   bash scripts/stray-files.sh check STAMP   after them: lists every file or
#                                             directory made or changed since
#                                             the stamp outside the places
#                                             below, and fails if there is one
# Left out of the search, and why:
#   /proc /sys /dev /run        kernel and runtime state, not files on disk
#   /tmp /var/tmp $TMPDIR       where the tests' own temporary directories live
#   the checkout's build*/      build trees: ctest's own records, test binaries
#   the checkout's .git/        a local clone shares object files with the
#                                 repository it came from (hard links), so a
#                                 commit there touches them here
#   other worktrees of this     on a developer machine they build and commit
#     repository                  while the tests here run
#   /var/log /var/cache         written by the system itself at any time
#   /var/lib /var/spool         (logs, apt and man caches, cron, timers, mail)
#   /var/mail /var/backups
#   $HOME/.cache                compilers' and tools' caches
#   QTOSS_STRAY_IGNORE          more paths, separated by colons, for a machine
#                               with other busy directories of its own
# The search stays on the root's file system and on the checkout's (-xdev);
# the checkout itself is searched, so a test writing into the source tree is
# caught too.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd -P)

mode=${1:?start or check}
stamp=${2:?stamp file}

if [[ $mode == start ]]; then
  : >"$stamp"
  exit 0
fi
[[ $mode == check ]] || { echo "usage: $0 start|check STAMP" >&2; exit 2; }
[[ -f $stamp ]] || { echo "no stamp file $stamp" >&2; exit 2; }

ignore=(/proc /sys /dev /run /tmp /var/tmp /var/log /var/cache /var/lib /var/spool /var/mail
        /var/backups)
[[ -n ${TMPDIR:-} ]] && ignore+=("$(realpath -m "$TMPDIR")")
[[ -n ${HOME:-} ]] && ignore+=("$HOME/.cache")
for dir in "$root"/build*/; do ignore+=("${dir%/}"); done
ignore+=("$root/.git")
while read -r key path; do
  [[ $key == worktree && $(realpath -m "$path") != "$root" ]] && ignore+=("$(realpath -m "$path")")
done < <(git worktree list --porcelain 2>/dev/null || true)
if [[ -n ${QTOSS_STRAY_IGNORE:-} ]]; then
  IFS=: read -ra extra <<<"$QTOSS_STRAY_IGNORE"
  ignore+=("${extra[@]}")
fi

prune=()
for p in "${ignore[@]}"; do prune+=(-path "$p" -o); done
unset 'prune[${#prune[@]}-1]'

stray=$(find / "$root" -xdev \( "${prune[@]}" \) -prune -o -newer "$stamp" -print 2>/dev/null |
        grep -vxF -e / -e "$root" -e "$stamp" | sort -u || true)
if [[ -n $stray ]]; then
  echo "Tests left files outside their temporary directories:" >&2
  echo "$stray" >&2
  echo "(a directory that something else on this machine writes to meanwhile can be left" >&2
  echo " out with QTOSS_STRAY_IGNORE=dir:dir...)" >&2
  exit 1
fi
echo "No file written outside the tests' temporary directories."
