#!/usr/bin/env bash
# Instructions (valgrind's callgrind) of one schema-mode dcc-validate run
# with its kept grammars loaded, against `xmllint --noout --schema` on the
# same local schema and certificate, measured in the same run. Instruction
# counts do not depend on the machine's load, so the ratio is steady: it
# shows what loading and authenticating kept grammars costs at start-up.
#
#   bench/grammar_instructions_bench.sh [build-folder] [certificate ...]
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
shift || true
source "$(dirname "$0")/corpus_cache.sh"
offline_workspace
# The user's grammar key lives in the workspace too.
export XDG_STATE_HOME=$work/state

files=("$@")
[ ${#files[@]} -eq 0 ] && files=("$certificates"/*.xml)

release_of() { grep -o 'schemaVersion="[^"]*"' "$1" | head -1 | cut -d'"' -f2; }

# Instructions of the command, all its processes counted.
instructions() {
    local out=$work/callgrind.out
    valgrind --tool=callgrind --callgrind-out-file="$out" "$@" >/dev/null 2>"$work/valgrind.log" || true
    grep -m1 '^summary:' "$out" | awk '{print $2}'
}

printf '%-48s %14s %14s %7s\n' certificate calyra xmllint ratio
for file in "${files[@]}"; do
    schema=$XDG_CACHE_HOME/Calyra/$(release_of "$file")/dcc.xsd
    "$build/dcc-validate" "$file" >/dev/null  # compiles and keeps the grammars
    ours=$(instructions "$build/dcc-validate" "$file")
    theirs=$(instructions xmllint --noout --schema "$schema" "$file")
    awk -v n="$(basename "$file")" -v a="$ours" -v b="$theirs" \
        'BEGIN { printf "%-48s %14d %14d %6.2fx\n", n, a, b, a / b }'
done
