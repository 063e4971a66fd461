#!/usr/bin/env bash
# Configures and builds the project, with ccache when present.
#   qv_build [cmake options...]              builds in build/
#   qv_build_in DIR [cmake options...]       builds in DIR/ (relative to the repository root)
qv_build_in() {
  local root dir
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  dir="$root/$1"
  shift
  # CI clones into a new folder each run: make ccache hash relative paths.
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
  local generator=()
  if [ ! -f "$dir/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then
    generator=(-G Ninja)
  fi
  # CI sets QV_WERROR=1: a warning fails its build.
  local werror="-DQV_WERROR=${QV_WERROR:-OFF}"
  cmake -S "$root" -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$werror" "$@"
  cmake --build "$dir" -j "$(nproc)"
}

qv_build() {
  qv_build_in build "$@"
}
