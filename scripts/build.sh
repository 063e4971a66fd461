#!/usr/bin/env bash
# Configures and builds the project in build/, with ccache when present.
qv_build() {
  local root
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  # CI clones into a new folder each run: make ccache hash relative paths.
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
  local generator=()
  if [ ! -f "$root/build/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then
    generator=(-G Ninja)
  fi
  # CI sets QV_WERROR=1: a warning fails its build.
  local werror="-DQV_WERROR=${QV_WERROR:-OFF}"
  cmake -S "$root" -B "$root/build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$werror" "$@"
  cmake --build "$root/build" -j "$(nproc)"
}
