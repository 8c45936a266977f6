#!/usr/bin/env bash
# The whole test suite, as CI runs it: install what is missing, build, run
# the native unit tests and the Wine end-to-end tests, the unit tests again
# under AddressSanitizer and UBSan, and each fuzz target for a bounded time.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" || exit 1
build=${DARIZA_BUILD_DIR:-$root/build}
jobs=$(nproc)
status=0

echo "== unit and end-to-end tests"
(cd "$build" && ctest -j"$jobs" --output-on-failure --timeout 900) || status=1

echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
asan=$root/build-asan
cmake -S "$root" -B "$asan" -DCMAKE_BUILD_TYPE=Debug -DDARIZA_WINDOWS=OFF -DDARIZA_SANITIZE=ON >/dev/null &&
  cmake --build "$asan" -j"$jobs" --target unit_tests >/dev/null &&
  (cd "$asan" && ctest -j"$jobs" -L unit --output-on-failure) || status=1

if [ -f "$root/tests/fuzz/run.sh" ]; then
  echo "== fuzz targets"
  "$root/tests/fuzz/run.sh" || status=1
fi
exit $status
