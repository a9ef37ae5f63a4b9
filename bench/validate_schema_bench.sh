#!/usr/bin/env bash
# Whole-process time of `dcc-validate CERT -m schema` on every corpus
# certificate with a warm cache, against `xmllint --noout --schema` on the
# same files with the same local schemas, measured in the same hyperfine run.
# Prints the mean times and their ratio per certificate.
#
#   bench/validate_schema_bench.sh [build-folder] [runs]
#
# Everything runs offline: the schemas come from a temporary cache laid out
# the way the schema cache writes it.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
runs=${2:-30}
source "$(dirname "$0")/corpus_cache.sh"
offline_workspace

# An empty certificate: nearly all of the time goes to starting up and
# compiling the schema.
empty=$work/empty.xml
echo '<dcc:digitalCalibrationCertificate xmlns:dcc="https://ptb.de/dcc" schemaVersion="3.1.2"/>' >"$empty"

# Prints one row: mean whole-process times of both commands and their ratio.
compare() {
    local name=$1 file=$2 schema=$3
    hyperfine -N --ignore-failure --warmup 5 --runs "$runs" --export-json "$work/times.json" \
        "$build/dcc-validate $file -m schema" "xmllint --noout --schema $schema $file" >/dev/null 2>&1
    read -r ours theirs < <(python3 -c '
import json, sys
results = json.load(open(sys.argv[1]))["results"]
print(results[0]["mean"] * 1000, results[1]["mean"] * 1000)' "$work/times.json")
    awk -v name="$name" -v a="$ours" -v b="$theirs" \
        'BEGIN { printf "%-42s %9.1f ms %9.1f ms %7.2fx\n", name, a, b, a / b }'
}

printf '%-42s %12s %12s %8s\n' certificate dcc-validate xmllint ratio
for file in "$certificates"/*.xml; do
    version=$(grep -o 'schemaVersion="[^"]*"' "$file" | head -1 | cut -d'"' -f2)
    "$build/dcc-validate" "$file" -m schema | grep -q "No errors found!" || echo "unexpected findings in $file" >&2
    compare "$(basename "$file")" "$file" "$XDG_CACHE_HOME/Calyra/$version/dcc.xsd"
done
compare "(empty certificate: schema build)" "$empty" "$XDG_CACHE_HOME/Calyra/3.1.2/dcc.xsd"
