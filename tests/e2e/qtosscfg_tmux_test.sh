#!/usr/bin/env bash
# qtosscfg in a real terminal: tmux runs it, send-keys types, capture-pane
# reads the screen.
#   qtosscfg_tmux_test.sh shell   QTOSSCFG PICTURE VERSION
#       the first screen at 80x25 against the stored picture; a menu by F10
#       and by Alt-E; the SysOp name changed in its dialog, F6, Alt-X, and
#       QTOSS.CFG checked; then a run at 100x40 draws the same first screen
#       in its top-left 80x25, as does one without a locale; the menu by
#       mouse clicks; one at 70x20 a message instead; and Ctrl-C leaves with
#       the terminal restored (SIGTERM too)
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

# start COLUMNS ROWS DIR [LOCALE]: qtosscfg in a detached session, in LOCALE
# (C.UTF-8 by default; "none" unsets it); its exit code goes to $tmp/exit,
# written beside it and renamed, so that the file is never seen empty.
start() {
  local locale="LANG=${4:-C.UTF-8} LC_ALL=${4:-C.UTF-8}"
  [[ ${4:-} == none ]] && locale="-u LANG -u LC_ALL -u LC_CTYPE"
  rm -f "$tmp/exit" "$tmp/exit.new"
  tm new-session -d -x "$1" -y "$2" -s ed \
    "cd '$3' && env -u QTOSS $locale HOME='$tmp' '$bin'; echo \$? >'$tmp/exit.new' && mv '$tmp/exit.new' '$tmp/exit'; sleep 60"
}

screen() { tm capture-pane -p -t ed; }

# wait_for TEXT: until the screen shows it (5 seconds at most).
wait_for() {
  local _
  for _ in $(seq 50); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  fail "the screen never showed: $1"
}

# wait_gone TEXT: until the screen no longer shows it.
wait_gone() {
  local _
  for _ in $(seq 50); do
    screen | grep -qF -- "$1" || return 0
    sleep 0.1
  done
  fail "the screen still shows: $1"
}

# wait_picture WHAT: until the top-left 80x25 is the expected picture (a
# screen is drawn in more than one write, so a capture may catch it half
# drawn).
wait_picture() {
  local _
  for _ in $(seq 50); do
    [[ $(top_left) == "$expected" ]] && return 0
    sleep 0.1
  done
  fail "$1 differs from the picture:
$(diff <(echo "$expected") <(top_left))"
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
# click X Y: the left button pressed and released there, as an xterm reports
# it (ESC [ M, then 32 + button, 33 + column, 33 + row).
click() {
  local x y
  x=$(printf '%02x' $((33 + $1)))
  y=$(printf '%02x' $((33 + $2)))
  tm send-keys -t ed -H 1b 5b 4d 20 "$x" "$y"
  tm send-keys -t ed -H 1b 5b 4d 23 "$x" "$y"
  sleep 0.2
}

# qtosscfg_child PID: the qtosscfg process whose parent is PID (from /proc,
# so that nothing beyond bash is needed).
qtosscfg_child() {
  local f comm ppid rest
  for f in /proc/[0-9]*/stat; do
    read -r _ comm _ ppid rest <"$f" 2>/dev/null || continue
    if [[ $ppid == "$1" && $comm == "(qtosscfg)" ]]; then
      f=${f%/stat}
      echo "${f#/proc/}"
      return 0
    fi
  done
  return 1
}

wait_exit() {
  local want=${1:-0}
  for _ in $(seq 50); do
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
  wait_picture "the first screen"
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
  wait_picture "at 100x40 the screen"
  outside=$(screen | sed -E 's/^.{0,80}//' | tr -d ' \n'; screen | tail -n +26 | tr -d ' \n')
  [[ -z $outside ]] || fail "drawn outside the top-left 80x25: $outside"
  keys Enter
  keys M-x
  wait_exit
  stop_session

  # Without any locale (a fresh server's session) the frames are still drawn.
  start 80 25 "$site" none
  wait_for "Version $version"
  wait_picture "without a locale the screen"
  keys Enter
  keys M-x
  wait_exit
  stop_session

  # The mouse: a click on the Files menu opens it, one on Exit leaves.
  start 80 25 "$site"
  wait_for "Version $version"
  keys Enter
  click 3 0
  wait_for "Change Directory"
  click 3 3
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
  stop_session

  # SIGTERM, sent to this run's own qtosscfg (the child of the pane's shell), likewise.
  start 80 25 "$site"
  wait_for "Version $version"
  pid=$(qtosscfg_child "$(tm display -p -t ed '#{pane_pid}')") || fail "no qtosscfg process"
  kill -TERM "$pid"
  wait_exit 143
  screen | grep -qF "Files  Edit  BBS" && fail "the screen was not restored after SIGTERM"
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
  wait_gone "Duplicate records to keep:"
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
