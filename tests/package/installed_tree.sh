#!/usr/bin/env bash
# Builds the Debian package from a build folder, unpacks it into a temporary
# root with dpkg -x and runs the programs from there: every program, its man
# page and the README are in the package, the dependencies were computed,
# `dcc-validate -h` works, and (with CALYRA_CORPUS) a corpus certificate
# validates against its release laid into a temporary schema cache.
#
#   tests/package/installed_tree.sh BUILD-FOLDER PROGRAM...
# Exit status 77 (skipped) after the checks that need no corpus when
# CALYRA_CORPUS is unset.
set -euo pipefail
build=$(cd "$1" && pwd)
shift
programs=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "installed tree: $*" >&2; exit 1; }

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
deb=$work/out/calyra_${version}_amd64.deb
[ -f "$deb" ] || fail "no $(basename "$deb") in: $(ls "$work/out")"

depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libc6* ]] || fail "dependencies not computed: '$depends'"
[[ $depends == *"libcurl4 | libcurl3-gnutls"* ]] || fail "libcurl, opened on the first fetch, is not declared: '$depends'"
[[ $depends != *libxerces* && $depends != *libicu* ]] || fail "the package depends on '$depends'"

root=$work/root
dpkg -x "$deb" "$root"
for program in "${programs[@]}"; do
  [ -x "$root/usr/bin/$program" ] || fail "usr/bin/$program is missing"
  zcat "$root/usr/share/man/man1/$program.1.gz" | grep -q '^\.TH' || fail "no man page for $program"
done
[ -f "$root/usr/share/doc/calyra/README.md" ] || fail "no README"

help=$("$root/usr/bin/dcc-validate" -h) || fail "dcc-validate -h failed"
[[ $help == "usage: dcc-validate"* ]] || fail "unexpected help text: $help"

corpus=${CALYRA_CORPUS:-}
[ -n "$corpus" ] || { echo "CALYRA_CORPUS is unset: no validation from the installed tree"; exit 77; }

# The release's schemas laid into a temporary cache the way the schema cache
# keeps them, so the installed program reads them instead of fetching.
export XDG_CACHE_HOME=$work/cache
release=$XDG_CACHE_HOME/Calyra/3.1.2
mkdir -p "$release"
cp "$corpus/schemas/si/2.1.0/SI_Format.xsd" "$release/"
sed "s#https://ptb.de/si/v2.1.0/SI_Format.xsd#$release/SI_Format.xsd#g" \
  "$corpus/schemas/dcc/3.1.2/dcc.xsd" >"$release/dcc.xsd"
output=$("$root/usr/bin/dcc-validate" "$corpus/dcc/dcc_gp_humidity_v1.0.xml" -m full) ||
  fail "validation failed: $output"
[[ $output == *"No errors found!"* ]] || fail "unexpected validation output: $output"
