#!/usr/bin/env bash
# Builds qtoss and runs every test: once in a normal build with warnings as
# errors, then clang-tidy over the sources, then a bounded run of each fuzz
# target, then every test once more under AddressSanitizer and
# UndefinedBehaviorSanitizer.
# Installs whatever is missing first (Debian, apt-get).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
# Tests start processes of their own; don't run more at once than cores.
ctest_jobs=$jobs

echo "== build (warnings are errors)"
cmake --preset ci >/dev/null
cmake --build build -j"$jobs"
# The tests run with a HOME of their own. Everything they write into it or
# into the checkout from here on is listed at the end, and fails the run.
stray_stamp=$(mktemp)
test_home=$(mktemp -d)
bash scripts/stray-files.sh start "$stray_stamp" "$test_home"

echo "== tests"
HOME=$test_home ctest --test-dir build --output-on-failure -j"$ctest_jobs"

echo "== clang-tidy over every source (a finding fails)"
bash scripts/tidy.sh build

echo "== fuzz targets, a bounded run each (clang, libFuzzer, sanitizers)"
cmake --preset fuzz >/dev/null
fuzz_targets=(jam_fuzz squish_fuzz hudson_fuzz ezycom_fuzz fido_fuzz qwk_reader_fuzz zip_fuzz
              config_fuzz bbs_config_fuzz)
cmake --build build-fuzz -j"$jobs" --target "${fuzz_targets[@]}"
for target in "${fuzz_targets[@]}"; do
  corpus=$(mktemp -d)
  seeds=()
  [[ -d fuzz/${target%_fuzz}_corpus ]] && seeds+=("fuzz/${target%_fuzz}_corpus")
  ./build-fuzz/fuzz/$target -runs=20000 -max_len=65536 "$corpus" "${seeds[@]}"
  rm -rf "$corpus"
done

echo "== build with sanitizers"
cmake --preset asan >/dev/null
cmake --build build-asan -j"$jobs"
echo "== tests with sanitizers"
HOME=$test_home ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$ctest_jobs"

echo "== files the tests left outside their temporary directories"
bash scripts/stray-files.sh check "$stray_stamp" "$test_home"
rm -rf "$stray_stamp" "$test_home"
