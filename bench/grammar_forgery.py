#!/usr/bin/env python3
"""Forged kept grammars against dcc-validate: crashes, hangs, wrong findings.

    bench/grammar_forgery.py [build-folder] [forgeries]

Lays the bundled releases 3.1.1 and 3.1.2 into a temporary offline cache,
lets dcc-validate keep their compiled grammars, then puts a forged file in
place of a kept one before each run and validates a certificate of that
release. Forgeries:

  wrong-key      payload changed, MAC made under another key (what anyone
                 who can write the cache but not read the key can do);
  right-key      payload changed, MAC made under the user's key (an attacker
                 who has the key: the bounded reader is all that stands);
  swapped        the other release's genuine file under this one's name;
  no-schema      a header listing no schema document, MAC under the key;
  fifo, dev-zero, sparse-1g
                 a FIFO, a link to /dev/zero, a 1 GB sparse file.

A run that ends by a signal (or with a sanitizer's status) is a crash; one
still running after the time limit, a hang; one whose output differs from
the run without kept grammars, a wrong finding. Right-key forgeries that
Xerces accepts may change what the schema says (the key is the user's
secret); they are counted apart, as "accepted", and their findings are
compared only for crashes and hangs.
"""

import hashlib
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

REPOSITORY = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FORMAT_LINE = b"calyra-grammars 3\n"
TIME_LIMIT = 30


def lay_cache(work):
    subprocess.run(["bash", "-c", 'source "$1/bench/corpus_cache.sh"; lay_corpus_cache "$2"', "-",
                    REPOSITORY, work], check=True)


def mac(rest, key):
    return hashlib.blake2b(FORMAT_LINE + rest, key=key, digest_size=32).hexdigest().encode()


def compose(rest, key):
    return FORMAT_LINE + b"mac " + mac(rest, key) + b"\n" + rest


def split(text):
    """The header lines and the payload of a genuine file's rest."""
    assert text.startswith(FORMAT_LINE)
    rest = text[len(FORMAT_LINE):].split(b"\n", 1)[1]
    lines = rest.split(b"\n")
    count = int(lines[3])
    header = lines[:4 + count]
    payload = b"\n".join(lines[4 + count + 1:])
    return header, payload


def join(header, payload):
    return b"\n".join(header) + b"\n" + str(len(payload)).encode() + b"\n" + payload


def forged_payload(payload, rng):
    data = bytearray(payload)
    for _ in range(rng.randint(1, 8)):
        choice = rng.random()
        if choice < 0.5:
            data[rng.randrange(len(data))] = rng.randrange(256)
        else:
            at = rng.randrange(len(data) - 8) & ~7
            number = rng.choice([0, 1, 2, rng.randrange(256), rng.randrange(1 << 32), (1 << 63) - 1,
                                 (1 << 64) - 1])
            data[at:at + 8] = struct.pack("<Q", number)
    return bytes(data)


def run(build, certificate, env):
    try:
        done = subprocess.run([os.path.join(build, "dcc-validate"), certificate], env=env,
                              capture_output=True, timeout=TIME_LIMIT)
    except subprocess.TimeoutExpired:
        return "hang", b""
    if done.returncode < 0 or done.returncode >= 128 or b"Sanitizer" in done.stderr:
        return "crash", done.stdout + done.stderr
    return "ran", done.stdout + done.stderr


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    forgeries = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    rng = random.Random(int(os.environ.get("CALYRA_FORGERY_SEED", "1")))
    work = tempfile.mkdtemp()
    try:
        lay_cache(work)
        env = dict(os.environ, XDG_CACHE_HOME=os.path.join(work, "cache"),
                   XDG_STATE_HOME=os.path.join(work, "state"))
        certificates = os.path.join(REPOSITORY, "tests", "data", "certificates")
        by_release = {"3.1.2": os.path.join(certificates, "dcc_gp_humidity_v1.0.xml"),
                      "3.1.1": os.path.join(certificates, "dcc_gp_temperature_typical_v12.xml")}
        grammars = os.path.join(work, "cache", "Calyra-grammars")

        # The findings without any kept grammar, then the genuine files.
        expected, kept = {}, {}
        for release, certificate in by_release.items():
            shutil.rmtree(grammars, ignore_errors=True)
            outcome, output = run(build, certificate, env)
            assert outcome == "ran", output
            expected[release] = output
        for release, certificate in by_release.items():
            run(build, certificate, env)
            folder = os.path.join(grammars, release)
            (name,) = os.listdir(folder)
            with open(os.path.join(folder, name), "rb") as file:
                kept[release] = (os.path.join(folder, name), file.read())
        with open(os.path.join(work, "state", "calyra", "grammar.key"), "rb") as file:
            key = file.read()

        counts = {}

        def attempt(kind, release, place):
            path, genuine = kept[release]
            if os.path.lexists(path):
                os.unlink(path)
            place(path, genuine)
            forged = None
            if os.path.isfile(path) and not os.path.islink(path) and os.path.getsize(path) < (64 << 20):
                with open(path, "rb") as file:
                    forged = file.read()
            outcome, output = run(build, by_release[release], env)
            if outcome == "ran" and output != expected[release]:
                outcome = "accepted" if kind == "right-key" else "wrong"
            if outcome in ("crash", "hang", "wrong"):
                # The forged file and the run's output, to reproduce it.
                keep = os.path.join(os.environ.get("CALYRA_FORGERY_FINDINGS", build), "forgery-%s-%s-%d" % (
                    kind, outcome, sum(counts.get(kind, {}).values())))
                with open(keep + ".out", "wb") as file:
                    file.write(output)
                if forged is not None:
                    with open(keep + ".grammar", "wb") as file:
                        file.write(forged)
            counts.setdefault(kind, {}).setdefault(outcome, 0)
            counts[kind][outcome] += 1

        def write(content):
            def place(path, _genuine):
                with open(path, "wb") as file:
                    file.write(content)
            return place

        other_key = bytes(rng.randrange(256) for _ in range(32))
        for i in range(forgeries):
            release = "3.1.2" if i % 2 else "3.1.1"
            header, payload = split(kept[release][1])
            forged = join(header, forged_payload(payload, rng))
            kind = "right-key" if i % 4 < 2 else "wrong-key"
            attempt(kind, release, write(compose(forged, key if kind == "right-key" else other_key)))

        for release, other in (("3.1.1", "3.1.2"), ("3.1.2", "3.1.1")):
            attempt("swapped", release, write(kept[other][1]))
            header, payload = split(kept[release][1])
            attempt("no-schema", release, write(compose(join(header[:3] + [b"0"], payload), key)))
            attempt("fifo", release, lambda path, _: os.mkfifo(path))
            attempt("dev-zero", release, lambda path, _: os.symlink("/dev/zero", path))

            def sparse(path, _genuine):
                with open(path, "wb") as file:
                    file.truncate(1 << 30)
            attempt("sparse-1g", release, sparse)

        print("%-10s %8s %8s %8s %8s %8s" % ("forgery", "runs", "crashes", "hangs", "wrong", "accepted"))
        bad = 0
        for kind, outcomes in counts.items():
            runs = sum(outcomes.values())
            bad += outcomes.get("crash", 0) + outcomes.get("hang", 0) + outcomes.get("wrong", 0)
            print("%-10s %8d %8d %8d %8d %8d" % (kind, runs, outcomes.get("crash", 0), outcomes.get("hang", 0),
                                                 outcomes.get("wrong", 0), outcomes.get("accepted", 0)))
        return 1 if bad else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
