#!/usr/bin/env bash
# qtosscfg in a real terminal: tmux runs it, send-keys types, capture-pane
# reads the screen.
#   qtosscfg_tmux_test.sh shell   QTOSSCFG PICTURE VERSION
#       the first screen at 80x25 against the stored picture; a menu by F10
#       and by Alt-E; the SysOp name changed in its dialog, F6, Alt-X, and
#       QTOSS.CFG checked; then a run at 100x40 draws the same first screen
#       in its top-left 80x25, one at 70x20 a message instead, and Ctrl-C
#       leaves with the terminal restored
#   qtosscfg_tmux_test.sh options QTOSSCFG
#       an out-of-range number in Options refused with its message, then
#       corrected; the three paths changed in Path Definitions; F6; the file
# Everything happens inside one temporary directory (the tmux socket too),
# removed at the end.
set -euo pipefail
export LC_ALL=C.UTF-8  # the screen is UTF-8: sed counts its characters, not bytes

mode=${1:?shell or options}
bin=$(realpath "${2:?qtosscfg}")
tmp=$(mktemp -d)
sock=$tmp/tmux.sock
tm() { tmux -S "$sock" -f /dev/null "$@"; }
cleanup() {
  tm kill-server >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  if [[ -S $sock ]]; then
    echo "--- screen ---" >&2
    tm capture-pane -p -t ed >&2 || true
  fi
  exit 1
}

# start COLUMNS ROWS DIR: qtosscfg in a detached session; its exit code goes
# to $tmp/exit.
start() {
  rm -f "$tmp/exit"
  tm new-session -d -x "$1" -y "$2" -s ed \
    "cd '$3' && env -u QTOSS HOME='$tmp' LANG=C.UTF-8 LC_ALL=C.UTF-8 '$bin'; echo \$? >'$tmp/exit'; sleep 60"
}

screen() { tm capture-pane -p -t ed; }

# wait_for TEXT: until the screen shows it (5 seconds at most).
wait_for() {
  local i
  for i in $(seq 50); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  fail "the screen never showed: $1"
}

keys() {
  tm send-keys -t ed "$@"
  sleep 0.2
}

typed() {
  tm send-keys -t ed -l "$1"
  sleep 0.2
}

# wait_exit [CODE]: until qtosscfg has ended, with CODE (0 by default).
wait_exit() {
  local i want=${1:-0}
  for i in $(seq 50); do
    [[ -f $tmp/exit ]] && { [[ $(cat "$tmp/exit") == "$want" ]] || fail "qtosscfg exit $(cat "$tmp/exit")"; return 0; }
    sleep 0.1
  done
  fail "qtosscfg did not end"
}

stop_session() { tm kill-session -t ed >/dev/null 2>&1 || true; }

# The screen's first 80 columns and 25 rows, trailing blanks dropped.
top_left() { screen | head -n 25 | sed -E 's/^(.{80}).*/\1/; s/ *$//'; }

case $mode in
shell)
  picture=${3:?picture}
  version=${4:?version}
  site=$tmp/site
  mkdir -p "$site"
  start 80 25 "$site"
  wait_for "Version $version"
  expected=$(sed "s/@VERSION@/$version/" "$picture" | sed 's/ *$//')
  [[ $(top_left) == "$expected" ]] ||
    fail "the first screen differs from the picture:
$(diff <(echo "$expected") <(top_left))"
  keys Enter
  keys F10
  wait_for "Change Directory"
  keys Escape
  keys M-e
  wait_for "Path Definitions  F3"
  keys o
  wait_for " SysOp Options "
  typed "Joe Sysop"
  keys Enter
  keys F6
  keys M-x
  wait_exit
  cfg=$site/QTOSS.CFG
  [[ -f $cfg ]] || fail "no QTOSS.CFG after F6"
  [[ $(wc -l <"$cfg") -eq 12 ]] || fail "QTOSS.CFG has $(wc -l <"$cfg") lines: $(cat "$cfg")"
  [[ $(head -n 1 "$cfg") == $'NAME=Joe Sysop\r' ]] || fail "QTOSS.CFG starts: $(head -n 1 "$cfg")"
  grep -q $'^QWKPATH=C:\\\\QWK\\\\\r$' "$cfg" || fail "QTOSS.CFG lost the default QWK path"
  [[ $(ls "$site") == QTOSS.CFG ]] || fail "files left beside QTOSS.CFG: $(ls "$site")"
  stop_session

  # A larger terminal: the same first screen in its top-left corner, and
  # nothing outside it.
  start 100 40 "$site"
  wait_for "Version $version"
  [[ $(top_left) == "$expected" ]] ||
    fail "at 100x40 the screen differs:
$(diff <(echo "$expected") <(top_left))"
  outside=$(screen | sed -E 's/^.{0,80}//' | tr -d ' \n'; screen | tail -n +26 | tr -d ' \n')
  [[ -z $outside ]] || fail "drawn outside the top-left 80x25: $outside"
  keys Enter
  keys M-x
  wait_exit
  stop_session

  # A terminal too small for the screen says so, and Alt-X still leaves.
  start 70 20 "$site"
  wait_for "needs a terminal of at least 80 columns and 25 rows"
  wait_for "this one has 70 columns and 20 rows"
  keys M-x
  wait_exit
  stop_session

  # Ctrl-C (SIGINT) ends it with the terminal given back: the desktop is gone.
  start 80 25 "$site"
  wait_for "Version $version"
  keys C-c
  wait_exit 130
  screen | grep -qF "Files  Edit  BBS" && fail "the screen was not restored after SIGINT"
  ;;
options)
  site=$tmp/site
  mkdir -p "$site"
  start 80 25 "$site"
  wait_for "Version"
  keys Enter
  keys M-b
  wait_for "Options"
  keys p
  wait_for "Duplicate records to keep:"
  keys Tab
  typed "20000"
  keys Enter
  wait_for "Value not within range 0(\$0) to 10000(\$2710)"
  wait_for '"Duplicate records to keep:"'
  keys Enter
  typed "500"
  keys Enter
  sleep 0.2
  screen | grep -qF "Duplicate records to keep:" && fail "the Options dialog did not close"
  keys F3
  wait_for " Path Definitions "
  typed "/srv/bbs/rep/"
  keys Tab
  typed "/srv/bbs/work/"
  keys Tab Tab Tab
  typed "/srv/bbs/qwk/"
  keys Enter
  keys F6
  keys M-x
  wait_exit
  cfg=$site/QTOSS.CFG
  for line in QWKPATH=/srv/bbs/qwk/ REPPATH=/srv/bbs/rep/ WORKPATH=/srv/bbs/work/; do
    grep -qxF "$line"$'\r' "$cfg" || fail "QTOSS.CFG lacks $line: $(cat "$cfg")"
  done
  ;;
*)
  fail "unknown mode $mode"
  ;;
esac
echo "ok: qtosscfg $mode"
