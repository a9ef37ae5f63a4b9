#!/usr/bin/env bash
# Builds the Debian package from a build folder, unpacks it into a temporary
# root with dpkg -x and runs the programs from there: every program, its man
# page and the README are in the package, the dependencies were computed,
# `dcc-validate -h` works, the bundled schemas and the copyright file are
# there, and a published certificate validates offline from the bundle.
#
#   tests/package/installed_tree.sh BUILD-FOLDER PROGRAM...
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
# The patched Xerces is linked in; the packagers' build uses the system's.
if [ "${CALYRA_SYSTEM_XERCES:-0}" = 1 ]; then
  [[ $depends == *libxerces-c* ]] || fail "the system's Xerces is not declared: '$depends'"
else
  [[ $depends != *libxerces* && $depends != *libicu* ]] || fail "the package depends on '$depends'"
fi

root=$work/root
dpkg -x "$deb" "$root"
for program in "${programs[@]}"; do
  [ -x "$root/usr/bin/$program" ] || fail "usr/bin/$program is missing"
  zcat "$root/usr/share/man/man1/$program.1.gz" | grep -q '^\.TH' || fail "no man page for $program"
done
[ -f "$root/usr/share/doc/calyra/README.md" ] || fail "no README"
zcat "$root/usr/share/doc/calyra/changelog.gz" | head -1 | grep -q "^calyra ($version) " ||
  fail "no changelog for $version"

# Debian's checks, where lintian is installed. The default maintainer names
# no real address (packagers set CALYRA_PACKAGE_MAINTAINER), so lintian's
# tags about that address are the only ones allowed.
if command -v lintian >/dev/null; then
  tags=$(lintian "$deb" 2>/dev/null | grep -E '^[EW]: ' | grep -v -E ': bogus-mail-host(-in-debian-changelog)? ' || true)
  [ -z "$tags" ] || fail "lintian: $tags"
fi

help=$("$root/usr/bin/dcc-validate" -h) || fail "dcc-validate -h failed"
[[ $help == "usage: dcc-validate"* ]] || fail "unexpected help text: $help"

# The bundled schemas, as their manifest lists them, and the licences.
schemas=$root/usr/share/calyra/schemas
[ -f "$schemas/MANIFEST" ] || fail "no bundled schemas"
(cd "$schemas" && grep -v '^#' MANIFEST | awk -F'\t' '{ print $3 "  " $2 }' | sha256sum --quiet -c -) ||
  fail "the bundled schemas differ from their manifest"
grep -q '^License: LGPL-3' "$root/usr/share/doc/calyra/copyright" || fail "no copyright file naming the schemas' licence"

# Offline, with an empty cache, a certificate validates from the bundle the
# installed programs find beside themselves.
repository=$(cd "$(dirname "$0")/../.." && pwd)
closed=http://127.0.0.1:9
output=$(env XDG_CACHE_HOME="$work/cache" CALYRA_DCC_RELEASE_URL= CALYRA_SCHEMA_MIRROR= \
  http_proxy=$closed https_proxy=$closed no_proxy= NO_PROXY= \
  "$root/usr/bin/dcc-validate" "$repository/tests/data/certificates/dcc_gp_humidity_v1.0.xml" -m full 2>"$work/err") ||
  fail "validation failed: $output $(cat "$work/err")"
[[ $output == *"No errors found!"* ]] || fail "unexpected validation output: $output"
grep -q "^Note: schema files taken from the copies in '$schemas'" "$work/err" || fail "no note on the bundle: $(cat "$work/err")"

# The library's packages: a program of someone else's builds against the
# installed headers and CMake package, outside the source tree, and runs;
# the Python module imports and checks.
[ "${CALYRA_LIBRARY:-1}" = 1 ] || exit 0
for package in libcalyra1 libcalyra-dev python3-calyra; do
  file=$work/out/${package}_${version}_amd64.deb
  [ -f "$file" ] || fail "no $(basename "$file") in: $(ls "$work/out")"
  dpkg -x "$file" "$root"
done
lib=$(dirname "$(find "$root/usr/lib" -name libcalyra.so.1)")
consumer=$work/consumer
mkdir -p "$consumer"
cat >"$consumer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(consumer CXX)
find_package(Calyra CONFIG REQUIRED)
add_executable(consumer main.cpp)
target_link_libraries(consumer PRIVATE Calyra::calyra)
CMAKE
cat >"$consumer/main.cpp" <<'CPP'
#include <calyra/calyra.h>
#include <iostream>

int main(int argc, char** argv) {
    calyra::Checker checker;
    const calyra::Report report = checker.check(argv[argc - 1], {.mode = *calyra::check_mode_named("full")});
    std::cout << report.release.value_or("none") << " " << report.findings.size() << " "
              << calyra::Unit("\\kilo\\metre\\per\\second").utf8() << "\n";
    return report.checked() ? 0 : 1;
}
CPP
cmake -S "$consumer" -B "$consumer/build" -DCMAKE_PREFIX_PATH="$root/usr" >"$work/consumer.log" 2>&1 &&
  cmake --build "$consumer/build" >>"$work/consumer.log" 2>&1 || { cat "$work/consumer.log" >&2; fail "the consumer does not build"; }
certificate=$repository/tests/data/certificates/dcc_gp_humidity_v1.0.xml
output=$(env LD_LIBRARY_PATH="$lib" XDG_CACHE_HOME="$work/cache" "$consumer/build/consumer" "$certificate") ||
  fail "the consumer failed: $output"
[ "$output" = "3.1.2 0 km/s" ] || fail "unexpected consumer output: $output"
[ -f "$lib/pkgconfig/calyra.pc" ] || fail "no pkg-config file"
readelf -d "$lib/libcalyra.so.1" | grep -q 'SONAME.*libcalyra.so.1' || fail "libcalyra has no SONAME"
# Only the public API is exported: nothing of Xerces or the layers below.
! nm -D --defined-only "$lib/libcalyra.so.1" | grep -q -i 'xercesc\|DccSchema::' || fail "libcalyra exports internals"

output=$(cd "$work" && env LD_LIBRARY_PATH="$lib" XDG_CACHE_HOME="$work/cache" \
  PYTHONPATH="$(dirname "$(find "$root/usr/lib" -name __init__.py -path '*calyra*' | head -1)")/.." \
  /usr/bin/python3 -c "import calyra, sys; print(calyra.check(sys.argv[1], mode=\"full\").valid)" "$certificate") ||
  fail "the Python module failed: $output"
[ "$output" = True ] || fail "unexpected Python output: $output"
