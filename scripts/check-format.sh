#!/usr/bin/env bash
# Checks that C++ sources follow the repository's .clang-format. With a base (first argument, or
# QV_FORMAT_BASE), or else an upstream branch, only the files changed since the merge-base with it
# are checked, committed or not. Without either, or when nothing was committed past the merge-base
# (CI's fresh clone of the branch it checks), every tracked C++ file is. Exits non-zero and names
# the files and lines when one is off.
set -euo pipefail
cd "$(dirname "$0")/.."

clang_format="${CLANG_FORMAT:-}"
if [ -z "$clang_format" ]; then
  for candidate in clang-format-14 clang-format; do
    if command -v "$candidate" >/dev/null 2>&1; then
      clang_format="$candidate"
      break
    fi
  done
fi
if [ -z "$clang_format" ]; then
  echo "check-format: clang-format not found (scripts/deps.sh installs it)" >&2
  exit 2
fi

base="${1:-${QV_FORMAT_BASE:-}}"
if [ -z "$base" ] && git rev-parse --abbrev-ref --symbolic-full-name '@{upstream}' >/dev/null 2>&1; then
  base='@{upstream}'
fi

files=()
if [ -n "$base" ] && [ "$(git merge-base HEAD "$base")" = "$(git rev-parse HEAD)" ]; then
  base=""
fi
if [ -n "$base" ]; then
  merge_base="$(git merge-base HEAD "$base")"
  echo "check-format: files changed since $(git rev-parse --short "$merge_base") ($base)"
  mapfile -t files < <(git diff --name-only --diff-filter=ACMR "$merge_base" -- '*.cpp' '*.h')
else
  echo "check-format: every tracked C++ file"
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
fi

# The catalogue of the controller's QML interface is kept exactly as it was written: the window's
# contract is checked against it, and nothing (not even a formatter) edits it along the way.
kept=(tests/tst_qmlinterface.cpp)
for k in "${kept[@]}"; do
  for i in "${!files[@]}"; do
    [ "${files[$i]}" = "$k" ] && unset 'files[$i]'
  done
done
files=("${files[@]}")

if [ "${#files[@]}" -eq 0 ]; then
  echo "check-format: no C++ files to check"
  exit 0
fi
"$clang_format" --dry-run --Werror "${files[@]}"
echo "check-format: ${#files[@]} files formatted as .clang-format asks"
