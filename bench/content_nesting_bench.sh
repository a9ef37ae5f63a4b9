#!/usr/bin/env bash
# Processor time, peak memory and output size of `dcc-validate -m content` on
# crafted certificates whose tables nest ever deeper (each table declares one
# dimension and holds one quantity of index 0, so every table around another
# finds too many indices and every quantity shares its index), at growing
# sizes up to the reader's nesting bound, measured against `xmllint --noout`
# on the same files in the same run. Time, memory and output should grow no
# faster than the input.
#
#   bench/content_nesting_bench.sh [build-folder]
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

nested_tables() {
    local depth=$1
    printf '<dcc:digitalCalibrationCertificate xmlns:dcc="https://ptb.de/dcc" schemaVersion="3.1.1">'
    for ((i = 0; i < depth; i++)); do printf '<dcc:list tableDimension="1"><dcc:quantity index="0"/>'; done
    for ((i = 0; i < depth; i++)); do printf '</dcc:list>'; done
    printf '</dcc:digitalCalibrationCertificate>\n'
}

# Prints "<seconds> <peak KB> <output bytes>" of one run (user + system time).
measure() {
    /usr/bin/time -f "%U %S %M" -o "$work/time" "$@" >"$work/out" 2>&1 || true
    awk -v bytes="$(stat -c %s "$work/out")" 'END { printf "%.2f %s %s\n", $1 + $2, $3, bytes }' "$work/time"
}

printf '%8s %9s | %8s %9s %11s | %8s %9s\n' depth "input B" "calyra s" "peak KB" "output B" "xmllint s" "peak KB"
for depth in 300 600 1200 2400 4800; do
    nested_tables "$depth" >"$work/nested.xml"
    read -r seconds peak output < <(measure "$build/dcc-validate" "$work/nested.xml" -m content)
    read -r peer_seconds peer_peak _ < <(measure xmllint --noout --huge "$work/nested.xml")
    printf '%8d %9d | %8s %9s %11s | %8s %9s\n' "$depth" "$(stat -c %s "$work/nested.xml")" \
        "$seconds" "$peak" "$output" "$peer_seconds" "$peer_peak"
done
