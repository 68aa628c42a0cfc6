#!/usr/bin/env bash
# Installs every Debian package that building, testing and running the setup program needs.
# Idempotent: packages already present are left alone; run as root (or through sudo).
set -euo pipefail

packages=(
  build-essential g++-12 clang-14 clang-format-14 libclang-rt-14-dev lld-14 lld cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libtomlplusplus-dev nlohmann-json3-dev zlib1g-dev libdeflate-dev libicu-dev
  libcairo2-dev libfreetype-dev libharfbuzz-dev libwoff-dev librsvg2-dev libfontconfig-dev
  libcurl4-openssl-dev libssl-dev openssl ca-certificates libx11-dev libxext-dev libxrandr-dev libxtst-dev xvfb
  # xrandr and xprop: monitors and a panel's work area on a private X server (and a test of that)
  x11-xserver-utils x11-utils
  fonts-noto-cjk python3
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
