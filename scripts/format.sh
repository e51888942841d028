#!/usr/bin/env bash
# Applies .clang-format to every C++ source of the project (`--check`: changes nothing, fails when a
# file is not formatted as it says).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h' | grep -v '^deps/')
else
  mapfile -t files < <(find app bench cli fbaccess fuzz ondisk tests -name '*.cpp' -o -name '*.h' | sort)
fi
if [[ ${1:-} == --check ]]; then
  exec clang-format --dry-run -Werror "${files[@]}"
fi
exec clang-format -i "${files[@]}"
