#!/usr/bin/env bash
# Builds the host tools and the Windows targets, and leaves the deliverables
# in dist/: setup.exe, OstraRes.dll, dariza-pack (Linux) and dariza-pack.exe
# (64-bit Windows); both builders carry setup.exe and OstraRes.dll inside.
# A failed build says "build failed", exits 1 and copies nothing.
# DARIZA_BUILD_DIR names the build folder (build/), DARIZA_JOBS the parallel
# jobs (all cores).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
build=${DARIZA_BUILD_DIR:-$root/build}
jobs=${DARIZA_JOBS:-$(nproc)}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null || { echo "build failed" >&2; exit 1; }
# The progress lines are filtered out; the filter's own status (grep finds
# nothing to print on a clean build) must not hide the build's, so with
# pipefail the pipeline fails exactly when cmake does.
if ! cmake --build "$build" -j"$jobs" 2>&1 |
     { grep -vE '^\[|^-- |Performing|Built target|Scanning|Consolidate|Linking|Building|No install|Completed' || true; }; then
  echo "build failed" >&2
  exit 1
fi
mkdir -p "$root/dist"
cp "$build/win/setup.exe" "$root/dist/setup.exe"
cp "$build/win/resdll/OstraRes.dll" "$root/dist/OstraRes.dll"
cp "$build/tools/pack/dariza-pack" "$root/dist/dariza-pack"
cp "$build/win64/dariza-pack.exe" "$root/dist/dariza-pack.exe"
