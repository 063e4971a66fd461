#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (installing only what is missing), builds in build/ and runs
# every test through ctest. Exits non-zero on any failure; extra arguments go to ctest.
#
# With QV_CI=1 (as .ci/run sets) it also checks the formatting of the changed C++ files before
# building, and afterwards builds and tests the core layers alone in build-core/ (no Qt Quick or
# Widgets: store, engine, bench tool and their tests) and the whole suite under AddressSanitizer
# and UndefinedBehaviorSanitizer in build-asan/.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
qv_install_deps
source scripts/build.sh

export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
ci="${QV_CI:-0}"

qv_stage() {
  echo "== $1 (${SECONDS}s since start)"
}

qv_test_in() {
  local dir="$1"
  shift
  (cd "$dir" && ctest --output-on-failure --timeout 600 -j "$(nproc)" "$@")
}

if [ "$ci" = 1 ]; then
  qv_stage "formatting"
  scripts/check-format.sh
fi

qv_stage "build"
qv_build
qv_stage "tests"
qv_test_in build "$@"

if [ "$ci" = 1 ]; then
  qv_stage "core build (no Qt Quick or Widgets)"
  qv_build_in build-core -DQV_CORE_ONLY=ON
  qv_stage "core tests"
  qv_test_in build-core "$@"

  qv_stage "sanitizer build (AddressSanitizer, UndefinedBehaviorSanitizer)"
  qv_build_in build-asan -DQV_SANITIZE=ON
  qv_stage "tests under the sanitizers"
  qv_test_in build-asan "$@"
fi
qv_stage "done"
