#!/usr/bin/env bash
# Instructions (valgrind's callgrind) of the programs that read a whole
# certificate, against `xmllint --noout --schema` on the same files in the
# same run. Instruction counts do not depend on the machine's load, so the
# ratios are steady. Prints:
#   - a batch of 200 certificates (copies of the published ones, each made
#     different): xmllint over all of them in one process per release, and
#     `dcc-check -j 1` in modes schema and all, per file (goal for all: at
#     most 1.3x);
#   - per certificate, one process each: `dcc-validate` with its kept
#     grammars (goal: at most 0.9x), `dcc-validate -m full` (at most 1.2x),
#     `dcc2json` and `json2dcc` of its JSON form (at most 1.0x each).
#
#   bench/reading_instructions_bench.sh [build-folder] [certificate ...]
#
# Without certificates: the published ones kept with the tests and, when
# CALYRA_CORPUS is set, those of its dcc-current/ folder. Everything runs
# offline, from a temporary schema cache laid out the way the cache writes it.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
shift || true
source "$(dirname "$0")/corpus_cache.sh"
offline_workspace
export XDG_STATE_HOME=$work/state

files=("$@")
if [ ${#files[@]} -eq 0 ]; then
    files=("$certificates"/*.xml)
    [ -n "${CALYRA_CORPUS:-}" ] && [ -d "$CALYRA_CORPUS/dcc-current" ] && files+=("$CALYRA_CORPUS"/dcc-current/*.xml)
fi

release_of() { grep -o 'schemaVersion="[^"]*"' "$1" | head -1 | cut -d'"' -f2; }

# Instructions of the command, all its processes counted.
instructions() {
    local out=$work/callgrind.out
    rm -f "$out"*
    valgrind --tool=callgrind --trace-children=yes --callgrind-out-file="$out.%p" "$@" \
        >/dev/null 2>"$work/valgrind.log" || true
    cat "$out".* | awk '/^summary:/ { total += $2 } END { print total }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == 0) print "-"; else printf "%.2fx", a / b }'; }

# ---- the batch
batch=$work/batch
python3 - "$certificates" "$batch" <<'PY'
import pathlib, re, sys
originals = sorted(pathlib.Path(sys.argv[1]).glob("*.xml"))
batch = pathlib.Path(sys.argv[2])
for i in range(200):
    text = originals[i % len(originals)].read_bytes().decode("utf-8")
    version = re.search(r'schemaVersion="([^"]*)"', text).group(1)
    text = re.sub(r"(<dcc:uniqueIdentifier>)[^<]*", rf"\g<1>CERT-{i}", text, count=1)
    target = batch / version / f"cert_{i:03d}.xml"
    target.parent.mkdir(parents=True, exist_ok=True)
    target.write_bytes(text.encode("utf-8"))
PY
# One xmllint process per release, all inside one shell (a script: valgrind
# passes no exported shell functions on).
for folder in "$batch"/*/; do
    echo "xmllint --noout --schema '$XDG_CACHE_HOME/Calyra/$(basename "$folder")/dcc.xsd' '$folder'*.xml 2>/dev/null"
done >"$work/xmllint_batch.sh"
"$build/dcc-check" -j 1 -m schema "$batch" >/dev/null 2>&1 || true  # keeps the grammars
peer=$(instructions bash "$work/xmllint_batch.sh")
printf '%-36s %16s %16s %8s\n' "200 certificates, per file" calyra xmllint ratio
for mode in schema all; do
    ours=$(instructions "$build/dcc-check" -j 1 -m "$mode" "$batch")
    printf '%-36s %16d %16d %8s\n' "dcc-check -j 1 -m $mode" $((ours / 200)) $((peer / 200)) "$(ratio "$ours" "$peer")"
done

# ---- one process per certificate
echo
printf '%-36s %10s %10s %10s %10s   (xmllint = 1.00)\n' certificate validate "-m full" dcc2json json2dcc
for file in "${files[@]}"; do
    schema=$XDG_CACHE_HOME/Calyra/$(release_of "$file")/dcc.xsd
    "$build/dcc-validate" "$file" >/dev/null 2>&1 || true  # compiles and keeps the grammars
    rm -f "$work/form.json"
    "$build/dcc2json" "$file" -o "$work/form.json" >/dev/null 2>&1 || true
    peer=$(instructions xmllint --noout --schema "$schema" "$file")
    validate=$(instructions "$build/dcc-validate" "$file")
    full=$(instructions "$build/dcc-validate" -m full "$file")
    to_json=$(instructions "$build/dcc2json" "$file" -o "$work/again.json")
    to_xml=0
    [ -s "$work/form.json" ] && to_xml=$(instructions "$build/json2dcc" "$work/form.json" -o "$work/again.xml")
    printf '%-36s %10s %10s %10s %10s   (xmllint %d)\n' "$(basename "$file")" "$(ratio "$validate" "$peer")" \
        "$(ratio "$full" "$peer")" "$(ratio "$to_json" "$peer")" "$(ratio "$to_xml" "$peer")" "$peer"
done
