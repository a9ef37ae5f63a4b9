#!/usr/bin/env bash
# Whole-process time of `dcc2json` and of `dcc-validate` (schema mode) on a
# corpus certificate whose dcc:comment holds N children of N distinct names,
# for growing N, against `xmllint --noout` parsing the same file in the same
# hyperfine run. Time that grows in step with N (a ratio to xmllint that
# stays flat, a time per child that stays flat) shows that decoding and
# validation are linear in the number of distinct names.
#
# The comment's wildcard is strict, so every child is a finding and both
# dcc-validate and xmllint exit with a failure status; the runs count all
# the same. `xmllint --noout --schema` is no peer here: its own time grows
# with the square of the number of findings (1.8 s at 25,000 children,
# 27 s at 100,000).
#
#   bench/wide_comment_bench.sh [build-folder] [runs] [children...]
#
# The default sizes are 25000 50000 100000. One run of the three commands
# takes about 2.5 s per 100,000 children, and each size is run once more
# to warm up: keep runs x sizes within a minute on a shared machine.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
runs=${2:-5}
sizes=("${@:3}")
[ ${#sizes[@]} -gt 0 ] || sizes=(25000 50000 100000)
source "$(dirname "$0")/corpus_cache.sh"
offline_workspace

printf '%8s %10s %11s %11s %11s %8s %8s %12s\n' \
    children bytes dcc2json_s validate_s xmllint_s json_x validate_x validate_us/n
for n in "${sizes[@]}"; do
    file=$work/wide_$n.xml
    python3 - "$certificates/dcc_gp_temperature_simplified_v12.xml" "$file" "$n" <<'PY'
import sys
source, target, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
text = open(source, encoding="utf-8").read()
comment = "<dcc:comment>" + "".join(f"<e{i}/>" for i in range(n)) + "</dcc:comment>"
end = text.rindex("</dcc:digitalCalibrationCertificate>")
open(target, "w", encoding="utf-8").write(text[:end] + comment + text[end:])
PY
    # The warm-up run also keeps the compiled grammars for the runs after it.
    # hyperfine warns about every failure status on its error stream; that
    # is shown only when the measurement itself fails.
    if ! (cd "$work" && hyperfine -N --ignore-failure --warmup 1 --runs "$runs" --export-json "$work/times.json" \
        "$build/dcc2json $file -o $work/out.json" "$build/dcc-validate $file" "xmllint --noout $file" \
        >/dev/null 2>"$work/hyperfine.log"); then
        cat "$work/hyperfine.log" >&2
        exit 1
    fi
    python3 - "$work/times.json" "$n" "$(stat -c %s "$file")" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
to_json, validate, peer = (result["mean"] for result in results)
n = int(sys.argv[2])
print(f"{n:>8} {sys.argv[3]:>10} {to_json:11.3f} {validate:11.3f} {peer:11.3f} "
      f"{to_json / peer:8.1f} {validate / peer:8.1f} {validate / n * 1e6:12.1f}")
PY
done
