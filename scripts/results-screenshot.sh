#!/usr/bin/env bash
# Rescues a damaged sample database in the window under a virtual X server (Xvfb) and saves a
# PNG of the window with its results, by default as docs/results.png. Needs a running Firebird
# instance for the sample and the rescue: the private test instance of tests/server/fbserver.sh
# (TOVANEL_FB_ROOT and TOVANEL_FB_PORT set; it is started when it is not running).
# Builds what it needs into build/ (or $TOVANEL_BUILD_DIR).
#   scripts/results-screenshot.sh [OUTPUT.png]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${TOVANEL_BUILD_DIR:-$here/build}
out=$(realpath -m "${1:-$here/docs/results.png}")
mkdir -p "$(dirname "$out")"

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target tovanel_results_shot fbdamage

: "${TOVANEL_FB_ROOT:?set TOVANEL_FB_ROOT and TOVANEL_FB_PORT to the private instance}"
"$here/tests/server/fbserver.sh" status >/dev/null 2>&1 || "$here/tests/server/fbserver.sh" start
export "$("$here/tests/server/fbserver.sh" env | grep '^FIREBIRD=')"

# The sample in a scratch directory the server's account may write to; two data pages damaged.
work=$(mktemp -d "$TOVANEL_FB_ROOT/results-shot.XXXXXX")
chmod 0777 "$work"
trap 'rm -rf "$work"' EXIT
"$build/tests/server/fbdamage" create "$work/LOJA.FDB" --portuguese >/dev/null
"$build/tests/server/fbdamage" records "$work/LOJA.FDB" 2 >/dev/null

export TOVANEL_SHOT=$build/tests/ui/tovanel_results_shot TOVANEL_OUT=$out WORK=$work
xvfb-run -a -s "-screen 0 1440x900x24 -dpi 96" \
  bash -c '"$TOVANEL_SHOT" "$WORK/LOJA.FDB" "$WORK/LOJA_RESGATE.FDB" "$TOVANEL_OUT"'
