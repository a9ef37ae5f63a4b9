#!/usr/bin/env bash
# Whole-process time and peak memory of `dcc-validate -m full` (and of
# `-m content` alone) on the corpus certificates and on certificates whose
# result tables are repeated up to about 5 MB and 50 MB, measured against
# `xmllint --schema` on the same files in the same run.
#
#   bench/validate_full_bench.sh [build-folder] [runs]
#
# The build folder must hold dcc-validate and bench/bench-make-large-dcc (configure with
# -DCALYRA_BUILD_BENCH=ON). Everything runs offline: the schemas come from a
# temporary cache laid out the way the schema cache writes it.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
runs=${2:-3}
source "$(dirname "$0")/corpus_cache.sh"
offline_workspace

source_certificate=$certificates/dcc_gp_humidity_v1.0.xml
"$build/bench/bench-make-large-dcc" "$source_certificate" 5 "$work/large_5mb.xml"
"$build/bench/bench-make-large-dcc" "$source_certificate" 50 "$work/large_50mb.xml"

# Prints "<seconds> <peak KB>": the median of `runs` runs by processor time
# (user + system; on a shared machine the elapsed time mostly measures the
# neighbours), with the peak memory of that run. Fails when the command fails.
measure() {
    local samples=()
    for ((i = 0; i < runs; i++)); do
        /usr/bin/time -f "%U %S %M" -o "$work/time" "$@" >"$work/out" 2>&1 || {
            echo "failed: $*" >&2
            tail -5 "$work/out" >&2
            return 1
        }
        samples+=("$(awk '{ printf "%.2f %s", $1 + $2, $3 }' "$work/time")")
    done
    printf '%s\n' "${samples[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "-"; else printf "%.2f", a / b }'; }

printf '%-40s %9s | %10s %9s | %13s %9s | %13s %9s | %6s %6s %7s\n' file size_MB \
    full_cpu_s full_MB content_cpu_s cont_MB xmllint_cpu_s xml_MB t_ratio m_ratio mem/size
declare -A full_time full_memory
for file in "$certificates"/*.xml "$work/large_5mb.xml" "$work/large_50mb.xml"; do
    version=$(grep -o 'schemaVersion="[^"]*"' "$file" | head -1 | cut -d'"' -f2)
    schema=$XDG_CACHE_HOME/Calyra/$version/dcc.xsd
    bytes=$(stat -c %s "$file")
    read -r f_time f_kb < <(measure "$build/dcc-validate" "$file" -m full)
    grep -q "No errors found!" "$work/out" || { echo "unexpected findings in $file:" >&2; cat "$work/out" >&2; }
    read -r c_time c_kb < <(measure "$build/dcc-validate" "$file" -m content)
    read -r x_time x_kb < <(measure xmllint --noout --schema "$schema" "$file")
    name=$(basename "$file")
    full_time[$name]=$f_time
    full_memory[$name]=$f_kb
    printf '%-40s %9.2f | %10.2f %9.1f | %13.2f %9.1f | %13.2f %9.1f | %6s %6s %7s\n' "$name" \
        "$(awk -v b="$bytes" 'BEGIN { print b / 1e6 }')" \
        "$f_time" "$(awk -v k="$f_kb" 'BEGIN { print k / 1024 }')" \
        "$c_time" "$(awk -v k="$c_kb" 'BEGIN { print k / 1024 }')" \
        "$x_time" "$(awk -v k="$x_kb" 'BEGIN { print k / 1024 }')" \
        "$(ratio "$f_time" "$x_time")" "$(ratio "$f_kb" "$x_kb")" \
        "$(ratio "$((f_kb * 1024))" "$bytes")"
done

echo
echo "growth 5 MB -> 50 MB (full mode): time x$(ratio "${full_time[large_50mb.xml]}" "${full_time[large_5mb.xml]}")," \
    "peak memory x$(ratio "${full_memory[large_50mb.xml]}" "${full_memory[large_5mb.xml]}")" \
    "(file x$(ratio "$(stat -c %s "$work/large_50mb.xml")" "$(stat -c %s "$work/large_5mb.xml")"))"
