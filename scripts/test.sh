#!/usr/bin/env bash
# The whole test suite, as CI runs it: install what is missing, build, run
# the native unit tests and the Wine end-to-end tests, the unit tests again
# under AddressSanitizer and UBSan, and each fuzz target for a bounded time.
# A Wine process of a test prefix still running after the tests fails it.
# DARIZA_JOBS sets the parallel jobs (all cores).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" || exit 1
build=${DARIZA_BUILD_DIR:-$root/build}
jobs=${DARIZA_JOBS:-$(nproc)}
status=0

echo "== unit and end-to-end tests"
(cd "$build" && ctest -j"$jobs" --output-on-failure --timeout 900) || status=1
# Every test ends what it started in Wine: a process of a test prefix that
# is still running now fails the suite (it is named and killed).
/usr/bin/python3 "$root/tests/e2e/stragglers.py" "$build" || status=1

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
