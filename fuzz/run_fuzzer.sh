#!/usr/bin/env bash
# Runs one libFuzzer target, one process, from the fuzz build's folder:
#
#   run_fuzzer.sh FUZZER NAME MAX_LEN SHARE SEED_CORPUS BUILD_DIR
#
# NAME is the target's corpus name (draw, pe). The run lasts SHARE percent of
# PAIRSCOPE_FUZZ_SECONDS seconds (default 60: the ctest tests draw_fuzzer and pe_fuzzer,
# which the fuzz suite runs), or PAIRSCOPE_FUZZ_RUNS executions when that is set
# (scripts/fuzz long). The seed corpus is read, never written; new inputs go to
# BUILD_DIR/corpus/NAME, which later runs start from. A finding is written to
# BUILD_DIR/findings/ and the run exits non-zero.
set -euo pipefail
fuzzer=$1 name=$2 max_len=$3 share=$4 seeds=$5 build=$6
mkdir -p "$build/corpus/$name" "$build/findings"
if [ -n "${PAIRSCOPE_FUZZ_RUNS:-}" ]; then
  limit=(-runs="$PAIRSCOPE_FUZZ_RUNS")
else
  seconds=${PAIRSCOPE_FUZZ_SECONDS:-60}
  limit=(-max_total_time=$(( (seconds * share + 99) / 100 )))
fi
# One process (no -jobs: that would fork a child writing to a log file): the fuzzer is
# CPU-bound and the machine is shared.
cd "$build"
exec "$fuzzer" "${limit[@]}" -print_final_stats=1 -artifact_prefix="$build/findings/" -max_len="$max_len" \
  "$build/corpus/$name" "$seeds"
