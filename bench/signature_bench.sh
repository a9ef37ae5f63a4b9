#!/usr/bin/env bash
# Whole-process time of dcc-verify and dcc-sign next to xmlsec1 on the same
# file and key, measured in the same run with hyperfine; each row gives the
# ratio of the means (goal: at most 1.0).
#
#   - dcc-verify --trust ROOT against `xmlsec1 --verify --trusted-pem ROOT
#     --untrusted-pem CHAIN` on a certificate signed by dcc-sign, with the
#     OCSP responses (signer and intermediate) a valid result needs;
#   - dcc-sign (schema check of input and output included, warm cache)
#     against `xmlsec1 --sign` of the same XAdES template, same key;
#   - dcc-verify --trust ROOT on the signed certificate with a signature
#     time-stamp against the sum of xmlsec1's verification of it and
#     `openssl ts -verify` of its token over the same canonical bytes.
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
"$build/dcc-sign" "$input" --key signer.key --cert signer.pem --chain inter.pem -o baseline.xml

# The same signature with its values emptied: xmlsec1's template.
sed -e 's#<ds:SignatureValue>[^<]*</ds:SignatureValue>#<ds:SignatureValue/>#' baseline.xml >template.xml
xades_id=(--id-attr:Id "http://uri.etsi.org/01903/v1.3.2#:SignedProperties")

# A time-stamping authority below the intermediate, and a token from it over
# the signature value in its exclusive canonical form.
printf 'basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=critical,timeStamping\n' >tsa.ext
ec tsa.key
openssl req -new -key tsa.key -subj "/CN=Bench TSA" |
    openssl x509 -req -CA inter.pem -CAkey inter.key -CAcreateserial -days 30 -extfile tsa.ext -out tsa.pem 2>/dev/null
printf '[tsa]\ndefault_tsa = bench\n[bench]\nserial = %s/tsa.serial\nsigner_digest = sha256\ndefault_policy = 1.3.6.1.4.1.99999.1\ndigests = sha256\ness_cert_id_alg = sha256\n' \
    "$work" >tsa.cnf
python3 - <<'PY'
import re
text = open("baseline.xml").read()
value = re.search(r"<ds:SignatureValue>(.*?)</ds:SignatureValue>", text, re.S).group(1)
open("canonical.bin", "w").write('<ds:SignatureValue xmlns:ds="http://www.w3.org/2000/09/xmldsig#">' + value + "</ds:SignatureValue>")
PY
openssl ts -query -data canonical.bin -sha256 -cert -out request.tsq 2>/dev/null
openssl ts -reply -config tsa.cnf -queryfile request.tsq -signer tsa.pem -inkey tsa.key -chain inter.pem \
    -token_out -out token.der 2>/dev/null

# OCSP responses, made after signing and time-stamping, that say good of the
# signer (by the intermediate) and of the intermediate (by the root): a valid
# signature needs both, and checking them is part of the work measured.
ocsp_good() {  # certificate issuer issuer-key out
    local serial expiry
    serial=$(openssl x509 -in "$1" -noout -serial | cut -d= -f2)
    expiry=$(date -u -d '+30 days' +%y%m%d%H%M%SZ)
    printf 'V\t%s\t\t%s\tunknown\t/CN=Bench\n' "$expiry" "$serial" >"$4.index"
    openssl ocsp -issuer "$2" -cert "$1" -no_nonce -reqout "$4.req" 2>/dev/null
    openssl ocsp -index "$4.index" -CA "$2" -rsigner "$2" -rkey "$3" -reqin "$4.req" -respout "$4" -ndays 1 \
        2>/dev/null >/dev/null
}
sleep 1
ocsp_good signer.pem inter.pem inter.key signer.ocsp
ocsp_good inter.pem root.pem root.key inter.ocsp
python3 - <<'PY'
import base64
text = open("baseline.xml").read()
values = "".join("<xades:EncapsulatedOCSPValue>" + base64.b64encode(open(name, "rb").read()).decode() +
                 "</xades:EncapsulatedOCSPValue>" for name in ("signer.ocsp", "inter.ocsp"))
status = ('<xades:UnsignedProperties><xades:UnsignedSignatureProperties><xades:RevocationValues><xades:OCSPValues>' +
          values + '</xades:OCSPValues></xades:RevocationValues></xades:UnsignedSignatureProperties>'
          '</xades:UnsignedProperties></xades:QualifyingProperties>')
open("signed.xml", "w").write(text.replace("</xades:QualifyingProperties>", status, 1))
PY
"$build/dcc-verify" --trust root.pem signed.xml | grep -q ': valid;' ||
    { echo "signature_bench: the signed certificate does not verify as valid" >&2; exit 1; }
python3 - <<'PY'
import base64
text = open("signed.xml").read()
stamp = ('<xades:SignatureTimeStamp>'
         '<ds:CanonicalizationMethod Algorithm="http://www.w3.org/2001/10/xml-exc-c14n#"/>'
         '<xades:EncapsulatedTimeStamp>' + base64.b64encode(open("token.der", "rb").read()).decode() +
         '</xades:EncapsulatedTimeStamp></xades:SignatureTimeStamp><xades:RevocationValues>')
open("stamped.xml", "w").write(text.replace("<xades:RevocationValues>", stamp, 1))
PY
"$build/dcc-verify" --trust root.pem stamped.xml | grep -q ': valid;.*(time-stamped)' ||
    { echo "signature_bench: the time-stamp was not verified" >&2; exit 1; }

hyperfine --runs "$runs" --warmup 3 --export-json times.json -N \
    "$build/dcc-verify --trust root.pem signed.xml" \
    "xmlsec1 --verify --trusted-pem root.pem --untrusted-pem inter.pem ${xades_id[*]} signed.xml" \
    "$build/dcc-sign $input --key signer.key --cert signer.pem --chain inter.pem -o out-ours.xml" \
    "xmlsec1 --sign --privkey-pem signer.key,signer.pem ${xades_id[*]} --output out-peer.xml template.xml" \
    "$build/dcc-verify --trust root.pem stamped.xml" \
    "xmlsec1 --verify --trusted-pem root.pem --untrusted-pem inter.pem ${xades_id[*]} stamped.xml" \
    "openssl ts -verify -data canonical.bin -in token.der -token_in -CAfile root.pem -untrusted inter.pem" \
    >/dev/null

python3 - <<'PY'
import json
r = json.load(open("times.json"))["results"]
mean = [x["mean"] * 1000 for x in r]
print(f"{'':10} {'ours ms':>9} {'peer ms':>11} {'ratio':>6}")
for name, ours, peer in (("verify", mean[0], mean[1]), ("sign", mean[2], mean[3]),
                         ("verify+ts", mean[4], mean[5] + mean[6])):
    print(f"{name:10} {ours:9.2f} {peer:11.2f} {ours / peer:6.2f}")
PY
