#!/usr/bin/env bash
# Runs the builder's unit tests as built for 64-bit Windows (pack_tests.exe,
# the Windows host code of dariza-pack.exe) under 64-bit Wine, in a prefix
# of their own that is made once per build folder. A skip tests/skips.txt
# does not list for the windows run fails its test (tests/unit/skiplist.h).
#   run_windows_pack_tests.sh PACK_TESTS_EXE PREFIX_DIR [gtest options]
set -euo pipefail
exe=$1 prefix=$2
shift 2
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY
wine64=/usr/lib/wine/wine64
mkdir -p "$(dirname "$prefix")"
(
  flock 9
  [ -f "$prefix/system.reg" ] || "$wine64" wineboot -i >/dev/null 2>&1
) 9>"$prefix.lock"
status=0
out=$(mktemp)
"$wine64" "$exe" "$@" </dev/null 2>&1 | tee "$out" || status=$?
# The skips taken, each one tests/skips.txt lists (DARIZA_SKIP fails any
# other), for the test command's summary.
if [ -n "${DARIZA_SKIP_RECORD:-}" ]; then
  sed -n 's/^\[  SKIPPED \] \([A-Za-z0-9_.\/]*\) (.*/windows | \1 | skipped under 64-bit Wine/p' "$out" | tr -d '\r' \
    >>"$DARIZA_SKIP_RECORD"
fi
rm -f "$out"
# This prefix's server and its programs end with the tests.
WINEPREFIX=$prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
exit $status
