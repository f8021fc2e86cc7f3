#!/usr/bin/env bash
# Installs the Debian 12 packages Zindrel needs to build, run and test, and
# nothing when they are all there already.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl-dev qt6-translations-l10n
  libxlsxwriter-dev zlib1g-dev libxml2-dev
  libbz2-dev liblzma-dev libzstd-dev
  googletest libgtest-dev
  clang libclang-rt-14-dev
  zip unzip python3 python3-openpyxl python3-docx python3-odf python3-xlsxwriter
  bzip2 xz-utils zstd
  xvfb xauth fonts-noto-cjk
  desktop-file-utils dpkg-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
