#!/usr/bin/env bash
# Builds the host tools and the Windows targets, and leaves the deliverables
# in dist/: setup.exe, OstraRes.dll, dariza-pack (Linux) and dariza-pack.exe
# (64-bit Windows); both builders carry setup.exe and OstraRes.dll inside.
# A failed build says "build failed", exits 1 and copies nothing.
# DARIZA_BUILD_DIR names the build folder (build/), DARIZA_JOBS the parallel
# jobs (all cores).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# One line a stage on standard error, so a long build shows where it is.
stage() { echo "build: $*" >&2; }
"$root/scripts/deps.sh"
build=${DARIZA_BUILD_DIR:-$root/build}
jobs=${DARIZA_JOBS:-$(nproc)}
stage "configuring $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null || { echo "build failed" >&2; exit 1; }
stage "compiling with $jobs jobs: the Linux builder and tests, the Windows targets, the 64-bit Windows builder"
# The progress lines are filtered out, but the start and end of each of the
# sub-builds becomes a stage line; warnings and errors pass as they come.
# The filter's own status must not hide the build's, so with pipefail the
# pipeline fails exactly when cmake does.
if ! cmake --build "$build" -j"$jobs" 2>&1 |
     awk '
       /Performing build step for .windows_targets./ { print "build:   the 32-bit Windows targets: setup.exe, OstraRes.dll, the test doubles (mingw-w64 i686)"; fflush(); next }
       /Completed .windows_targets./ { print "build:   the 32-bit Windows targets done"; fflush(); next }
       /Performing build step for .windows_builder./ { print "build:   the 64-bit Windows builder: dariza-pack.exe and its tests (mingw-w64 x86-64)"; fflush(); next }
       /Completed .windows_builder./ { print "build:   the 64-bit Windows builder done"; fflush(); next }
       /^\[|^-- |Performing|Built target|Scanning|Consolidate|Linking|Building|No install|Completed/ { next }
       { print; fflush() }' >&2; then
  echo "build failed" >&2
  exit 1
fi
stage "copying the deliverables into $root/dist"
mkdir -p "$root/dist"
cp "$build/win/setup.exe" "$root/dist/setup.exe"
cp "$build/win/resdll/OstraRes.dll" "$root/dist/OstraRes.dll"
cp "$build/tools/pack/dariza-pack" "$root/dist/dariza-pack"
cp "$build/win64/dariza-pack.exe" "$root/dist/dariza-pack.exe"
stage "done: setup.exe, OstraRes.dll, dariza-pack, dariza-pack.exe in $root/dist"
