#!/usr/bin/env bash
# Builds an optimised qtoss and runs the benchmarks, which print their
# figures: JAM write and read, Squish write and read and import into Squish beside JAM, Hudson
# write and read over 20 boards at 5,000 and 50,000 messages and import into Hudson beside JAM, a *.MSG
# directory written and read at 2,000 and 20,000 messages and import into *.MSG beside JAM (grouped and interleaved conferences), an Ezycom board written and
# exported at 2,000 to 20,000 messages, opening many bases in one directory, import (beside Debian's crashmail tossing the
# same messages in three conference layouts and with short texts, beside the I/O floor) and export, each at
# 10,000 and 100,000 messages.
# Installs whatever is missing first (Debian, apt-get), crashmail included.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
if ! dpkg-query -W -f='${Status}' crashmail:i386 2>/dev/null | grep -q "install ok installed"; then
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  $SUDO apt-get install -y -qq --no-install-recommends crashmail:i386
fi

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQTOSS_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j"$(nproc)" --target jam_bench squish_bench hudson_bench fido_bench ezycom_bench open_bases_bench import_bench export_bench qtoss

echo "== JAM bases"
./build-bench/bench/jam_bench
echo "== Squish bases, and import into Squish beside JAM"
./build-bench/bench/squish_bench 10000 100000
echo "== one Hudson base over 20 boards, and import into Hudson beside JAM"
./build-bench/bench/hudson_bench 10000
echo "== one Fido *.MSG directory, and import into *.MSG beside JAM"
./build-bench/bench/fido_bench 10000 40000
echo "== one Ezycom board, written and exported"
./build-bench/bench/ezycom_bench
echo "== many JAM bases in one directory"
./build-bench/bench/open_bases_bench
echo "== import"
./build-bench/bench/import_bench 10000 100000
echo "== export"
./build-bench/bench/export_bench
