#!/usr/bin/env bash
# A long kill schedule: the end-to-end kill tests (tests/e2e/kill_*_test.cpp)
# with COUNT kills of the import and COUNT of the export, spread over the runs
# from SEED, instead of the few CI runs. A failure prints the seed and the
# kill points, so the same schedule can be run again.
#
# Usage: scripts/kill-soak.sh [SEED] [COUNT]   (defaults: a seed from the clock, 200)
# QTOSS_KILL_MESSAGES and QTOSS_KILL_LOCALS, when set, size the packets and
# the export rounds.
set -euo pipefail
cd "$(dirname "$0")/.."

seed=${1:-$(date +%s)}
count=${2:-200}

cmake --preset ci >/dev/null
cmake --build build -j4 --target qtoss qbase qtoss_e2e_kill_test
echo "== kill soak: seed $seed, $count kills in each direction"
QTOSS_KILL_SEED=$seed QTOSS_KILL_COUNT=$count exec build/tests/qtoss_e2e_kill_test
