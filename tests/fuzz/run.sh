#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan and UBSan), replays every
# kept regression input, then fuzzes each target for a bounded time. A crash
# is kept in tests/fuzz/regressions/<target>/ and fails the run. One summary
# line per target.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$root/build-fuzz
seconds=${DARIZA_FUZZ_SECONDS:-20}
targets=(fuzz_trailer fuzz_directory fuzz_restext fuzz_cmdline fuzz_package fuzz_inspect fuzz_signature)
log=$build/fuzz-build.log
mkdir -p "$build"

if ! CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DDARIZA_FUZZ=ON -DDARIZA_WINDOWS=OFF >"$log" 2>&1 ||
   ! cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >>"$log" 2>&1; then
  tail -n 30 "$log" >&2
  echo "fuzz: build failed (log: $log)" >&2
  exit 1
fi
bin=$build/tests/fuzz

# Fresh seeds each run; the corpora grow across runs.
seeds=$build/seeds
rm -rf "$seeds"
python3 "$here/seeds.py" "$seeds" "$root/dist" || { echo "fuzz: seed generation failed" >&2; exit 1; }

run_target() {
  local t=$1 reg=$here/regressions/$1 corpus=$build/corpus/$1 out=$build/$1.log
  mkdir -p "$reg" "$corpus"
  local replayed=0 status=0
  local kept=("$reg"/*)
  [ -e "${kept[0]}" ] || kept=()
  if [ ${#kept[@]} -gt 0 ]; then
    replayed=${#kept[@]}
    # Each kept input runs once; any crash among them fails the target.
    if ! timeout 300 "$bin/$t" -runs=1 "${kept[@]}" >"$out.replay" 2>&1; then
      echo "$t: FAILED: a kept regression input still crashes (log: $out.replay)"
      return 1
    fi
  fi
  timeout $((seconds + 120)) "$bin/$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -report_slow_units=1000 \
    -print_final_stats=1 -artifact_prefix="$reg/" "$corpus" "$seeds/$t" >"$out" 2>&1 || status=$?
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out" | tail -n 1)
  local files
  files=$(find "$corpus" -type f | wc -l)
  if [ "$status" -ne 0 ]; then
    local found
    found=$(ls -t "$reg" 2>/dev/null | head -n 1)
    echo "$t: FAILED (exit $status) after ${runs:-?} runs; input kept as tests/fuzz/regressions/$t/${found:-?} (log: $out)"
    return 1
  fi
  echo "$t: ok, ${runs:-?} runs in ${seconds}s, corpus $files files, $replayed regression inputs replayed"
}

# The targets run side by side; their summaries are printed in a fixed order.
pids=()
for t in "${targets[@]}"; do
  run_target "$t" >"$build/$t.summary" &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  wait "${pids[$i]}" || status=1
  cat "$build/${targets[$i]}.summary"
done
exit $status
