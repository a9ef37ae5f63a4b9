#!/usr/bin/env bash
# Whole-process time of dcc-verify and dcc-sign next to xmlsec1 on the same
# file and key, measured in the same run with hyperfine; each row gives the
# ratio of the means (goal: at most 1.0).
#
#   - dcc-verify --trust ROOT against `xmlsec1 --verify --trusted-pem ROOT
#     --untrusted-pem CHAIN` on a certificate signed by dcc-sign;
#   - dcc-sign (schema check of input and output included, warm cache)
#     against `xmlsec1 --sign` of the same XAdES template, same key.
#
#   CALYRA_CORPUS=/path/to/corpus bench/signature_bench.sh [build-folder] [runs]
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
runs=${2:-30}
corpus=${CALYRA_CORPUS:?set CALYRA_CORPUS to the corpus folder}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Release 3.3.0 laid into a schema cache, imports pointing at local copies.
export XDG_CACHE_HOME=$work/cache CALYRA_SCHEMA_LOCATIONS=none
release=$XDG_CACHE_HOME/Calyra/3.3.0
mkdir -p "$release/qudt"
cp "$corpus/schemas/si/2.2.1/qudt/quantitykind.xsd" "$release/qudt/"
sed "s#https://www.ptb.de/si/v2.2.1/qudt/quantitykind.xsd#$release/qudt/quantitykind.xsd#" \
    "$corpus/schemas/si/2.2.1/SI_Format.xsd" >"$release/SI_Format.xsd"
cp "$corpus/schemas/xmldsig/ptb-d-sig/xmldsig-core-schema.xsd" "$release/"
sed -e "s#https://ptb.de/si/v2.2.1/SI_Format.xsd#$release/SI_Format.xsd#" \
    -e "s#https://www.ptb.de/dcc/d-sig/xmldsig-core-schema.xsd#$release/xmldsig-core-schema.xsd#" \
    "$corpus/schemas/dcc/3.3.0/dcc.xsd" >"$release/dcc.xsd"

# A root, an intermediate and an ECDSA P-256 signer.
ec() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }
printf 'basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n' >ca.ext
printf 'basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature,nonRepudiation\n' >leaf.ext
ec root.key && ec inter.key && ec signer.key
openssl req -x509 -new -key root.key -subj "/CN=Bench Root" -days 30 -addext keyUsage=critical,keyCertSign -out root.pem
openssl req -new -key inter.key -subj "/CN=Bench Intermediate" |
    openssl x509 -req -CA root.pem -CAkey root.key -CAcreateserial -days 30 -extfile ca.ext -out inter.pem 2>/dev/null
openssl req -new -key signer.key -subj "/CN=Bench Signer" |
    openssl x509 -req -CA inter.pem -CAkey inter.key -CAcreateserial -days 30 -extfile leaf.ext -out signer.pem 2>/dev/null

input=$corpus/dcc-current/generated_mass_3.3.0.xml
"$build/dcc-sign" "$input" --key signer.key --cert signer.pem --chain inter.pem -o signed.xml
# The same signature with its values emptied: xmlsec1's template.
sed -e 's#<ds:SignatureValue>[^<]*</ds:SignatureValue>#<ds:SignatureValue/>#' signed.xml >template.xml
xades_id=(--id-attr:Id "http://uri.etsi.org/01903/v1.3.2#:SignedProperties")

hyperfine --runs "$runs" --warmup 3 --export-json times.json -N \
    "$build/dcc-verify --trust root.pem signed.xml" \
    "xmlsec1 --verify --trusted-pem root.pem --untrusted-pem inter.pem ${xades_id[*]} signed.xml" \
    "$build/dcc-sign $input --key signer.key --cert signer.pem --chain inter.pem -o out-ours.xml" \
    "xmlsec1 --sign --privkey-pem signer.key,signer.pem ${xades_id[*]} --output out-peer.xml template.xml" \
    >/dev/null

python3 - <<'PY'
import json
r = json.load(open("times.json"))["results"]
mean = [x["mean"] * 1000 for x in r]
print(f"{'':10} {'ours ms':>9} {'xmlsec1 ms':>11} {'ratio':>6}")
for name, ours, peer in (("verify", mean[0], mean[1]), ("sign", mean[2], mean[3])):
    print(f"{name:10} {ours:9.2f} {peer:11.2f} {ours / peer:6.2f}")
PY
