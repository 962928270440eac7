#!/usr/bin/env bash
# Builds qtoss and shows it at work on a demo hub in ./demo: a hub packet with
# several conferences (one the configuration does not map, one message sent
# twice) is tossed into JAM bases with the built-in ZIP, and the bases are
# listed with qbase. Installs whatever is missing first (Debian, apt-get).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh
cmake --preset dev >/dev/null
cmake --build build -j"$(nproc)" --target qtoss qbase qtoss_demo_packet

echo "== qtoss without parameters shows its command line:"
./build/bin/qtoss

demo="$root/demo"
rm -rf "$demo"
mkdir -p "$demo/qwk" "$demo/msgs"

# The hub DEMO: three mapped conferences, BAD=AUTO for the rest, names to
# the sysop converted to the hub sysop's.
printf 'NAME=Demo Sysop\r\nQWKPATH=%s/qwk/\r\nDUPECHECK=YES\r\n' "$demo" >"$demo/QTOSS.CFG"
printf '%s\r\n' \
  "NAME=Demo Sysop,Hub Boss" \
  "CNV=IN,YES" \
  "BAD=AUTO,$demo/msgs/" \
  "KEEPBAD=J$demo/msgs/BAD" \
  "HUBORIGIN=1,Demo Hub * qtoss demo" \
  "1=J$demo/msgs/GENERAL,1" \
  "2=J$demo/msgs/TECH,1" \
  "3=J$demo/msgs/FORSALE,1" >"$demo/DEMO.CFG"
printf '4\r\n1 General\r\n2 Tech Talk\r\n3 For Sale\r\n7 Newcomers\r\n' >"$demo/DEMO.CNF"

echo
echo "== the hub's packet:"
./build/bin/qtoss_demo_packet "$demo/qwk" DEMO
unzip -l "$demo/qwk/DEMO.QWK"

echo
echo "== qtoss DEMO /I (PATH without any archiver: ZIP is built in):"
rc=0
(cd "$demo" && PATH=/nonexistent "$root/build/bin/qtoss" DEMO /I) || rc=$?
echo "exit code $rc"

echo
echo "== QTOSS.LOG:"
cat "$demo/QTOSS.LOG"
echo "== the conference line the run appended to DEMO.CFG:"
tail -n 1 "$demo/DEMO.CFG"
echo "== left in the QWK directory (the tossed packet is gone):"
ls -A "$demo/qwk"

for base in GENERAL TECH FORSALE NEWCOMER; do
  echo
  echo "== qbase list J$demo/msgs/$base"
  ./build/bin/qbase list "J$demo/msgs/$base"
done
echo
echo "== qbase show J$demo/msgs/GENERAL 1"
./build/bin/qbase show "J$demo/msgs/GENERAL" 1

# The way back: a reply written on the BBS goes to the hub in DEMO.REP.
echo
echo "== a reply posted with qbase post into General (it prints the new number):"
printf 'Thanks for the welcome!\nSee you on the board.\n' |
  ./build/bin/qbase post "J$demo/msgs/GENERAL" --from "Demo Sysop" --to "Hub Boss" \
    --subject "Re: Welcome" --local
printf 'ORIGIN=1,Demo BBS * qtoss demo\r\n' >>"$demo/DEMO.CFG"
echo "== qtoss DEMO (export; the tossed messages were marked Sent on import):"
rc=0
(cd "$demo" && PATH=/nonexistent "$root/build/bin/qtoss" DEMO) || rc=$?
echo "exit code $rc"
tail -n 5 "$demo/QTOSS.LOG"
echo "== the reply packet:"
unzip -l "$demo/DEMO.REP"
echo "== DEMO.MSG, each 0xE3 line end shown as a new line:"
unzip -p "$demo/DEMO.REP" DEMO.MSG | LC_ALL=C tr '\343' '\n' | LC_ALL=C tr -c '\n -~' '.'
echo
