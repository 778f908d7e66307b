#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and runs with, when they are missing.
# Idempotent: prints what it installs and does nothing when everything is present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git python3
  clang clang-format libclang-rt-14-dev
  qt6-base-dev libqt6svg6 qt6-qpa-plugins
  libsqlite3-dev pxlib-dev libgsf-1-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  fonts-liberation
  poppler-utils python3-xlrd unrtf
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
