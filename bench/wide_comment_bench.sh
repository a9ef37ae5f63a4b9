#!/usr/bin/env bash
# Whole-process time of `dcc2json` on a corpus certificate whose dcc:comment
# holds N children of N distinct names, for growing N, against
# `xmllint --noout` parsing the same file in the same hyperfine run. Time
# that grows in step with N (a ratio to xmllint that stays flat) shows the
# decoding is linear in the number of distinct names.
#
#   CALYRA_CORPUS=/path/to/corpus bench/wide_comment_bench.sh [build-folder] [runs]
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
runs=${2:-5}
corpus=${CALYRA_CORPUS:?set CALYRA_CORPUS to the corpus folder}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/corpus_cache.sh"
lay_corpus_cache "$work"

printf '%8s %10s %12s %12s %8s\n' children bytes dcc2json_s xmllint_s ratio
for n in 25000 50000 100000; do
    file=$work/wide_$n.xml
    python3 - "$corpus/dcc/dcc_gp_temperature_simplified_v12.xml" "$file" "$n" <<'PY'
import sys
source, target, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
text = open(source, encoding="utf-8").read()
comment = "<dcc:comment>" + "".join(f"<e{i}/>" for i in range(n)) + "</dcc:comment>"
end = text.rindex("</dcc:digitalCalibrationCertificate>")
open(target, "w", encoding="utf-8").write(text[:end] + comment + text[end:])
PY
    (cd "$work" && hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/times.json" \
        "$build/dcc2json $file -o $work/out.json" "xmllint --noout $file" >/dev/null)
    python3 - "$work/times.json" "$n" "$(stat -c %s "$file")" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
ours, peer = results[0]["mean"], results[1]["mean"]
print(f"{sys.argv[2]:>8} {sys.argv[3]:>10} {ours:12.3f} {peer:12.3f} {ours / peer:8.1f}")
PY
done
