#!/usr/bin/env bash
# Installs the Debian packages the game, its tests and its tools need. Non-interactive and
# idempotent: only what is missing is installed.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev libcurl4-openssl-dev libgif-dev libfontconfig-dev
  qt6-translations-l10n librsvg2-bin
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  fonts-ipafont-gothic
  xvfb xauth xdotool x11-utils x11-xserver-utils imagemagick openbox
  clang libclang-rt-14-dev desktop-file-utils shared-mime-info
  libsqlite3-dev libpq-dev postgresql libsodium-dev chromium nginx openssl
  libxcb1-dev valgrind linux-perf libboost1.81-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
