#!/usr/bin/env bash
# Usage: failed-tests-output.sh BUILD_DIR
# Prints again, at the end of a run, what each test that failed in BUILD_DIR's last ctest run
# wrote: its lines of failure and the lines around them. Only the end of a long run's output is
# kept by some runners, and ctest shows a failing test's output where it failed, long before.
set -euo pipefail
log=${1:?build directory}/Testing/Temporary/LastTest.log
[ -r "$log" ] || exit 0
awk -v dir="$1" '
  /^[0-9]+\/[0-9]+ Testing: / { inside = 1; name = substr($0, index($0, ": ") + 2); n = 0; passed = 0; next }
  !inside { next }
  /^Test Passed\.$/ || /^Test Pass Reason:$/ { passed = 1 }
  /^".*" end time: / {
    inside = 0
    if (passed) next
    if (++failed > 5) next
    printf "==== %s failed in %s; its output (at most 120 lines around its failures):\n", name, dir
    shown = 0
    for (i = 1; i <= n && shown < 120; ++i)
      if (near[i]) { print lines[i]; ++shown }
    delete lines; delete near
    next
  }
  {
    lines[++n] = $0
    # A failure line and what follows it (the values, the trace), a sanitizer report, a crash.
    if ($0 ~ /Failure$|Failed$|Sanitizer|runtime error:|^\[  FAILED  \]|exception|Segmentation|Aborted|Timeout/)
      for (j = n; j <= n + 25; ++j) near[j] = 1
  }
  END { if (failed > 5) printf "==== and %d more failed tests in %s\n", failed - 5, dir }
' "$log"
