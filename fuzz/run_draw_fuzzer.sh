#!/usr/bin/env bash
# Runs the drawing fuzzer, one process, from the fuzz build's folder:
#
#   run_draw_fuzzer.sh FUZZER SEED_CORPUS BUILD_DIR
#
# for PAIRSCOPE_FUZZ_SECONDS seconds (default 60: the ctest test draw_fuzzer, which the
# fuzz suite runs), or PAIRSCOPE_FUZZ_RUNS executions when that is set (scripts/fuzz
# long). The seed corpus is read, never written; new inputs go to BUILD_DIR/corpus/draw,
# which later runs start from. A finding is written to BUILD_DIR/findings/ and the run
# exits non-zero.
set -euo pipefail
fuzzer=$1 seeds=$2 build=$3
mkdir -p "$build/corpus/draw" "$build/findings"
if [ -n "${PAIRSCOPE_FUZZ_RUNS:-}" ]; then
  limit=(-runs="$PAIRSCOPE_FUZZ_RUNS")
else
  limit=(-max_total_time="${PAIRSCOPE_FUZZ_SECONDS:-60}")
fi
# One process, in this one (no -jobs: that would fork a child writing to a log file):
# the fuzzer is CPU-bound and the machine is shared.
cd "$build"
exec "$fuzzer" "${limit[@]}" -print_final_stats=1 -artifact_prefix="$build/findings/" -max_len=4096 \
  "$build/corpus/draw" "$seeds"
