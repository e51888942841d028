#!/usr/bin/env bash
# Applies .clang-format to every C++ source of the project (`--check`: changes nothing, fails when a
# file is not formatted as it says).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
mapfile -t files < <(git ls-files '*.cpp' '*.h' | grep -v '^deps/')
if [[ ${1:-} == --check ]]; then
  exec clang-format --dry-run -Werror "${files[@]}"
fi
exec clang-format -i "${files[@]}"
