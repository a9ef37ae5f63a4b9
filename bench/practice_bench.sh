#!/usr/bin/env bash
# The cost of the good-practice rules next to the full check (schema and
# content) on the corpus certificates and on a certificate whose result
# tables are repeated up to about 50 MB, in one run of bench-practice (see
# bench/practice_bench.cpp for what each counter measures).
#
#   CALYRA_CORPUS=/path/to/corpus bench/practice_bench.sh [build-folder] [benchmark flags]
#
# The build folder must hold bench/bench-practice and bench/bench-make-large-dcc
# (configure with -DCALYRA_BUILD_BENCH=ON).
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
shift || true
corpus=${CALYRA_CORPUS:?set CALYRA_CORPUS to the corpus folder}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/bench/bench-make-large-dcc" "$corpus/dcc/dcc_gp_humidity_v1.0.xml" 50 "$work/large_50mb.xml"
"$build/bench/bench-practice" --benchmark_counters_tabular=true "$@" "$work/large_50mb.xml"
