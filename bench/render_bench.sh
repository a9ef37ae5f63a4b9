#!/usr/bin/env bash
# Whole-process processor time and peak memory of `dcc-render` against
# `dcc2json` of the same file, measured in the same run: the corpus
# certificates and certificates whose result tables are repeated up to about
# 5 MB and 50 MB (goal: render within 1.5 times the conversion), and how
# time, memory and page grow from 5 MB to 50 MB (linear: about x10).
#
#   CALYRA_CORPUS=/path/to/corpus bench/render_bench.sh [build-folder] [runs]
#
# The build folder must hold dcc-render, dcc2json and bench/bench-make-large-dcc
# (configure with -DCALYRA_BUILD_BENCH=ON). Everything runs offline: dcc2json
# takes its schema from a temporary cache laid out the way the cache writes it.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
runs=${2:-3}
corpus=${CALYRA_CORPUS:?set CALYRA_CORPUS to the corpus folder}
source "$(dirname "$0")/corpus_cache.sh"
offline_workspace

source_certificate=$corpus/dcc/dcc_gp_temperature_typical_v12.xml
"$build/bench/bench-make-large-dcc" "$source_certificate" 5 "$work/large_5mb.xml"
"$build/bench/bench-make-large-dcc" "$source_certificate" 50 "$work/large_50mb.xml"

# Prints "<seconds> <peak KB>": the median of `runs` runs by processor time
# (user + system), with the peak memory of that run. Fails when the command fails.
measure() {
    local samples=()
    for ((i = 0; i < runs; i++)); do
        /usr/bin/time -f "%U %S %M" -o "$work/time" "$@" >"$work/out" 2>&1 || {
            echo "failed: $*" >&2
            tail -5 "$work/out" >&2
            return 1
        }
        samples+=("$(awk '{ printf "%.3f %s", $1 + $2, $3 }' "$work/time")")
    done
    printf '%s\n' "${samples[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "-"; else printf "%.2f", a / b }'; }

mkdir -p "$work/out.d"
"$build/dcc2json" "$source_certificate" -o "$work/out.d/warm.json" >/dev/null  # compiles and keeps the grammars

printf '%-42s %8s | %9s %8s %9s | %9s %8s | %6s %6s\n' file size_MB render_s render_MB page_MB json_s json_MB t_ratio m_ratio
declare -A render_time render_memory page_size
for file in "$corpus"/dcc/*.xml "$work/large_5mb.xml" "$work/large_50mb.xml"; do
    name=$(basename "$file")
    read -r r_time r_kb < <(measure "$build/dcc-render" "$file" -o "$work/out.d/page.html")
    read -r j_time j_kb < <(measure "$build/dcc2json" "$file" -o "$work/out.d/data.json")
    page=$(stat -c %s "$work/out.d/page.html")
    render_time[$name]=$r_time
    render_memory[$name]=$r_kb
    page_size[$name]=$page
    printf '%-42s %8.2f | %9.3f %8.1f %9.2f | %9.3f %8.1f | %6s %6s\n' "$name" \
        "$(awk -v b="$(stat -c %s "$file")" 'BEGIN { print b / 1e6 }')" \
        "$r_time" "$(awk -v k="$r_kb" 'BEGIN { print k / 1024 }')" "$(awk -v b="$page" 'BEGIN { print b / 1e6 }')" \
        "$j_time" "$(awk -v k="$j_kb" 'BEGIN { print k / 1024 }')" \
        "$(ratio "$r_time" "$j_time")" "$(ratio "$r_kb" "$j_kb")"
done

echo
echo "growth 5 MB -> 50 MB: time x$(ratio "${render_time[large_50mb.xml]}" "${render_time[large_5mb.xml]}")," \
    "peak memory x$(ratio "${render_memory[large_50mb.xml]}" "${render_memory[large_5mb.xml]}")," \
    "page x$(ratio "${page_size[large_50mb.xml]}" "${page_size[large_5mb.xml]}")" \
    "(file x$(ratio "$(stat -c %s "$work/large_50mb.xml")" "$(stat -c %s "$work/large_5mb.xml")"))"
