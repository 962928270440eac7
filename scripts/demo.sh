#!/usr/bin/env bash
# Builds qtoss and shows it at work on a demo hub in ./demo.
# Installs whatever is missing first (Debian, apt-get).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset dev >/dev/null
cmake --build build -j"$(nproc)" --target qtoss

echo "== qtoss without parameters shows its command line:"
./build/bin/qtoss
