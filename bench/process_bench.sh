#!/usr/bin/env bash
# Whole-process processor time (user + system) of every program next to
# xmllint, measured in the same run; each row gives the ratio.
#
#   - dcc-validate CERT (schema mode, warm cache) against
#     `xmllint --noout --schema` on the same local schema, per corpus certificate;
#   - dcc-validate -m full, dcc2json, json2dcc, dsi-unit '\metre' and the
#     calyra shell reading `exit` from a pipe, against `xmllint --version`
#     (the start-up floor);
#   - the first run after `dcc-cache -c`, the release fetched from a loopback
#     server (kept grammars still there), and with no kept grammars either;
#   - a generated 50 MB certificate in schema mode: time and peak memory.
#
#   bench/process_bench.sh [build-folder] [runs]
#
# The build folder must hold the programs and bench/bench-process-time and
# bench/bench-make-large-dcc (configure with -DCALYRA_BUILD_BENCH=ON).
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
runs=${2:-20}
work=$(mktemp -d)
server=
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/corpus_cache.sh"
lay_corpus_cache "$work"

# Prints "<median processor ms> <peak KiB>" of the command.
measure() { "$build/bench/bench-process-time" --runs "$runs" "$@"; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "-"; else printf "%.2f", a / b }'; }

row() {
    local name=$1 ours=$2 theirs=$3
    printf '%-52s %9.2f ms %9.2f ms %7sx\n' "$name" "${ours%% *}" "${theirs%% *}" "$(ratio "${ours%% *}" "${theirs%% *}")"
}

release_of() { grep -o 'schemaVersion="[^"]*"' "$1" | head -1 | cut -d'"' -f2; }

printf '%-52s %12s %12s %8s\n' "command" "calyra" "xmllint" "ratio"
floor=$(measure -- xmllint --version)
row "xmllint --version (the floor)" "$floor" "$floor"

for file in "$certificates"/*.xml; do
    schema=$XDG_CACHE_HOME/Calyra/$(release_of "$file")/dcc.xsd
    "$build/dcc-validate" "$file" >/dev/null  # compiles and keeps the grammars
    ours=$(measure -- "$build/dcc-validate" "$file")
    theirs=$(measure -- xmllint --noout --schema "$schema" "$file")
    row "dcc-validate $(basename "$file")" "$ours" "$theirs"
done

certificate=$certificates/dcc_gp_temperature_typical_v12.xml
mkdir -p "$work/out"
row "dcc-validate -m full (typical certificate)" "$(measure -- "$build/dcc-validate" "$certificate" -m full)" "$floor"
row "dcc2json (typical certificate)" "$(measure -- "$build/dcc2json" "$certificate" -o "$work/out/cert.json")" "$floor"
row "json2dcc (typical certificate)" "$(measure -- "$build/json2dcc" "$work/out/cert.json" -o "$work/out/back.xml")" "$floor"
row "dsi-unit '\\metre'" "$(measure -- "$build/dsi-unit" '\metre')" "$floor"
echo exit >"$work/exit"
row "calyra reading exit from a pipe" "$(measure --stdin "$work/exit" -- "$build/calyra")" "$floor"

# The cold path: release 3.1.2 served from 127.0.0.1, the D-SI import too.
served=$work/served
mkdir -p "$served/dcc/v3.1.2" "$served/si/v2.1.0"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cp "$bundle/ptb.de/si/v2.1.0/SI_Format.xsd" "$served/si/v2.1.0/"
sed "s#https://ptb.de/si/#http://127.0.0.1:$port/si/#g" "$bundle/ptb.de/dcc/v3.1.2/dcc.xsd" >"$served/dcc/v3.1.2/dcc.xsd"
python3 -m http.server --bind 127.0.0.1 --directory "$served" "$port" >/dev/null 2>&1 &
server=$!
for _ in $(seq 50); do
    curl -sf "http://127.0.0.1:$port/dcc/v3.1.2/dcc.xsd" >/dev/null && break
    sleep 0.1
done
cold_home=$work/cold
humidity=$certificates/dcc_gp_humidity_v1.0.xml
export CALYRA_DCC_RELEASE_URL="http://127.0.0.1:$port/dcc/v{version}/dcc.xsd"
clean="XDG_CACHE_HOME=$cold_home $build/dcc-cache -c >/dev/null 2>&1; true"
XDG_CACHE_HOME=$cold_home "$build/dcc-validate" "$humidity" | grep -q "No errors found!" ||
    echo "the loopback fetch failed" >&2
row "first run after dcc-cache -c (loopback fetch)" \
    "$(XDG_CACHE_HOME=$cold_home measure --prepare "$clean" -- "$build/dcc-validate" "$humidity")" \
    "$(measure -- xmllint --noout --schema "$XDG_CACHE_HOME/Calyra/3.1.2/dcc.xsd" "$humidity")"
row "  ... and no kept grammars either" \
    "$(XDG_CACHE_HOME=$cold_home measure --prepare "$clean; rm -rf $cold_home/Calyra-grammars" -- \
        "$build/dcc-validate" "$humidity")" \
    "$(measure -- xmllint --noout --schema "$XDG_CACHE_HOME/Calyra/3.1.2/dcc.xsd" "$humidity")"
unset CALYRA_DCC_RELEASE_URL

# A 50 MB certificate: the humidity certificate's result tables repeated.
large=$work/large_50mb.xml
"$build/bench/bench-make-large-dcc" "$humidity" 50 "$large"
runs=3
ours=$(measure -- "$build/dcc-validate" "$large")
theirs=$(measure -- xmllint --noout --schema "$XDG_CACHE_HOME/Calyra/3.1.2/dcc.xsd" "$large")
row "dcc-validate 50 MB certificate (schema mode)" "$ours" "$theirs"
printf '%-52s %9.1f MB %9.1f MB %7sx\n' "  peak memory" "$(awk -v k="${ours#* }" 'BEGIN { print k / 1024 }')" \
    "$(awk -v k="${theirs#* }" 'BEGIN { print k / 1024 }')" "$(ratio "${ours#* }" "${theirs#* }")"
