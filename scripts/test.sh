#!/usr/bin/env bash
# The whole test suite, as CI runs it: install what is missing, build, run
# the native unit tests and the Wine end-to-end tests, the unit tests again
# under AddressSanitizer and UBSan, and each fuzz target for a bounded time.
# A Wine process of a test prefix still running after the tests fails it.
# A skip fails too unless tests/skips.txt lists it; the listed skips met are
# printed before the last line, which adds up every stage:
# "N passed, N failed" (", N skipped" when any were).
# DARIZA_JOBS sets the parallel jobs (all cores).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" || exit 1
build=${DARIZA_BUILD_DIR:-$root/build}
jobs=${DARIZA_JOBS:-$(nproc)}
results=$build/test-results
rm -rf "$results"
mkdir -p "$results"
# Every listed skip a test takes is recorded here (tests/e2e/buildenv.py,
# tests/unit/run_windows_pack_tests.sh).
export DARIZA_SKIP_RECORD=$results/skips.txt
: >"$DARIZA_SKIP_RECORD"
stages=()

echo "== unit and end-to-end tests"
(cd "$build" && ctest -j"$jobs" --output-on-failure --timeout 900 --output-junit "$results/ctest.xml")
stages+=("ctest:unit:$results/ctest.xml")
# Every test ends what it started in Wine: a process of a test prefix that
# is still running now fails the suite (it is named and killed).
/usr/bin/python3 "$root/tests/e2e/stragglers.py" "$build"
stages+=("check:no Wine process left running:$?")

echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
# This build has no Windows targets: the tests that parse a real linker-made
# stub parse the main build's.
asan=$root/build-asan
if cmake -S "$root" -B "$asan" -DCMAKE_BUILD_TYPE=Debug -DDARIZA_WINDOWS=OFF -DDARIZA_SANITIZE=ON \
      -DDARIZA_UNIT_STUB="$build/win/setup.exe" >/dev/null &&
   cmake --build "$asan" -j"$jobs" --target unit_tests >/dev/null; then
  (cd "$asan" && ctest -j"$jobs" -L unit --output-on-failure --output-junit "$results/asan.xml")
  stages+=("ctest:asan:$results/asan.xml")
else
  stages+=("check:the sanitizer build:1")
fi

if [ -f "$root/tests/fuzz/run.sh" ]; then
  echo "== fuzz targets"
  "$root/tests/fuzz/run.sh" 2>&1 | tee "$results/fuzz.txt"
  stages+=("fuzz:$results/fuzz.txt")
fi

echo "== summary"
/usr/bin/python3 "$root/tests/summary.py" "$DARIZA_SKIP_RECORD" "${stages[@]}"
