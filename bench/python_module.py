#!/usr/bin/python3
"""The Python module against xmlschema, and check_many's workers.

    PYTHONPATH=build/python bench/python_module.py [CERTIFICATE...]

1. Schema checks per second in one process: calyra.check(bytes,
   mode="schema") against xmlschema.XMLSchema(...).validate with the schema
   built once, on the same certificates.
2. Checker.check_many over 200 certificates with 2 workers against 1.
Prints ratios; run on an idle machine.
"""

import os
import pathlib
import sys
import tempfile
import time

import calyra
import xmlschema

ROOT = pathlib.Path(__file__).resolve().parents[1]
certificates = [pathlib.Path(p) for p in sys.argv[1:]] or sorted((ROOT / "tests/data/certificates").glob("*.xml"))


def schema_file(release):
    """The release's main schema as the cache keeps it, its imports local."""
    return pathlib.Path(os.environ["XDG_CACHE_HOME"]) / "Calyra" / release / "dcc.xsd"


def per_second(work, seconds=3.0):
    done, start = 0, time.perf_counter()
    while time.perf_counter() - start < seconds:
        work()
        done += 1
    return done / (time.perf_counter() - start)


os.environ.setdefault("XDG_CACHE_HOME", tempfile.mkdtemp())
checker = calyra.Checker()
print(f"{'certificate':45} {'calyra/s':>10} {'xmlschema/s':>12} {'ratio':>8}")
for path in certificates:
    data = path.read_bytes()
    report = checker.check(data, mode="schema")
    schema = xmlschema.XMLSchema(str(schema_file(report.release)))
    ours = per_second(lambda: checker.check(data, mode="schema"))
    theirs = per_second(lambda: schema.is_valid(str(path)), seconds=5.0)
    print(f"{path.name:45} {ours:10.1f} {theirs:12.2f} {ours / theirs:7.1f}x")

paths = [str(p) for p in certificates] * (200 // len(certificates) + 1)
paths = paths[:200]
timings = {}
for workers in (1, 2):
    many = calyra.Checker(workers=workers)
    list(many.check_many(paths[:4], mode="all"))  # schemas built before timing
    start = time.perf_counter()
    for _ in many.check_many(paths, mode="all"):
        pass
    timings[workers] = time.perf_counter() - start
print(f"check_many, 200 certificates: 1 worker {timings[1]:.2f} s, 2 workers {timings[2]:.2f} s, "
      f"speed-up {timings[1] / timings[2]:.2f}x")
