#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need, only when one is missing.
# Sourced by run.sh and test.sh; safe to run again.
set -euo pipefail

QV_PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev qt6-declarative-dev libqt6sql6-sqlite qt6-5compat-dev
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtqml-workerscript
  qml6-module-qt5compat-graphicaleffects qml6-module-qt-labs-platform qml6-module-qttest
  libcurl4-openssl-dev libtorrent-rasterbar-dev libssl-dev clang-format
  ffmpeg xvfb xauth dbus fonts-noto-core fonts-noto-color-emoji
)

qv_missing_packages() {
  local p missing=()
  for p in "${QV_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  echo "${missing[@]:-}"
}

qv_install_deps() {
  local missing
  missing=$(qv_missing_packages)
  if [ -z "$missing" ]; then
    return 0
  fi
  echo "Installing missing packages: $missing"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update
  # shellcheck disable=SC2086
  $sudo apt-get install -y --no-install-recommends $missing
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  qv_install_deps
fi
