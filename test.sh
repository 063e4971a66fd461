#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (installing only what is missing), builds in build/ and runs
# every test through ctest. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
qv_install_deps
source scripts/build.sh
qv_build

export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
cd build
ctest --output-on-failure --timeout 600 -j "$(nproc)" "$@"
