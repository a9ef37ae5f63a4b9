#!/usr/bin/env bash
# dcc-check on a folder of 1,000 certificates (copies of the corpus
# certificates and variants made from them) against `xmllint --noout
# --schema` over the same files in one process per release, measured in the
# same run. Prints, best of N runs each:
#   - processor time (user + system) of `dcc-check -m schema -j 1` and of
#     xmllint, and their ratio (goal: at most 1.0x); `-m full` for reference;
#   - wall-clock time of `dcc-check -m schema` with -j 1 and -j 2, and the
#     speed-up;
#   - peak memory of `dcc-check -m full -j 2` on 100 and on 1,000 files
#     (it should not grow with the number of files);
#   - peak memory of `dcc-check -m schema -j 2` on 16 and on 200
#     certificates that each name another small schema in xsi:schemaLocation
#     (bounded by the 16 schemas kept), and on the 200 with
#     CALYRA_SCHEMA_LOCATIONS=none (the release's schema alone).
#
#   bench/check_bench.sh [build-folder] [runs]
#
# Everything runs offline: the schemas come from a temporary cache laid out
# the way the schema cache writes it.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
runs=${2:-3}
source "$(dirname "$0")/corpus_cache.sh"
offline_workspace

# 1,000 certificates: the corpus files in turn, each copy made different
# (identifier, dates, a value) so that nothing can be cached.
certs=$work/certs
small=$work/small
python3 - "$certificates" "$certs" "$small" <<'PY'
import pathlib, re, sys
originals = sorted(pathlib.Path(sys.argv[1]).glob("*.xml"))
certs, small = pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
small.mkdir(parents=True)
for i in range(1000):
    original = originals[i % len(originals)]
    text = original.read_bytes().decode("utf-8")
    version = re.search(r'schemaVersion="([^"]*)"', text).group(1)
    text = re.sub(r"(<dcc:uniqueIdentifier>)[^<]*", rf"\g<1>CERT-{i}", text, count=1)
    text = re.sub(r"(<dcc:\w*PerformanceDate>)[0-9-]*", rf"\g<1>2021-03-{i % 28 + 1:02d}", text)
    text = re.sub(r"<si:value>([0-9])", rf"<si:value>{i % 10}\1", text, count=1)
    target = certs / version / f"cert_{i:04d}.xml"
    target.parent.mkdir(parents=True, exist_ok=True)
    target.write_bytes(text.encode("utf-8"))
    if i < 100:
        (small / target.name).write_bytes(text.encode("utf-8"))
PY

# 200 certificates, each naming a small schema of its own namespace.
variants=$work/variants
mkdir -p "$variants/16" "$variants/200" "$variants/schemas"
first=$(find "$certs" -name '*.xml' | sort | head -1)
for i in $(seq 1 200); do
  printf '<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" targetNamespace="urn:variant:%d"><xs:element name="e" type="xs:string"/></xs:schema>\n' \
    "$i" >"$variants/schemas/s$i.xsd"
  sed "0,/schemaLocation=\"/s#schemaLocation=\"#schemaLocation=\"urn:variant:$i $variants/schemas/s$i.xsd #" \
    "$first" >"$variants/200/c$i.xml"
  if [ "$i" -le 16 ]; then cp "$variants/200/c$i.xml" "$variants/16/"; fi
done

# Runs a command `runs` times; prints the best processor time (s), the best
# wall-clock time (s) and the largest peak memory (MB).
measure() {
    local best_cpu="" best_wall="" peak=0 line cpu wall rss
    for _ in $(seq "$runs"); do
        /usr/bin/time -o "$work/time" -f '%U %S %e %M' "$@" >/dev/null 2>&1 || true
        read -r user system wall rss < <(tail -1 "$work/time")
        cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')
        if [ -z "$best_cpu" ] || awk -v a="$cpu" -v b="$best_cpu" 'BEGIN { exit !(a < b) }'; then best_cpu=$cpu; fi
        if [ -z "$best_wall" ] || awk -v a="$wall" -v b="$best_wall" 'BEGIN { exit !(a < b) }'; then best_wall=$wall; fi
        [ "$rss" -gt "$peak" ] && peak=$rss
    done
    echo "$best_cpu $best_wall $((peak / 1024))"
}

# GNU time wraps one command, so xmllint's two processes (one per release)
# run inside one shell.
xmllint_all() {
    local version
    for version in 3.1.1 3.1.2; do
        compgen -G "$certs/$version/*.xml" >/dev/null || continue
        xmllint --noout --schema "$XDG_CACHE_HOME/Calyra/$version/dcc.xsd" "$certs/$version"/*.xml || true
    done
}
export -f xmllint_all
export certs

"$build/dcc-check" -m schema "$certs" >"$work/findings.txt" 2>/dev/null || true
[ -s "$work/findings.txt" ] && echo "note: dcc-check found $(wc -l <"$work/findings.txt") schema findings" >&2

read -r xml_cpu xml_wall xml_mem < <(measure bash -c xmllint_all)
read -r schema1_cpu schema1_wall schema1_mem < <(measure "$build/dcc-check" -m schema -j 1 "$certs")
read -r schema2_cpu schema2_wall _ < <(measure "$build/dcc-check" -m schema -j 2 "$certs")
read -r full1_cpu full1_wall _ < <(measure "$build/dcc-check" -m full -j 1 "$certs")
read -r full2_cpu full2_wall full2_mem < <(measure "$build/dcc-check" -m full -j 2 "$certs")
read -r _ _ small_mem < <(measure "$build/dcc-check" -m full -j 2 "$small")
read -r _ _ variants16_mem < <(measure "$build/dcc-check" -m schema -j 2 "$variants/16")
read -r _ _ variants200_mem < <(measure "$build/dcc-check" -m schema -j 2 "$variants/200")
read -r _ _ unread200_mem < <(CALYRA_SCHEMA_LOCATIONS=none measure "$build/dcc-check" -m schema -j 2 "$variants/200")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", a / b }'; }
printf '%-44s %10s %10s\n' "1,000 certificates" "cpu s" "wall s"
printf '%-44s %10s %10s\n' "xmllint --noout --schema (one per release)" "$xml_cpu" "$xml_wall"
printf '%-44s %10s %10s   cpu %s of xmllint\n' "dcc-check -m schema -j 1" "$schema1_cpu" "$schema1_wall" \
    "$(ratio "$schema1_cpu" "$xml_cpu")"
printf '%-44s %10s %10s   wall speed-up %s\n' "dcc-check -m schema -j 2" "$schema2_cpu" "$schema2_wall" \
    "$(ratio "$schema1_wall" "$schema2_wall")"
printf '%-44s %10s %10s   cpu %s of xmllint\n' "dcc-check -m full -j 1" "$full1_cpu" "$full1_wall" \
    "$(ratio "$full1_cpu" "$xml_cpu")"
printf '%-44s %10s %10s   wall speed-up %s\n' "dcc-check -m full -j 2" "$full2_cpu" "$full2_wall" \
    "$(ratio "$full1_wall" "$full2_wall")"
printf 'peak memory, MB: xmllint %s; dcc-check -m schema -j 1: %s; -m full -j 2: %s on 100 files, %s on 1,000\n' \
    "$xml_mem" "$schema1_mem" "$small_mem" "$full2_mem"
printf 'peak memory, MB, certificates naming schemas of their own: 16 files %s, 200 files %s, 200 with CALYRA_SCHEMA_LOCATIONS=none %s\n' \
    "$variants16_mem" "$variants200_mem" "$unread200_mem"
