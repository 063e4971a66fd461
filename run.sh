#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (installing only what is missing), builds and starts the program.
# Needs a display; on a headless machine run it as `xvfb-run ./run.sh`.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
qv_install_deps
source scripts/build.sh
qv_build

exec build/tarrowind "$@"
