#!/usr/bin/env bash
# Runs the whole benchmark against the peer installer and writes the table
# into docs/PERFORMANCE.md.
#
#   scripts/bench/run.sh [--skip-build] [--quick]
#
# Environment: BENCH_BUILD_DIR (host build dir, default build/), BENCH_DIST
# (default dist/), BENCH_WORK (scratch, default <build dir>/bench; needs about
# 2 GB), BENCH_INSTALL_RUNS (7), BENCH_BUILD_RUNS (1), BENCH_DECODE_RUNS (5),
# BENCH_PAYLOADS (small,large).
# --quick: one run of each and the small payload only, to check the set-up;
# its table goes to <work>/PERFORMANCE-quick.md, not into docs/.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build}
dist=${BENCH_DIST:-$root/dist}
work=${BENCH_WORK:-$build/bench}
install_runs=${BENCH_INSTALL_RUNS:-7}
build_runs=${BENCH_BUILD_RUNS:-1}
decode_runs=${BENCH_DECODE_RUNS:-5}
payloads=${BENCH_PAYLOADS:-small,large}
skip_build=0
quick=0
doc="$root/docs/PERFORMANCE.md"
for a in "$@"; do
  case "$a" in
    --skip-build) skip_build=1 ;;
    --quick) install_runs=1; build_runs=1; decode_runs=1; payloads=small; quick=1 ;;
    *) echo "usage: $0 [--skip-build] [--quick]" >&2; exit 2 ;;
  esac
done

"$root/scripts/deps.sh"
if [ "$skip_build" -eq 0 ]; then
  DARIZA_BUILD_DIR="$build" "$root/scripts/build.sh"
fi
for f in "$dist/setup.exe" "$dist/dariza-pack" "$dist/OstraRes.dll" "$build/libdariza_core.a"; do
  [ -f "$f" ] || { echo "bench: $f is missing (build first)" >&2; exit 1; }
done
[ -f "$build/win/windows/libdariza_core.a" ] || [ -f "$build/win/libdariza_core.a" ] ||
  { echo "bench: the Windows build's libdariza_core.a is missing under $build/win" >&2; exit 1; }

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
mkdir -p "$work"
results="$work/results.json"
[ "$quick" -eq 1 ] && doc="$work/PERFORMANCE-quick.md"
/usr/bin/python3 "$root/scripts/bench/bench.py" --dist "$dist" --build "$build" --work "$work" --out "$results" \
  --install-runs "$install_runs" --build-runs "$build_runs" --decode-runs "$decode_runs" --payloads "$payloads"
/usr/bin/python3 "$root/scripts/bench/report.py" "$results" "$doc"
echo "bench: table written to $doc (raw figures: $results)"
