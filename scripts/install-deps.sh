#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and runs with, when they are missing.
# Idempotent: prints what it installs and does nothing when everything is present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git python3
  clang clang-format libclang-rt-14-dev
  qt6-base-dev libqt6svg6 qt6-qpa-plugins
  libsqlite3-dev pxlib-dev libgsf-1-dev libfreetype-dev libfontconfig-dev zlib1g-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  fonts-liberation
  poppler-utils python3-xlrd unrtf
  libreoffice-writer-nogui libreoffice-calc-nogui
  locales
  dpkg-dev lintian file man-db groff-base
  nsis
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The number formatting tests run once under a locale whose decimal mark is a comma.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  echo "install-deps: generating the de_DE.UTF-8 locale"
  $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
