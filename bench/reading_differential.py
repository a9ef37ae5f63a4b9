#!/usr/bin/python3
"""Mutants of real certificates, each judged valid or not by dcc-validate,
xmllint and Python's xmlschema; prints every mutant on which the three do
not agree, and the agreement per peer.

    bench/reading_differential.py [build-folder] [certificate ...]

The mutants are the ways of writing a certificate that XML reads alike
(quotes, white space, comments, default namespace, encodings, CDATA) or
that XML gives a meaning a text search misses (document type defaults,
out-of-range doubles). Schemas come from the cache the programs fill, in a
temporary XDG_CACHE_HOME; the bundled copies serve without network.
"""

import os
import re
import subprocess
import sys
import tempfile

import xmlschema

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
CERTIFICATES = sys.argv[2:] or [
    os.path.join(ROOT, "tests/data/certificates", name)
    for name in sorted(os.listdir(os.path.join(ROOT, "tests/data/certificates")))
]


def before_root(text, insert):
    at = text.index("<dcc:digitalCalibrationCertificate")
    return text[:at] + insert + text[at:]


def default_namespace(text):
    text = re.sub(r"<(/?)dcc:", r"<\1", text)
    return text.replace("xmlns:dcc=", "xmlns=", 1)


def first_value(text, new):
    return re.sub(r"<si:value>[^<]*</si:value>", "<si:value>" + new + "</si:value>", text, count=1)


# (name, mutation of the UTF-8 text, encoding the bytes are written in)
MUTANTS = [
    ("unchanged", lambda t: t, "utf-8"),
    ("single_quoted_release", lambda t: re.sub(r'schemaVersion="([^"]*)"', r"schemaVersion='\1'", t, 1), "utf-8"),
    ("spaces_around_equals", lambda t: re.sub(r'schemaVersion="', 'schemaVersion = "', t, 1), "utf-8"),
    ("comment_naming_another_release",
     lambda t: before_root(t, '<!-- schemaVersion="3.0.0" <dcc:list> -->\n'), "utf-8"),
    ("default_namespace", default_namespace, "utf-8"),
    ("utf16", lambda t: t.replace('encoding="utf-8"', 'encoding="UTF-16"', 1), "utf-16"),
    ("latin1", lambda t: t.replace('encoding="utf-8"', 'encoding="ISO-8859-1"', 1), "latin-1"),
    ("ascii_declared_utf8_written", lambda t: t.replace('encoding="utf-8"', 'encoding="US-ASCII"', 1), "utf-8"),
    ("dtd_default_undeclared",
     lambda t: before_root(t, '<!DOCTYPE dcc:digitalCalibrationCertificate '
                              '[<!ATTLIST dcc:administrativeData bogus CDATA "x">]>\n'), "utf-8"),
    ("dtd_default_allowed",
     lambda t: before_root(t, '<!DOCTYPE dcc:digitalCalibrationCertificate '
                              '[<!ATTLIST dcc:content lang CDATA "de">]>\n'), "utf-8"),
    ("blank_cdata", lambda t: t.replace("<dcc:coreData>", "<dcc:coreData><![CDATA[ ]]>", 1), "utf-8"),
    ("text_cdata", lambda t: t.replace("<dcc:coreData>", "<dcc:coreData><![CDATA[x]]>", 1), "utf-8"),
    ("double_beyond_range", lambda t: first_value(t, "1e400"), "utf-8"),
    ("empty_release", lambda t: re.sub(r'schemaVersion="[^"]*"', 'schemaVersion=""', t, 1), "utf-8"),
]


def write(path, text, encoding):
    data = text.encode(encoding, errors="replace")
    with open(path, "wb") as out:
        out.write(data)


def calyra_verdict(path, env):
    run = subprocess.run([os.path.join(BUILD, "dcc-validate"), path, "-m", "schema"],
                         capture_output=True, text=True, env=env)
    return run.returncode == 0 and "No errors found!" in run.stdout


def xmllint_verdict(path, schema):
    run = subprocess.run(["xmllint", "--noout", "--nonet", "--dtdattr", "--schema", schema, path],
                         capture_output=True)
    return run.returncode == 0


def xmlschema_verdict(path, schema):
    try:
        return schema.is_valid(path)
    except Exception:  # not well-formed, unreadable encoding: not valid
        return False


def main():
    agree = {"xmllint": 0, "xmlschema": 0}
    total = 0
    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ, XDG_CACHE_HOME=os.path.join(work, "cache"))
        schemas = {}
        for certificate in CERTIFICATES:
            text = open(certificate, encoding="utf-8").read()
            release = re.search(r'schemaVersion="([^"]+)"', text).group(1)
            # The program fills the cache; the peers read the same files.
            subprocess.run([os.path.join(BUILD, "dcc-validate"), certificate], capture_output=True, env=env)
            main_schema = os.path.join(work, "cache", "Calyra", release, "dcc.xsd")
            if release not in schemas:
                schemas[release] = xmlschema.XMLSchema(main_schema)
            for name, mutate, encoding in MUTANTS:
                path = os.path.join(work, f"{os.path.basename(certificate)}.{name}.xml")
                write(path, mutate(text), encoding)
                ours = calyra_verdict(path, env)
                lint = xmllint_verdict(path, main_schema)
                peer = xmlschema_verdict(path, schemas[release])
                total += 1
                agree["xmllint"] += ours == lint
                agree["xmlschema"] += ours == peer
                if not (ours == lint == peer):
                    print(f"{os.path.basename(certificate)} {name}: calyra {ours}, xmllint {lint}, xmlschema {peer}")
    for peer, count in agree.items():
        print(f"agreement with {peer}: {count}/{total} ({100.0 * count / total:.1f} %)")


if __name__ == "__main__":
    main()
