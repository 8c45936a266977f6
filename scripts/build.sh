#!/usr/bin/env bash
# Builds the host tools and the Windows targets, and leaves the deliverables
# in dist/: setup.exe, OstraRes.dll, dariza-pack (Linux) and dariza-pack.exe
# (64-bit Windows); both builders carry setup.exe and OstraRes.dll inside.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
build=${DARIZA_BUILD_DIR:-$root/build}
jobs=$(nproc)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$jobs" 2>&1 | grep -vE '^\[|^-- |Performing|Built target|Scanning|Consolidate|Linking|Building|No install|Completed' || true
test "${PIPESTATUS[0]}" -eq 0 || { echo "build failed" >&2; exit 1; }
mkdir -p "$root/dist"
cp "$build/win/setup.exe" "$root/dist/setup.exe"
cp "$build/win/resdll/OstraRes.dll" "$root/dist/OstraRes.dll"
cp "$build/tools/pack/dariza-pack" "$root/dist/dariza-pack"
cp "$build/win64/dariza-pack.exe" "$root/dist/dariza-pack.exe"
