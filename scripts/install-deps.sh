#!/usr/bin/env bash
# Installs what qtoss needs to build and test on Debian, skipping what is
# already there. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libarchive-dev zlib1g-dev libisal-dev libncurses-dev
  clang libclang-rt-14-dev clang-tidy
  zip unzip tmux
  arj arc nomarch unrar-free
  dpkg-dev man-db
)

# i386 packages (the JAM peers' i386 builds read bases correctly; crashmail also
# shares *.MSG directories in the tests, and its i386 build is the one the
# benchmarks run beside qtoss).
i386_packages=(jamnntpd crashmail)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
for p in "${i386_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p:i386" 2>/dev/null | grep -q "install ok installed" || missing+=("$p:i386")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
if ((${#i386_packages[@]} > 0)) && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
