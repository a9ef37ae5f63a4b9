#!/usr/bin/env bash
# Crafted blow-up inputs at growing sizes: processor time and peak memory of
# each run, with the ratios against the smallest size, so that growth faster
# than the input shows at a glance. `xmllint --noout` reads the same files in
# the same run as the peer (xmllint bounds entity amplification itself).
#
#   bench/blowup_bench.sh [build-folder] [families...]
#
# Families: entities nesting unknown comment per tables (default: all). The
# build folder must hold dcc-validate and dsi-unit. Every run stops after
# 60 s (timeout) and is reported as such. Everything runs offline against the
# corpus schemas.
set -uo pipefail

build=$(cd "${1:-build}" && pwd)
shift || true
families=("${@:-entities nesting unknown comment per tables}")
read -r -a families <<<"${families[*]}"
source "$(dirname "$0")/corpus_cache.sh"
offline_workspace

dcc=https://ptb.de/dcc
root_open="<dcc:digitalCalibrationCertificate xmlns:dcc=\"$dcc\" schemaVersion=\"3.1.2\">"
root_close="</dcc:digitalCalibrationCertificate>"

# repeat TEXT COUNT: TEXT written COUNT times.
repeat() { awk -v t="$1" -v n="$2" 'BEGIN { for (i = 0; i < n; i++) printf "%s", t }'; }

# Quadratic blow-up: one 100 KB internal entity referenced N times.
make_entities() {
    printf '<?xml version="1.0"?>\n<!DOCTYPE dcc:digitalCalibrationCertificate [<!ENTITY big "%s">]>\n' \
        "$(repeat x 100000)"
    printf '%s<dcc:comment>%s</dcc:comment>%s\n' "$root_open" "$(repeat '&big;' "$1")" "$root_close"
}
# N nested elements of the DCC namespace (beyond the nesting bound from 5,000).
make_nesting() { printf '%s%s%s%s\n' "$root_open" "$(repeat '<dcc:x>' "$1")" "$(repeat '</dcc:x>' "$1")" "$root_close"; }
# N nested elements of an unknown namespace (one finding below the bound).
make_unknown() {
    printf '%s<u xmlns="urn:unknown">%s%s</u>%s\n' "$root_open" "$(repeat '<u>' "$1")" "$(repeat '</u>' "$1")" \
        "$root_close"
}
# A comment with N children of distinct names.
make_comment() {
    printf '%s<dcc:comment>' "$root_open"
    awk -v n="$1" 'BEGIN { for (i = 0; i < n; i++) printf "<e%d/>", i }'
    printf '</dcc:comment>%s\n' "$root_close"
}
# N nested tables, every one with two quantities of the same index.
make_tables() {
    local quantity='<dcc:quantity refType="basic_tableIndex0"/>'
    printf '%s' "$root_open"
    repeat "<dcc:list refType=\"basic_1IndexTable\">$quantity$quantity" "$1"
    repeat '</dcc:list>' "$1"
    printf '%s\n' "$root_close"
}

# run LABEL SIZE FILE COMMAND...: one line of figures.
declare -A first_time first_memory
run() {
    local label=$1 size=$2 file=$3
    shift 3
    local bytes status seconds kb
    bytes=$(stat -c %s "$file")
    timeout 60 /usr/bin/time -f "%U %S %M" -o "$work/time" "$@" >"$work/out" 2>&1
    status=$?
    read -r seconds kb < <(tail -1 "$work/time" | awk '{ printf "%.2f %s", $1 + $2, $3 }')
    [[ $status == 124 ]] && seconds="timeout"
    first_time[$label]=${first_time[$label]:-$seconds}
    first_memory[$label]=${first_memory[$label]:-$kb}
    printf '%-22s %8s %10s %9s %9s %8s %8s %9s  %s\n' "$label" "$size" "$bytes" "$seconds" \
        "$((kb / 1024))" "$(awk -v a="$seconds" -v b="${first_time[$label]}" 'BEGIN { if (b + 0 == 0) print "-"; else printf "%.1f", a / b }')" \
        "$(awk -v a="$kb" -v b="${first_memory[$label]}" 'BEGIN { printf "%.1f", a / b }')" \
        "$(wc -c <"$work/out")" "$(grep -v "^$" "$work/out" | tail -1 | cut -c1-110)"
}

printf '%-22s %8s %10s %9s %9s %8s %8s %9s  %s\n' command size bytes cpu_s peak_MB t/first m/first out_bytes \
    "last output line"
for family in "${families[@]}"; do
    case $family in
    entities) sizes=(500 1000 2000 5000) ;;
    nesting) sizes=(1000 4000 5001 20000 100000) ;;
    unknown) sizes=(1000 2000 4000 4990) ;;
    comment) sizes=(12500 25000 50000 100000) ;;
    per) sizes=(1000 2500 5000 10000) ;;
    tables) sizes=(50 100 200 400) ;;
    *) echo "unknown family $family" >&2 && exit 2 ;;
    esac
    for n in "${sizes[@]}"; do
        file=$work/$family-$n.xml
        case $family in
        per)
            repeat '\per' "$n" >"$file"
            run "dsi-unit per" "$n" "$file" "$build/dsi-unit" -- "$(cat "$file")"
            continue
            ;;
        *) "make_$family" "$n" >"$file" ;;
        esac
        run "$family full" "$n" "$file" "$build/dcc-validate" "$file" -m full
        [[ $family == tables ]] || run "$family xmllint" "$n" "$file" xmllint --noout "$file"
    done
done
