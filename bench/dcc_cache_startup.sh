#!/usr/bin/env bash
# Whole-process cost of `dcc-cache -s` (start-up, cache root, option parsing,
# one folder listing) next to /bin/true, measured in the same run.
# Usage: bench/dcc_cache_startup.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target dcc-cache >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_CACHE_HOME=$scratch
mkdir -p "$scratch/Calyra/3.3.0"

# hyperfine's summary gives the ratio: "/bin/true ran N times faster than ...".
hyperfine -N --style basic --warmup 20 --runs 300 /bin/true "$build/dcc-cache -s"
